/* Call record and error injections of the daemon's test interface. */
#include "test_controls.h"

#include <algorithm>
#include <ctime>

namespace lightcontrol {

// Keeps a bounded history of calls and a list of errors to hand out, both of which can be turned
// into variants for reading back. A call is entered with add, and its outcome is filled in later
// by set_last_result, so the two belong together in that order. Errors are set with inject and
// used up by take, one call at a time. Nothing here locks, so use from several threads needs a
// lock outside.
guint64 monotonic_time_ns ()
{
  struct timespec now;
  clock_gettime (CLOCK_MONOTONIC, &now);
  return (guint64) now.tv_sec * G_GUINT64_CONSTANT (1000000000) + (guint64) now.tv_nsec;
}

void CallRecord::add (const char *function, GVariant *params)
{
  // As an array of variants: lc_get_all_leds has no arguments, and D-Bus has
  // no empty tuple.
  GVariantBuilder args;
  g_variant_builder_init (&args, G_VARIANT_TYPE ("av"));
  GVariantIter iter;
  GVariant *arg;
  g_variant_iter_init (&iter, params);
  while ((arg = g_variant_iter_next_value (&iter))) {
    g_variant_builder_add (&args, "v", arg);
    g_variant_unref (arg);
  }
  // When full, the oldest call makes room: the 10001st call pushes out the first and dropped_
  // becomes 1. Its arguments are a raw reference, so they are released by hand before the entry
  // goes.
  if (calls_.size () == kMaxRecordedCalls) {
    g_variant_unref (calls_.front ().args);
    calls_.pop_front ();
    dropped_++;
  }
  calls_.push_back ({monotonic_time_ns (), function, g_variant_ref_sink (g_variant_builder_end (&args)), 0});
}

// Changes the newest entry only, so it must run before the next add; with an empty record it does
// nothing.
void CallRecord::set_last_result (gint32 code)
{
  if (!calls_.empty ())
    calls_.back ().result = code;
}

void CallRecord::clear ()
{
  for (auto &call : calls_)
    g_variant_unref (call.args);
  calls_.clear ();
  dropped_ = 0;
}

GVariant *CallRecord::to_variant () const
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(tsavi)"));
  for (const auto &call : calls_)
    g_variant_builder_add (&builder, "(ts@avi)", call.time_ns, call.function.c_str (), call.args,
                           call.result);
  return g_variant_builder_end (&builder);
}

void ErrorInjections::inject (const char *function, gint32 code, const char *message,
                              guint32 count)
{
  // Removing the old entry first keeps at most one injection per function, so take can stop at the
  // first match.
  injections_.erase (std::remove_if (injections_.begin (), injections_.end (),
                                     [&] (const InjectedError &e) { return e.function == function; }),
                     injections_.end ());
  if (count > 0)
    injections_.push_back ({function, code, message, count});
}

bool ErrorInjections::take (const char *function, gint32 *code, std::string *message)
{
  // An injection for the function itself wins over "*", which then keeps its count.
  auto match = std::find_if (injections_.begin (), injections_.end (),
                             [&] (const InjectedError &e) { return e.function == function; });
  if (match == injections_.end ())
    match = std::find_if (injections_.begin (), injections_.end (),
                          [] (const InjectedError &e) { return e.function == "*"; });
  if (match == injections_.end ())
    return false;
  *code = match->code;
  *message = match->message;
  // With a count of 2, the first call leaves 1 and the second reaches 0 and erases the entry. Code
  // and message are copied out beforehand because erasing makes `match` invalid.
  if (match->remaining != kForever && --match->remaining == 0)
    injections_.erase (match);
  return true;
}

GVariant *ErrorInjections::to_variant () const
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(sisu)"));
  for (const auto &e : injections_)
    g_variant_builder_add (&builder, "(sisu)", e.function.c_str (), e.code, e.message.c_str (),
                           e.remaining);
  return g_variant_builder_end (&builder);
}

}  // namespace lightcontrol
