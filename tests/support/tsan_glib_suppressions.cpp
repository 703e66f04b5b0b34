/* ThreadSanitizer's built-in suppressions for the program that links this
 * file. GLib and GIO are not built with ThreadSanitizer: they hand memory
 * between threads under their own futex-based locks, which the sanitizer
 * cannot see, so the libc calls they make (memset, memcpy, free) look like
 * races. Only calls made from inside those libraries are suppressed; races
 * between accesses in the module's or the test's own code are still
 * reported. */
extern "C" const char *
__tsan_default_suppressions ()
{
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n";
}
