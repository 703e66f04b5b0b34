/* One of the camera's services on the bus: its own connection, its object,
 * its bus name. Every method call it receives goes into the call record
 * (from a message filter, on arrival), and every reply it sends is paired
 * with the call it answers. Each service has a connection of its own so that
 * a call is answered only under the bus name of the service it was sent to. */
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

struct Camera;

struct ServiceSpec {
  const char *bus_name;
  const char *object_path;
  const char *introspection_xml;
  const char *handled_interface;  // the interface whose calls `handle` answers
  GDBusInterfaceMethodCallFunc handle;  // user_data is the Camera
};

class ServiceBus {
 public:
  ServiceBus(const ServiceSpec &service, Camera *camera);
  ~ServiceBus();
  ServiceBus(const ServiceBus &) = delete;
  ServiceBus &operator=(const ServiceBus &) = delete;

  bool connect(const char *address, GError **error);
  // Registers the object and takes the bus name (never queued: a name that
  // is taken is an error).
  bool publish(GError **error);
  // Drops the name and the object; calls to the name then fail on the bus.
  void withdraw();
  bool published() const { return !registrations_.empty(); }
  GDBusConnection *connection() const { return connection_; }
  const char *bus_name() const { return service_.bus_name; }
  const char *object_path() const { return service_.object_path; }

 private:
  static GDBusMessage *filter(GDBusConnection *connection, GDBusMessage *message,
                              gboolean incoming, gpointer self);

  ServiceSpec service_;
  Camera *camera_;
  GDBusConnection *connection_ = nullptr;
  GDBusNodeInfo *node_ = nullptr;
  std::vector<guint> registrations_;
  guint filter_id_ = 0;
};

// Connects to the bus at address as a message-bus client; logs nothing.
GDBusConnection *connect_to_bus(const char *address, GError **error);
// RequestName with DO_NOT_QUEUE; an error unless we became the owner.
bool request_bus_name(GDBusConnection *connection, const char *name, GError **error);
void release_bus_name(GDBusConnection *connection, const char *name);
