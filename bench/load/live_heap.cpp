/* The soak's malloc counter, preloaded into the host (LD_PRELOAD): the bytes
 * the process has allocated and not yet freed, counted as glibc's
 * malloc_usable_size of each block, whoever allocated it (the module, GLib,
 * gSOAP, the host). On SIGUSR2 it writes the count, with a newline, to the
 * file that ILM_LIVE_HEAP_FILE names (through a temporary file and rename,
 * all of it async-signal-safe), so that a reader sees it whole or not at
 * all. glibc's own entry points do the allocating. */
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern "C" {
void *__libc_malloc (size_t size);
void __libc_free (void *block);
void *__libc_calloc (size_t count, size_t size);
void *__libc_realloc (void *block, size_t size);
void *__libc_memalign (size_t alignment, size_t size);
}

namespace {

std::atomic<long long> live_bytes { 0 };
char report_path[4096];
char temporary_path[4100];

void *
counted (void *block)
{
  if (block)
    live_bytes.fetch_add (static_cast<long long> (malloc_usable_size (block)), std::memory_order_relaxed);
  return block;
}

void
uncount (void *block)
{
  if (block)
    live_bytes.fetch_sub (static_cast<long long> (malloc_usable_size (block)), std::memory_order_relaxed);
}

void
write_report (int)
{
  int saved = errno;
  char text[32];
  long long value = live_bytes.load (std::memory_order_relaxed);
  bool negative = value < 0;
  unsigned long long magnitude = negative ? -static_cast<unsigned long long> (value) : value;
  char *end = text + sizeof text;
  char *digit = end;
  *--digit = '\n';
  do
    *--digit = static_cast<char> ('0' + magnitude % 10);
  while ((magnitude /= 10) != 0);
  if (negative)
    *--digit = '-';
  int fd = open (temporary_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    ssize_t written = write (fd, digit, static_cast<size_t> (end - digit));
    close (fd);
    if (written == end - digit)
      rename (temporary_path, report_path);
  }
  errno = saved;
}

__attribute__ ((constructor)) void
install_report (void)
{
  const char *path = getenv ("ILM_LIVE_HEAP_FILE");
  if (!path || strlen (path) >= sizeof report_path)
    return;
  strcpy (report_path, path);
  strcpy (temporary_path, path);
  strcat (temporary_path, ".tmp");
  struct sigaction action = {};
  action.sa_handler = write_report;
  action.sa_flags = SA_RESTART;
  sigemptyset (&action.sa_mask);
  sigaction (SIGUSR2, &action, nullptr);
}

}  // namespace

extern "C" {

void *
malloc (size_t size)
{
  return counted (__libc_malloc (size));
}

void
free (void *block)
{
  uncount (block);
  __libc_free (block);
}

void *
calloc (size_t count, size_t size)
{
  return counted (__libc_calloc (count, size));
}

void *
realloc (void *block, size_t size)
{
  size_t before = block ? malloc_usable_size (block) : 0;
  void *moved = __libc_realloc (block, size);
  if (moved) {
    live_bytes.fetch_add (static_cast<long long> (malloc_usable_size (moved)) -
                              static_cast<long long> (before),
                          std::memory_order_relaxed);
  } else if (block && size == 0) {
    live_bytes.fetch_sub (static_cast<long long> (before), std::memory_order_relaxed);
  }
  return moved;
}

void *
memalign (size_t alignment, size_t size)
{
  return counted (__libc_memalign (alignment, size));
}

void *
aligned_alloc (size_t alignment, size_t size)
{
  return counted (__libc_memalign (alignment, size));
}

int
posix_memalign (void **block, size_t alignment, size_t size)
{
  if (alignment < sizeof (void *) || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  void *aligned = counted (__libc_memalign (alignment, size));
  if (!aligned && size)
    return ENOMEM;
  *block = aligned;
  return 0;
}

void *
valloc (size_t size)
{
  return counted (__libc_memalign (static_cast<size_t> (sysconf (_SC_PAGESIZE)), size));
}

}  // extern "C"
