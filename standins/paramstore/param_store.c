/* Reading and atomically rewriting the "name=value" parameter store file. */
#define _GNU_SOURCE
#include "param_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* Looks up and changes entries in a text file with one "name=value" per line. A lookup scans the
   whole file without a lock, while an update takes a lock, writes a changed copy beside the store
   and renames it into place, so a reader opens either the old file or the new one. Failures come
   back as negative errno values. */
const char *param_store_path (void)
{
  const char *path = getenv (PARAM_STORE_ENV);
  return (path != NULL && *path != '\0') ? path : PARAM_STORE_DEFAULT_PATH;
}

/* A name cannot contain "=", since the first one after the name starts the value, nor a line
   break, which would split the entry. */
int param_store_valid_name (const char *name)
{
  return name != NULL && *name != '\0' && *name != '#' && *name != ' ' && *name != '\t' &&
         strpbrk (name, "=\n\r") == NULL;
}

int param_store_valid_value (const char *value)
{
  return value != NULL && strpbrk (value, "\n\r") == NULL;
}

/* Removes one newline at most; a last line that has none stays whole. */
static void strip_line_end (char *line, ssize_t *length)
{
  if (*length > 0 && line[*length - 1] == '\n')
    line[--*length] = '\0';
}

/* The value part of line if it sets name, else NULL. */
static const char *value_for (const char *line, const char *name)
{
  /* The "=" must follow directly, so looking for "a" does not match "ab=1". */
  size_t name_length = strlen (name);
  if (strncmp (line, name, name_length) == 0 && line[name_length] == '=')
    return line + name_length + 1;
  return NULL;
}

int param_store_lookup (const char *path, const char *name, char **value)
{
  *value = NULL;
  if (path == NULL || !param_store_valid_name (name))
    return -EINVAL;
  FILE *store = fopen (path, "re");
  if (store == NULL)
    return -errno;
  char *line = NULL, *found = NULL;
  size_t capacity = 0;
  ssize_t length;
  int result = -ENOENT;
  while ((length = getline (&line, &capacity, store)) >= 0)
    {
      strip_line_end (line, &length);
      const char *text = value_for (line, name);
      if (text == NULL)
        continue;
      char *copy = strdup (text);
      if (copy == NULL)
        {
          result = -ENOMEM;
          break;
        }
      /* A later line for the same name replaces the earlier find, so the last one counts. An
         update leaves just one such line. */
      free (found);
      found = copy;
      result = 0;
    }
  /* getline returns -1 both at the end and on a read error; ferror tells a missing name from an
     unreadable store. */
  if (result == -ENOENT && ferror (store))
    result = -EIO;
  free (line);
  fclose (store);
  if (result == 0)
    *value = found;
  else
    free (found);
  return result;
}

/* Copies the old store with name set to value in place of its first line
 * (its other lines dropped), or with the name gone when value is NULL.
 * *written tells whether the new line went out. */
static int copy_with (FILE *old, FILE *out, const char *name, const char *value, int *written)
{
  char *line = NULL;
  size_t capacity = 0;
  ssize_t length;
  int result = 0;
  while (result == 0 && (length = getline (&line, &capacity, old)) >= 0)
    {
      strip_line_end (line, &length);
      if (value_for (line, name) == NULL)
        result = fprintf (out, "%s\n", line) < 0 ? -EIO : 0;
      else if (value != NULL && !*written)
        {
          result = fprintf (out, "%s=%s\n", name, value) < 0 ? -EIO : 0;
          *written = 1;
        }
    }
  free (line);
  return result == 0 && ferror (old) ? -EIO : result;
}

/* The temporary file sits next to the store because rename can only replace a file within the same
   filesystem. */
static int write_new_store (const char *path, const char *name, const char *value)
{
  size_t path_length = strlen (path);
  char *temp = malloc (path_length + sizeof ".XXXXXX");
  if (temp == NULL)
    return -ENOMEM;
  memcpy (temp, path, path_length);
  memcpy (temp + path_length, ".XXXXXX", sizeof ".XXXXXX");
  int fd = mkostemp (temp, O_CLOEXEC);
  if (fd < 0)
    {
      int err = -errno;
      free (temp);
      return err;
    }
  struct stat old_stat;
  FILE *old = fopen (path, "re");
  /* Saved at once, as the calls that follow may change errno. */
  int open_error = old == NULL ? errno : 0;
  /* mkostemp creates the file for its owner only, so the store's permission bits are carried over,
     or 0644 is used for a new store. */
  fchmod (fd, (old != NULL && fstat (fileno (old), &old_stat) == 0) ? (old_stat.st_mode & 07777) : 0644);
  FILE *out = fdopen (fd, "w");
  int result = out != NULL ? 0 : -errno;
  /* A missing store counts as empty. Any other open failure stops here, since going on would
     replace the existing entries with just the new one. */
  if (result == 0 && old == NULL && open_error != ENOENT)
    result = -open_error;
  int written = 0;
  if (result == 0 && old != NULL)
    result = copy_with (old, out, name, value, &written);
  /* The name was not in the old store, so its line goes at the end. */
  if (result == 0 && value != NULL && !written && fprintf (out, "%s=%s\n", name, value) < 0)
    result = -EIO;
  /* The data must reach the disk before the rename, or a crash could leave the store's name on an
     incomplete file. */
  if (result == 0 && (fflush (out) != 0 || fsync (fd) != 0))
    result = -errno;
  /* fclose also closes fd, so fd is closed directly only when fdopen failed. */
  if (out != NULL)
    {
      if (fclose (out) != 0 && result == 0)
        result = -errno;
    }
  else
    close (fd);
  if (old != NULL)
    fclose (old);
  if (result == 0 && rename (temp, path) != 0)
    result = -errno;
  if (result != 0)
    unlink (temp);
  free (temp);
  return result;
}

int param_store_update (const char *path, const char *name, const char *value)
{
  if (path == NULL || !param_store_valid_name (name) ||
      (value != NULL && !param_store_valid_value (value)))
    return -EINVAL;
  /* The lock is on a separate file because each update replaces the store: a lock on the store
     itself would stay with the old file and not hold off the next writer. */
  size_t path_length = strlen (path);
  char *lock_path = malloc (path_length + sizeof ".lock");
  if (lock_path == NULL)
    return -ENOMEM;
  memcpy (lock_path, path, path_length);
  memcpy (lock_path + path_length, ".lock", sizeof ".lock");
  int lock = open (lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  free (lock_path);
  if (lock < 0)
    return -errno;
  int result = flock (lock, LOCK_EX) == 0 ? write_new_store (path, name, value) : -errno;
  /* Closing the descriptor releases the lock. The lock file stays in place for later updates. */
  close (lock);
  return result;
}
