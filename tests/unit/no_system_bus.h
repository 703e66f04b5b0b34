/* Points the process's system bus at a socket that does not exist for the
 * life of the object, so that code which makes a D-Bus proxy fails to
 * connect instead of reaching the machine's own bus. */
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

class NoSystemBus {
 public:
  NoSystemBus ()
  {
    if (const char *old = getenv ("DBUS_SYSTEM_BUS_ADDRESS"))
      saved_ = old;
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ilm-unit-tests/no-bus", 1);
  }
  ~NoSystemBus ()
  {
    if (saved_)
      setenv ("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str (), 1);
    else
      unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
  }
  NoSystemBus (const NoSystemBus &) = delete;
  NoSystemBus &operator= (const NoSystemBus &) = delete;

 private:
  std::optional<std::string> saved_;
};
