/* Watches the bus daemon's incoming method calls (org.freedesktop.DBus
 * BecomeMonitor) and records, as housekeeping, the calls of other peers that
 * name one of the stand-in's services: the AddMatch, GetNameOwner and
 * StartServiceByName that GIO sends when a proxy for the service is made.
 * Where the bus does not allow monitoring (a real system bus for a user who
 * is not root), the stand-in goes on without it. */
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

struct Camera;

class BusMonitor {
 public:
  BusMonitor(Camera *camera, std::vector<std::string> services);
  ~BusMonitor();
  // Calls sent by these unique names (the stand-in's own) are not recorded.
  void ignore_sender(const std::string &unique_name);
  bool start(const char *address, GError **error);

 private:
  static GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming,
                              gpointer self);
  // The service a bus-daemon call names, or "" if it names none of ours.
  std::string service_named_by(GDBusMessage *call) const;

  Camera *camera_;
  std::vector<std::string> services_;
  std::mutex lock_;
  std::set<std::string> own_senders_;
  GDBusConnection *connection_ = nullptr;
};
