/* The bus monitor: a connection of its own turned into a monitor of method
 * calls to org.freedesktop.DBus. A monitor must never send, so its filter
 * swallows every incoming call before GDBus could answer it. */
#include "bus_monitor.h"

#include "camera.h"
#include "service_bus.h"

// Watches the bus through a connection of its own and records calls from other peers that name one
// of the given services. start() connects, installs the filter and then asks to become a monitor.
// From then on filter() drops each incoming method call after passing it to service_named_by()
// and, on a match, to the camera's record. The set of own sender names is shared with the filter's
// thread, so lock_ guards it.
BusMonitor::BusMonitor(Camera *camera, std::vector<std::string> services)
    : camera_(camera), services_(std::move(services)) {}

BusMonitor::~BusMonitor() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void BusMonitor::ignore_sender(const std::string &unique_name) {
  std::lock_guard<std::mutex> hold(lock_);
  own_senders_.insert(unique_name);
}

bool BusMonitor::start(const char *address, GError **error) {
  connection_ = connect_to_bus(address, error);
  if (connection_ == nullptr) return false;
  // Comes before BecomeMonitor, so that this connection's own traffic is already excluded when
  // copies of calls begin to arrive.
  ignore_sender(g_dbus_connection_get_unique_name(connection_));
  g_dbus_connection_add_filter(connection_, filter, this, nullptr);
  const char *rules[] = {"type='method_call',destination='org.freedesktop.DBus'", nullptr};
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  return reply != nullptr;
}

std::string BusMonitor::service_named_by(GDBusMessage *call) const {
  GVariant *body = g_dbus_message_get_body(call);
  if (body == nullptr || g_variant_n_children(body) == 0) return "";
  g_autoptr(GVariant) first = g_variant_get_child_value(body, 0);
  // Only a string as first argument can name a service. An AddMatch rule holding
  // sender='com.vorq.Optics' yields com.vorq.Optics; the quotes keep a longer name with the same
  // beginning from matching.
  if (!g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) return "";
  const std::string text = g_variant_get_string(first, nullptr);
  for (const std::string &service : services_) {
    // A match rule names the service in quotes: sender='com.vorq.Optics'.
    if (text == service || text.find("'" + service + "'") != std::string::npos) return service;
  }
  return "";
}

GDBusMessage *BusMonitor::filter(GDBusConnection *, GDBusMessage *message, gboolean incoming,
                                 gpointer data) {
  // Outgoing messages and replies pass through untouched; start() needs this to receive its
  // BecomeMonitor reply.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  auto *self = static_cast<BusMonitor *>(data);
  const char *sender = g_dbus_message_get_sender(message);
  bool own = false;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    own = sender != nullptr && self->own_senders_.count(sender) != 0;
  }
  if (!own) {
    const std::string service = self->service_named_by(message);
    if (!service.empty()) {
      std::string summary = self->camera_->record.add(service, message, true);
      if (self->camera_->verbose) g_printerr("camera-services: bus call %s\n", summary.c_str());
    }
  }
  // A filter owns the message it is given, so dropping it means releasing it and returning null.
  g_object_unref(message);
  return nullptr;
}
