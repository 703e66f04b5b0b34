/* A service's connection: recording filter, object registration, bus name.
 * Properties.GetAll, Introspectable and Peer calls are marked as
 * housekeeping: GIO's proxies and tools send them on their own. */
#include "service_bus.h"

#include <string.h>

#include "camera.h"

namespace {

// Gives a service its bus connection, records the traffic on it and puts its objects and name on
// the bus. connect comes first and installs the filter; publish and withdraw may then follow each
// other repeatedly on the same connection. Objects are registered before the name is requested and
// removed after it is released, so the name is not offered without them. A call that names no
// interface does not count as housekeeping.
bool is_housekeeping(GDBusMessage *call) {
  const char *interface = g_dbus_message_get_interface(call);
  const char *member = g_dbus_message_get_member(call);
  if (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0)
    return g_strcmp0(member, "GetAll") == 0;
  return g_strcmp0(interface, "org.freedesktop.DBus.Introspectable") == 0 ||
         g_strcmp0(interface, "org.freedesktop.DBus.Peer") == 0;
}

}  // namespace

GDBusConnection *connect_to_bus(const char *address, GError **error) {
  // The message-bus flag makes GIO say Hello to the bus, which gives the connection its unique
  // name.
  GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
  if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

bool request_bus_name(GDBusConnection *connection, const char *name, GError **error) {
  // These are the D-Bus specification's values. With the do-not-queue flag a taken name is refused
  // at once instead of leaving this connection in line for it, and the call itself still succeeds,
  // so the result has to be checked too.
  const guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  if (reply == nullptr) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  if (result != kPrimaryOwner) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS,
                "the bus name %s is already owned by another process", name);
    return false;
  }
  return true;
}

// Best effort: no error is reported, so publish can call it through withdraw without disturbing
// the error it already holds. Releasing a name that was not obtained does no harm.
void release_bus_name(GDBusConnection *connection, const char *name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
}

ServiceBus::ServiceBus(const ServiceSpec &service, Camera *camera) : service_(service), camera_(camera) {
  node_ = g_dbus_node_info_new_for_xml(service_.introspection_xml, nullptr);
  g_assert(node_ != nullptr);  // the XML is ours and fixed
}

ServiceBus::~ServiceBus() {
  // Comes first because releasing the name needs the open connection. If connect failed there are
  // no registrations, and it returns at once.
  withdraw();
  if (connection_ != nullptr) {
    g_dbus_connection_remove_filter(connection_, filter_id_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_dbus_node_info_unref(node_);
}

bool ServiceBus::connect(const char *address, GError **error) {
  connection_ = connect_to_bus(address, error);
  if (connection_ == nullptr) return false;
  filter_id_ = g_dbus_connection_add_filter(connection_, filter, this, nullptr);
  return true;
}

// GDBus runs filters on its worker thread, so this can overlap with handlers on the main loop. It
// sees calls before they are dispatched, including those for unknown objects or methods. Returning
// the message passes it on; returning null would drop it.
GDBusMessage *ServiceBus::filter(GDBusConnection *, GDBusMessage *message, gboolean incoming,
                                 gpointer data) {
  auto *self = static_cast<ServiceBus *>(data);
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    const bool housekeeping = is_housekeeping(message);
    std::string summary = self->camera_->record.add(self->service_.bus_name, message, housekeeping);
    if (self->camera_->verbose) g_printerr("camera-services: call %s\n", summary.c_str());
  } else if (!incoming &&
             (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR)) {
    self->camera_->record.note_reply(message);
  }
  return message;
}

bool ServiceBus::publish(GError **error) {
  if (published()) return true;
  static const GDBusInterfaceVTable no_methods = {nullptr, nullptr, nullptr, {nullptr}};
  for (GDBusInterfaceInfo **info = node_->interfaces; *info != nullptr; ++info) {
    GDBusInterfaceVTable handled = {service_.handle, nullptr, nullptr, {nullptr}};
    // Just one interface gets the handler. For image control that is the Properties interface; the
    // other two are registered with an empty table, so that they show up in introspection.
    const bool is_handled = strcmp((*info)->name, service_.handled_interface) == 0;
    guint id = g_dbus_connection_register_object(connection_, service_.object_path, *info,
                                                 is_handled ? &handled : &no_methods, camera_,
                                                 nullptr, error);
    // Zero means the registration failed. withdraw then undoes the interfaces registered before
    // this one.
    if (id == 0) {
      withdraw();
      return false;
    }
    registrations_.push_back(id);
  }
  if (!request_bus_name(connection_, service_.bus_name, error)) {
    withdraw();
    return false;
  }
  return true;
}

void ServiceBus::withdraw() {
  // A non-empty list is what marks objects as registered, so a second withdraw does nothing.
  if (registrations_.empty()) return;
  release_bus_name(connection_, service_.bus_name);
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  registrations_.clear();
}
