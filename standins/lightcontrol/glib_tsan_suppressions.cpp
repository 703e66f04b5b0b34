/* Linked only into ThreadSanitizer builds (of lightcontrold and of the
 * threaded client test). GLib, GObject and GIO are not built with
 * ThreadSanitizer, which cannot see their own locks (futexes) and so reports
 * their inner workings: the slice allocator, the GDBus worker thread handing
 * over messages. A race in this project's code has no GLib frame and is
 * still reported. */
extern "C" const char *__tsan_default_suppressions ()
{
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgio-2.0.so\n";
}
