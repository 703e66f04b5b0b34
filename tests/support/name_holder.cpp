/* ilm-name-holder: a tiny program for the harness's own tests. It owns a bus
 * name on the bus in DBUS_SYSTEM_BUS_ADDRESS and waits for SIGTERM.
 *
 *   ilm-name-holder NAME [--ignore-sigterm] [--exit-at-once] [--never-own]
 *                        [--fork-child]
 *
 * --fork-child leaves a child process in the same process group and prints
 * "child <pid>" on stdout, so a test can see that the whole group is stopped.
 */
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static gboolean on_sigterm(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s NAME [--ignore-sigterm] [--exit-at-once] [--never-own] [--fork-child]\n",
            argv[0]);
    return 2;
  }
  bool ignore_sigterm = false, never_own = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--ignore-sigterm") == 0) ignore_sigterm = true;
    else if (strcmp(argv[i], "--exit-at-once") == 0) return 3;
    else if (strcmp(argv[i], "--never-own") == 0) never_own = true;
    else if (strcmp(argv[i], "--fork-child") == 0) {
      pid_t child = fork();
      if (child == 0) {
        for (;;) pause();
      }
      printf("child %d\n", int(child));
      fflush(stdout);
    }
  }
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  if (ignore_sigterm)
    signal(SIGTERM, SIG_IGN);
  else
    g_unix_signal_add(SIGTERM, on_sigterm, loop);
  guint owner = 0;
  if (!never_own)
    owner = g_bus_own_name(G_BUS_TYPE_SYSTEM, argv[1], G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  g_main_loop_run(loop);
  if (owner != 0) g_bus_unown_name(owner);
  return 0;
}
