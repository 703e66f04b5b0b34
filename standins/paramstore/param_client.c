/* libparamclient: the parameter client over the stand-in's store file (see
 * param_store.h): cli_getCustomParam reads the store afresh at every call,
 * so changes made at run time are seen at once. The options record is
 * accepted for its layout; the file is read without waiting, so the
 * timeout has nothing to bound. */
#include "platform/param_client.h"

#include <errno.h>
#include <stddef.h>

#include "param_store.h"

#define PARAM_CLIENT_EXPORT __attribute__ ((visibility ("default")))

PARAM_CLIENT_EXPORT void cli_resetOptions (cli_options *options)
{
  if (options == NULL)
    return;
  options->timeout_ms = 0;
  options->flags = 0;
}

PARAM_CLIENT_EXPORT char *cli_getCustomParam (const char *name, cli_options *options, int *status)
{
  int result;
  char *value = NULL;
  if (options != NULL && options->flags != 0)
    result = -EINVAL;  /* no flag is defined yet */
  else
    result = param_store_lookup (param_store_path (), name, &value);
  if (status != NULL)
    *status = result;
  return value;
}
