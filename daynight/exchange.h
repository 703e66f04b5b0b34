/* One synchronous D-Bus exchange with a camera service, the only way the
 * module talks to one: a proxy made for the exchange (proxy_factory.h), one
 * call, the proxy dropped, and nothing left behind on any thread; the
 * failure log line, and the errors a missing proxy or a wrong reply become. */
#pragma once

#include <gio/gio.h>

#include "daynight/proxy_factory.h"

enum exchange_failure_log {
  EXCHANGE_LOG_FAILED_CALL, /* "Error <message> making a dbus call" */
  EXCHANGE_QUIET,           /* a failure is the caller's answer, not a fault */
};

/* Calls `method` with `parameters` (floating, consumed; NULL for none) on a
 * proxy for `endpoint`, with G_DBUS_CALL_FLAGS_NONE and the default timeout.
 * When no proxy can be made (the factory logs why), fails with
 * G_IO_ERROR_FAILED naming the service, without a call. A D-Bus error is
 * handed to *error, and logged unless `log` is EXCHANGE_QUIET. Returns the
 * reply, or NULL with *error set.
 *
 * The proxy is made under a main context of the exchange's own, so that its
 * signal subscriptions and their clean-up never reach the calling thread's
 * context, which the host need not iterate; that context is drained before
 * the reply is returned. The proxy uses the module's own bus connection
 * (proxy_factory.h), which a closed bus never keeps closed. A call error is
 * always a G_IO_ERROR or G_DBUS_ERROR, never in a domain GIO found for the
 * error's name. */
GVariant *exchange_once (const struct proxy_endpoint *endpoint, const char *method,
                         GVariant *parameters, enum exchange_failure_log log, GError **error);

/* Fails *error with G_IO_ERROR_INVALID_DATA, the message made from `format`,
 * and logs it like a failed call: a reply the exchange cannot use. */
void reject_reply (GError **error, const char *format, ...) G_GNUC_PRINTF (2, 3);

/* reject_reply for `what`, whose value is not of the type `expected`. */
void fail_wrong_reply_type (const char *what, GVariant *value, const char *expected,
                            GError **error);
