/* One synchronous D-Bus exchange on a proxy made for it: the call, the
 * failure log line, and the error a missing proxy or a wrong reply becomes. */
#pragma once

#include <gio/gio.h>

/* Calls `method` on `proxy` with `parameters` (floating, consumed) and drops
 * the proxy. A NULL proxy (the factory has logged why) fails with an error of
 * its own naming `service`, without a call. A D-Bus error is logged as
 * "Error <message> making a dbus call" and handed to *error. Returns the
 * reply, or NULL with *error set. */
GVariant *exchange_once (GDBusProxy *proxy, const char *service, const char *method,
                         GVariant *parameters, GError **error);

/* Fails *error because `what` is not of the type the exchange needs, and logs
 * it like a failed call. */
void fail_wrong_reply_type (const char *what, GVariant *value, const char *expected,
                            GError **error);
