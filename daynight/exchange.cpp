/* One synchronous D-Bus exchange of the IR-cut code (com.vorq.ImageControl,
 * com.vorq.PTZ.Coordinator): G_DBUS_CALL_FLAGS_NONE, the library's default
 * timeout, a proxy made for this exchange only. */
#include "daynight/exchange.h"

#include <syslog.h>

static void
log_failed_call (const GError *error)
{
  syslog (LOG_ERR, "Error %s making a dbus call\n", error->message);
}

GVariant *
exchange_once (GDBusProxy *proxy, const char *service, const char *method,
               GVariant *parameters, GError **error)
{
  if (!proxy) {
    /* No call can be made; the caller still has to see a failure rather
     * than go on as if the service had answered. */
    g_variant_unref (g_variant_ref_sink (parameters));
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED,
                 "no D-Bus proxy for %s, so %s was not called", service, method);
    return NULL;
  }
  GError *call_error = NULL;
  GVariant *reply = g_dbus_proxy_call_sync (proxy, method, parameters, G_DBUS_CALL_FLAGS_NONE,
                                            -1, NULL, &call_error);
  g_object_unref (proxy);
  if (call_error) {
    log_failed_call (call_error);
    g_propagate_error (error, call_error);
    return NULL;
  }
  return reply;
}

void
fail_wrong_reply_type (const char *what, GVariant *value, const char *expected,
                       GError **error)
{
  GError *wrong = g_error_new (G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                               "%s has type '%s', not '%s'", what,
                               g_variant_get_type_string (value),
                               expected);
  log_failed_call (wrong);
  g_propagate_error (error, wrong);
}
