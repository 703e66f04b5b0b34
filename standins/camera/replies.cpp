/* Replies and errors, sent at once or from a timeout on the main loop. */
#include "replies.h"

namespace {

// Turns an answer into a D-Bus message and sends it on the connection the call came from.
// send_reply and send_error build the message, and both end in dispatch, which uses up the message
// and the invocation, so a handler answers once and leaves the invocation alone afterwards. A
// delayed answer waits in a PendingReply, which holds its own references until send_pending has
// sent it.
struct PendingReply {
  GDBusConnection *connection;
  GDBusMessage *message;
};

void send_now(GDBusConnection *connection, GDBusMessage *message) {
  g_autoptr(GError) error = nullptr;
  if (!g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                      nullptr, &error))
    g_printerr("camera-services: cannot send a reply: %s\n", error->message);
}

gboolean send_pending(gpointer data) {
  auto *pending = static_cast<PendingReply *>(data);
  send_now(pending->connection, pending->message);
  g_object_unref(pending->message);
  g_object_unref(pending->connection);
  delete pending;
  return G_SOURCE_REMOVE;
}

void dispatch(GDBusMethodInvocation *invocation, GDBusMessage *message, unsigned delay_ms) {
  GDBusConnection *connection = g_dbus_method_invocation_get_connection(invocation);
  GDBusMessage *call = g_dbus_method_invocation_get_message(invocation);
  // A caller that asked for no reply gets none, not even an error.
  if (g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) {
    g_object_unref(message);
  } else if (delay_ms == 0) {
    send_now(connection, message);
    g_object_unref(message);
  } else {
    // The connection is only borrowed from the invocation released below, so the timeout needs its
    // own reference; the message reference is handed over.
    g_timeout_add(delay_ms, send_pending,
                  new PendingReply{G_DBUS_CONNECTION(g_object_ref(connection)), message});
  }
  // GDBus's own return functions would release the invocation; as they are bypassed, it is done
  // here.
  g_object_unref(invocation);
}

}  // namespace

void send_reply(GDBusMethodInvocation *invocation, GVariant *body, unsigned delay_ms) {
  GDBusMessage *reply =
      g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
  g_dbus_message_set_body(reply, body);
  dispatch(invocation, reply, delay_ms);
}

void send_error(GDBusMethodInvocation *invocation, const std::string &error_name,
                const std::string &message, unsigned delay_ms) {
  // The literal variant takes the text as it is, so a % in a caller's property name is not read as
  // a format.
  GDBusMessage *reply = g_dbus_message_new_method_error_literal(
      g_dbus_method_invocation_get_message(invocation), error_name.c_str(), message.c_str());
  dispatch(invocation, reply, delay_ms);
}

bool answer_failure(GDBusMethodInvocation *invocation, const CallDecision &decision) {
  if (!decision.fail) return false;
  send_error(invocation, decision.error_name, decision.message, decision.delay_ms);
  return true;
}
