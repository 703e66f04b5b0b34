/* Client of the device parameter store: reads one parameter by name.
 *
 * cli_resetOptions prepares an options record with the defaults.
 * cli_getCustomParam returns a newly allocated text (release with free) or
 * NULL when the parameter cannot be read; it stores a status code in *status
 * (0 on success, a negative errno value otherwise).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cli_options {
  int timeout_ms;  /* 0: the client's default */
  int flags;       /* reserved, 0 */
} cli_options;

void cli_resetOptions (cli_options *options);
char *cli_getCustomParam (const char *name, cli_options *options, int *status);

#ifdef __cplusplus
}
#endif
