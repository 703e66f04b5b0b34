/* paramctl: reads and changes the parameter store file (param_store.h).
 *
 *   paramctl [--store FILE] get NAME
 *   paramctl [--store FILE] set NAME VALUE
 *   paramctl [--store FILE] remove NAME
 *   paramctl [--store FILE] list
 *
 * Without --store it works on $ILM_PARAM_STORE, or /etc/ilm/params.
 * Exit status: 0 done (remove of an absent name included), 1 the name is
 * not set (get) or the store cannot be read or written, 2 usage. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "param_store.h"
#include "ilm_version.h"

/* Parses the command line by hand and runs one command on the store. main settles the store path
   first, then checks the command together with its operand count, then the name and value, so
   nothing is read or written on wrong usage. get, set and remove go through the param_store
   functions, while list reads the file itself to print its lines unchanged. Messages go to stderr,
   which leaves stdout with only the requested data for scripts. */
static int usage (void)
{
  fprintf (stderr,
           "usage: paramctl [--store FILE] get NAME\n"
           "       paramctl [--store FILE] set NAME VALUE\n"
           "       paramctl [--store FILE] remove NAME\n"
           "       paramctl [--store FILE] list\n"
           "The store is FILE, else $" PARAM_STORE_ENV ", else " PARAM_STORE_DEFAULT_PATH ".\n");
  return 2;
}

/* Requested help is a success, so it goes to stdout with status 0, unlike usage. */
static int help (void)
{
  printf ("Usage: paramctl [--store FILE] get NAME\n"
          "  or:  paramctl [--store FILE] set NAME VALUE\n"
          "  or:  paramctl [--store FILE] remove NAME\n"
          "  or:  paramctl [--store FILE] list\n"
          "\n"
          "Reads and changes the device parameter store, a file of \"name=value\" lines\n"
          "that the parameter client library libparamclient.so reads.\n"
          "\n"
          "  --store FILE   the store (default $" PARAM_STORE_ENV ", else " PARAM_STORE_DEFAULT_PATH ")\n"
          "  --help         show this text\n"
          "  --version      show the version\n"
          "\n"
          "  get NAME          print the value of NAME\n"
          "  set NAME VALUE    set NAME to VALUE\n"
          "  remove NAME       remove NAME (done when it is not set)\n"
          "  list              print every \"name=value\" line\n"
          "\n"
          "Exit status: 0 done, 1 the name is not set (get) or the store cannot be read\n"
          "or written, 2 wrong usage.\n");
  return 0;
}

/* Prints raw lines rather than looked-up values, so a name that appears twice is listed twice.
   "a=1" is printed; "#a=1" and "abc" are skipped. */
static int list (const char *store)
{
  FILE *file = fopen (store, "re");
  if (file == NULL)
    {
      /* A store that was never written counts as having no parameters, so nothing is printed and
         the status is 0. */
      if (errno == ENOENT)
        return 0;  /* an empty store */
      fprintf (stderr, "paramctl: cannot read %s: %s\n", store, strerror (errno));
      return 1;
    }
  char *line = NULL;
  size_t capacity = 0;
  /* getline allocates the buffer and enlarges it as needed, so one free after the loop is enough.
     It keeps the line break, which is why fputs adds none. */
  while (getline (&line, &capacity, file) >= 0)
    if (line[0] != '#' && line[0] != '\n' && strchr (line, '=') != NULL)
      fputs (line, stdout);
  free (line);
  fclose (file);
  return 0;
}

int main (int argc, char **argv)
{
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("paramctl");
  /* Recognised only as the sole argument; with anything after it, --help is taken for a command
     and ends in usage. */
  if (argc == 2 && (strcmp (argv[1], "--help") == 0 || strcmp (argv[1], "-h") == 0))
    return help ();
  const char *store = param_store_path ();
  int arg = 1;
  /* Needs a word after --store; a lone "--store" is taken for the command and ends in usage. */
  if (arg + 1 < argc && strcmp (argv[arg], "--store") == 0)
    {
      store = argv[arg + 1];
      arg += 2;
    }
  if (arg >= argc)
    return usage ();
  const char *command = argv[arg];
  /* For "paramctl --store f set a 1", argc is 6 and arg is 3, which leaves 6 - 3 - 1 = 2 operands. */
  int operands = argc - arg - 1;
  const char *name = operands > 0 ? argv[arg + 1] : NULL;

  if (strcmp (command, "list") == 0 && operands == 0)
    return list (store);
  /* The empty branches let valid combinations through. Past this point name is not NULL, and a set
     has its value. */
  if ((strcmp (command, "get") == 0 || strcmp (command, "remove") == 0) && operands == 1)
    ;
  else if (strcmp (command, "set") == 0 && operands == 2)
    ;
  else
    return usage ();

  /* Checked for get and remove as well, so an impossible name gives status 2 rather than "not
     set". */
  if (!param_store_valid_name (name))
    {
      fprintf (stderr, "paramctl: '%s' cannot be a parameter name (empty, or holds '=' or a line break, or starts with '#' or a space)\n", name);
      return 2;
    }
  if (strcmp (command, "get") == 0)
    {
      char *value = NULL;
      /* A failure is a negative errno, so it is compared with -ENOENT and negated again for
         strerror. On success value belongs to the caller and is freed after printing. */
      int result = param_store_lookup (store, name, &value);
      if (result != 0)
        {
          if (result == -ENOENT)
            fprintf (stderr, "paramctl: %s is not set in %s\n", name, store);
          else
            fprintf (stderr, "paramctl: cannot read %s: %s\n", store, strerror (-result));
          return 1;
        }
      printf ("%s\n", value);
      free (value);
      return 0;
    }
  /* get has returned by now, so only set and remove arrive here. A NULL value is how
     param_store_update is told to remove the name; an empty string is a value like others. */
  const char *value = strcmp (command, "set") == 0 ? argv[arg + 2] : NULL;
  if (value != NULL && !param_store_valid_value (value))
    {
      fprintf (stderr, "paramctl: a value cannot hold a line break\n");
      return 2;
    }
  int result = param_store_update (store, name, value);
  if (result != 0)
    {
      fprintf (stderr, "paramctl: cannot write %s: %s\n", store, strerror (-result));
      return 1;
    }
  return 0;
}
