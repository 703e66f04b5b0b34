/* What the daemon's test interface (com.vorq.LightControl.Test) keeps besides
 * the lights: the record of received client calls and the injected errors. */
#pragma once

#include <glib.h>

#include <deque>
#include <string>
#include <vector>

namespace lightcontrol {

struct RecordedCall {
  guint64 time_ns;       // CLOCK_MONOTONIC when the daemon received the call
  std::string function;  // "lc_set_enabled"
  GVariant *args;        // the call's arguments, av (owned reference)
  gint32 result;         // 0 on success, else the light-control error code
};

// The calls received, oldest first. Keeps the newest kMaxRecordedCalls.
class CallRecord {
 public:
  static constexpr size_t kMaxRecordedCalls = 10000;

  CallRecord () = default;
  CallRecord (const CallRecord &) = delete;
  CallRecord &operator= (const CallRecord &) = delete;
  ~CallRecord () { clear (); }

  // Adds a call of `function` with its parameter tuple, with result 0 until
  // set_last_result.
  void add (const char *function, GVariant *params);
  void set_last_result (gint32 code);
  void clear ();
  // a(tsavi): time in ns, function, arguments, result code.
  GVariant *to_variant () const;
  size_t dropped () const { return dropped_; }

 private:
  std::deque<RecordedCall> calls_;
  size_t dropped_ = 0;
};

// An error that the next `remaining` calls of `function` ("*": any function)
// fail with, whatever their arguments. kForever never runs out.
struct InjectedError {
  std::string function;
  gint32 code;
  std::string message;
  guint32 remaining;
};

class ErrorInjections {
 public:
  static constexpr guint32 kForever = G_MAXUINT32;

  // Replaces an earlier injection for the same function; count 0 removes it.
  void inject (const char *function, gint32 code, const char *message, guint32 count);
  void clear () { injections_.clear (); }
  // For a call of `function`: uses up one call of the injection that names
  // it, or else of a "*" injection. Returns false when none applies.
  bool take (const char *function, gint32 *code, std::string *message);
  // a(sisu): function, code, message, remaining calls.
  GVariant *to_variant () const;

 private:
  std::vector<InjectedError> injections_;
};

guint64 monotonic_time_ns ();

}  // namespace lightcontrol
