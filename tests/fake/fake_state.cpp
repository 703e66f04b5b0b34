/* Journal, error tracking and syslog capture of the fake platform.
 *
 * syslog and g_error_free are defined here so that the module's calls land in
 * the fake; g_error_free then hands the error on to GLib's own.
 */
#include "fake_state.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <syslog.h>
#include <time.h>

static void real_g_error_free (GError *error);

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
  s.logs.clear ();
  s.errors_handed_out = 0;
  for (const void *error : s.live_errors)
    real_g_error_free (static_cast<GError *> (const_cast<void *> (error)));
  for (const void *error : s.freed_errors)
    real_g_error_free (static_cast<GError *> (const_cast<void *> (error)));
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

/* An error the fake handed out is not released when the module frees it but
 * kept until reset (), so that its address cannot be reused by another error
 * while it is tracked and a second free is told apart from a new error. */
void
g_error_free (GError *error)
{
  {
    std::lock_guard<std::mutex> lock (state ().mutex);
    State &s = state ();
    if (s.live_errors.erase (error)) {
      s.freed_errors.insert (error);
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
