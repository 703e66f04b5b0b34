/* The record of received calls: arrival time, addressing, arguments, and the
 * reply that went back. */
#include "call_record.h"

#include <time.h>

// Keeps a bounded log of received calls and pairs each with its answer. add() copies a message
// into an entry and appends it, note_reply() later fills in the reply text, and to_variant() packs
// the log for D-Bus. Each entry in calls_ owns one reference to its arguments, which is given up
// on eviction or in clear(). The work on the message is done before lock_ is taken, so the lock
// covers only the deque.
int64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

std::string or_empty(const char *text) { return text != nullptr ? text : ""; }

// Never returns an empty text, even for a reply without a body; note_reply() relies on this, as an
// empty reply marks an entry as unanswered.
std::string describe_reply(GDBusMessage *reply) {
  if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
    GVariant *body = g_dbus_message_get_body(reply);
    const char *message = "";
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
      g_variant_get(body, "(&s)", &message);
    return "error " + or_empty(g_dbus_message_get_error_name(reply)) + ": " + message;
  }
  GVariant *body = g_dbus_message_get_body(reply);
  if (body == nullptr) return "return ()";
  g_autofree char *text = g_variant_print(body, TRUE);
  return std::string("return ") + text;
}

}  // namespace

CallRecord::~CallRecord() { clear(); }

std::string CallRecord::add(const std::string &service, GDBusMessage *call, bool housekeeping) {
  RecordedCall entry;
  entry.time_ns = monotonic_ns();
  entry.service = service;
  entry.sender = or_empty(g_dbus_message_get_sender(call));
  entry.destination = or_empty(g_dbus_message_get_destination(call));
  entry.path = or_empty(g_dbus_message_get_path(call));
  entry.interface = or_empty(g_dbus_message_get_interface(call));
  entry.member = or_empty(g_dbus_message_get_member(call));
  entry.signature = or_empty(g_dbus_message_get_signature(call));
  GVariant *body = g_dbus_message_get_body(call);
  // Either way the entry ends up with one reference of its own: a message's body gains one, and a
  // new empty tuple has its floating one sunk.
  entry.args = body != nullptr ? g_variant_ref_sink(body) : g_variant_ref_sink(g_variant_new("()"));
  g_autofree char *text = g_variant_print(entry.args, TRUE);
  entry.args_text = text;
  entry.housekeeping = housekeeping;
  entry.serial = g_dbus_message_get_serial(call);

  std::string summary = entry.service + " " + entry.path + " " + entry.interface + "." +
                        entry.member + " " + entry.args_text;
  std::lock_guard<std::mutex> hold(lock_);
  // The copy in the deque takes over the args reference, since copying the struct copies only the
  // pointer; the local entry must not release it.
  calls_.push_back(entry);
  if (calls_.size() > kLimit) {
    g_variant_unref(calls_.front().args);
    calls_.pop_front();
  }
  return summary;
}

void CallRecord::note_reply(GDBusMessage *reply) {
  const std::string caller = or_empty(g_dbus_message_get_destination(reply));
  const uint32_t serial = g_dbus_message_get_reply_serial(reply);
  const std::string text = describe_reply(reply);
  std::lock_guard<std::mutex> hold(lock_);
  // Searches from the newest entry, as a reply usually answers a recent call. Serials are unique
  // only per connection, so the caller's name must match too. A reply whose entry was evicted or
  // cleared is ignored.
  for (auto entry = calls_.rbegin(); entry != calls_.rend(); ++entry) {
    if (entry->serial == serial && entry->sender == caller && entry->reply.empty()) {
      entry->reply = text;
      return;
    }
  }
}

GVariant *CallRecord::to_variant() {
  std::lock_guard<std::mutex> hold(lock_);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(xsssssssavsbs)"));
  for (const RecordedCall &c : calls_) {
    // D-Bus cannot carry an empty tuple, so the arguments travel as an
    // array of variants, one per argument.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    for (gsize i = 0; i < g_variant_n_children(c.args); ++i) {
      g_autoptr(GVariant) arg = g_variant_get_child_value(c.args, i);
      g_variant_builder_add(&args, "v", arg);
    }
    // Adding &args ends the inner builder and frees its resources, so each call starts a fresh
    // one.
    g_variant_builder_add(&builder, "(xsssssssavsbs)", gint64(c.time_ns), c.service.c_str(),
                          c.sender.c_str(), c.destination.c_str(), c.path.c_str(),
                          c.interface.c_str(), c.member.c_str(), c.signature.c_str(), &args,
                          c.args_text.c_str(), gboolean(c.housekeeping), c.reply.c_str());
  }
  return g_variant_builder_end(&builder);
}

void CallRecord::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  for (RecordedCall &c : calls_) g_variant_unref(c.args);
  calls_.clear();
}
