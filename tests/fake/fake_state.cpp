/* Journal, error tracking and syslog capture of the fake platform.
 *
 * syslog and g_error_free are defined here so that the module's calls land in
 * the fake. An error the fake handed out is poisoned and released when the
 * module frees it; any other error goes on to GLib's own g_error_free.
 */
#include "fake_state.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <time.h>

static void real_g_error_free (GError *error);

/* The fake's own errors: allocated by the fake and released by it, with the
 * error behind a guard in its block, so that what the allocator writes into
 * freed memory lands on the guard and the poison stays readable where no
 * sanitizer stops the read. */
struct FakeErrorBlock {
  unsigned char guard[32];
  GError error;
};

static const char kFreedErrorMessage[] = "(error used after g_error_free)";
enum { FREED_ERROR_CODE = -559038737 };

static GError *
new_fake_error (GQuark domain, int code, const char *message)
{
  auto *block = static_cast<FakeErrorBlock *> (calloc (1, sizeof (FakeErrorBlock)));
  g_assert (block);
  block->error.domain = domain;
  block->error.code = code;
  block->error.message = strdup (message);
  return &block->error;
}

/* Poisons the error (a domain of its own, an impossible code, a message
 * that says what happened) and releases its memory for real. */
static void
release_error (GError *error)
{
  free (error->message);
  error->domain = g_quark_from_static_string ("fake-freed-error");
  error->code = FREED_ERROR_CODE;
  error->message = const_cast<char *> (kFreedErrorMessage);
  free (reinterpret_cast<char *> (error) - offsetof (FakeErrorBlock, error));
}

namespace fake::internal {

State &
state ()
{
  static State *s = new State;  /* never destroyed: used until the process ends */
  return *s;
}

static int64_t
monotonic_ns ()
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return int64_t (ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void
record_locked (std::string text)
{
  state ().journal.push_back ({ std::move (text), monotonic_ns () });
}

GError *
hand_out_error_locked (GQuark domain, int code, const char *message)
{
  State &s = state ();
  GError *error = new_fake_error (domain, code, message);
  s.errors_handed_out++;
  s.live_errors.insert (error);
  return error;
}

std::string
printable (const char *text)
{
  if (!text)
    return "(null)";
  std::string out;
  for (const char *p = text; *p; p++) {
    if (*p == '\n')
      out += "\\n";
    else
      out += *p;
  }
  return out;
}

}  // namespace fake::internal

using namespace fake::internal;

namespace fake {

std::vector<std::string>
journal ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  std::vector<std::string> texts;
  for (const Entry &e : state ().journal)
    texts.push_back (e.text);
  return texts;
}

std::vector<Entry>
journal_entries ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().journal;
}

void
record (std::string text)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  record_locked (std::move (text));
}

void
reset ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  State &s = state ();
  s.journal.clear ();
  s.scripted.clear ();
  s.defaults.clear ();
  s.params.clear ();
  s.refuse_all = false;
  s.refused.clear ();
  s.malloc0_count = 0;
  s.malloc0_fail_at = 0;
  s.empty_elements.clear ();
  s.registration.reset ();
  s.serialization_fails = false;
  s.register_service_result = 0;
  s.init = nullptr;
  s.init_in_registration = false;
  s.logs.clear ();
  s.errors_handed_out = 0;
  for (const GError *error : s.live_errors)
    release_error (const_cast<GError *> (error));
  s.live_errors.clear ();
  s.freed_errors.clear ();
  s.violations.clear ();
  reset_allocations ();
}

std::vector<LogLine>
logs ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().logs;
}

int
errors_handed_out ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().errors_handed_out;
}

int
errors_outstanding ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return int (state ().live_errors.size ());
}

std::vector<std::string>
violations ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().violations;
}

}  // namespace fake

static void
real_g_error_free (GError *error)
{
  using free_fn = void (*) (GError *);
  static free_fn real_free = reinterpret_cast<free_fn> (dlsym (RTLD_NEXT, "g_error_free"));
  real_free (error);
}

static const char *
priority_name (int priority)
{
  switch (LOG_PRI (priority)) {
  case LOG_EMERG: return "LOG_EMERG";
  case LOG_ALERT: return "LOG_ALERT";
  case LOG_CRIT: return "LOG_CRIT";
  case LOG_ERR: return "LOG_ERR";
  case LOG_WARNING: return "LOG_WARNING";
  case LOG_NOTICE: return "LOG_NOTICE";
  case LOG_INFO: return "LOG_INFO";
  default: return "LOG_DEBUG";
  }
}

static void
capture_log (int priority, const char *format, va_list args)
{
  char *text = g_strdup_vprintf (format, args);
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().logs.push_back ({ priority, text });
  record_locked (std::string ("syslog(") + priority_name (priority) + ", \"" + printable (text) + "\")");
  g_free (text);
}

extern "C" {

void
syslog (int priority, const char *format, ...)
{
  va_list args;
  va_start (args, format);
  capture_log (priority, format, args);
  va_end (args);
}

void
vsyslog (int priority, const char *format, va_list args)
{
  capture_log (priority, format, args);
}

/* What syslog becomes under _FORTIFY_SOURCE. */
void
__syslog_chk (int priority, int flag, const char *format, ...)
{
  va_list args;
  va_start (args, format);
  capture_log (priority, format, args);
  va_end (args);
}

/* Only errors the fake handed out and the module has not freed yet are
 * released here; a second free of one is recorded, not passed on, so that it
 * fails the test as the fake's violation instead of corrupting the heap.
 * A live error is looked up first: the fake's next block may come back at a
 * freed one's address. GLib's own errors are smaller blocks and start at
 * their block, so in practice they never come back at a freed fake error's
 * address. */
void
g_error_free (GError *error)
{
  {
    std::lock_guard<std::mutex> lock (state ().mutex);
    State &s = state ();
    if (s.live_errors.erase (error)) {
      s.freed_errors.insert (error);
      release_error (error);
      return;
    }
    if (s.freed_errors.count (error)) {
      s.violations.push_back ("an error was freed twice");
      return;
    }
  }
  real_g_error_free (error);
}

}  // extern "C"
