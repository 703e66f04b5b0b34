/* The device parameter store of the stand-in platform: a text file of
 * "name=value" lines, named by the environment variable ILM_PARAM_STORE
 * (default /etc/ilm/params). The name runs to the first '=', the value is
 * the rest of the line, taken as it is (it may be empty or hold '='). Blank
 * lines and lines starting with '#' are ignored; when a name appears twice
 * the last line wins. Writers replace the whole file atomically (a new file
 * beside it, then rename), so a reader sees the old or the new store, never
 * a mix, and a change is seen by the next read without restarting anything. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PARAM_STORE_ENV "ILM_PARAM_STORE"
#define PARAM_STORE_DEFAULT_PATH "/etc/ilm/params"

/* The store's path: $ILM_PARAM_STORE if set and not empty, else the default. */
const char *param_store_path (void);

/* 0 and *value (release with free) when the name is in the store; -ENOENT
 * when it is not; another negative errno when the store cannot be read. */
int param_store_lookup (const char *path, const char *name, char **value);

/* Sets name to value (value NULL: removes the name) and replaces the file
 * atomically, keeping the other lines and their order. 0 or a negative
 * errno. Writers take an flock on "<path>.lock" so none loses another's
 * change. */
int param_store_update (const char *path, const char *name, const char *value);

/* 1 if name can be stored: not empty, no '=' or line break, not starting
 * with '#' or blank space. Values may hold anything but a line break. */
int param_store_valid_name (const char *name);
int param_store_valid_value (const char *value);

#ifdef __cplusplus
}
#endif
