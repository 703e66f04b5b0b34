/* The module's one synchronous D-Bus exchange.
 *
 * A proxy made without flags (as every proxy of the module is) subscribes
 * to its name's owner and to its signals on the thread-default main context,
 * and dropping it queues each subscription's destroy-notify on that same
 * context. The host calls the handlers on threads that iterate no context:
 * on the global default one these would pile up for ever. So, as GLib's own
 * *_sync calls do, each exchange pushes a context of its own before the
 * proxy is made, pops it after the proxy is dropped, and dispatches what is
 * pending there before freeing it. What the module's bus connection itself
 * reported (proxy_factory.cpp) is dispatched after that.
 *
 * GIO turns a D-Bus error name it knows (registered by anyone in the
 * process, or its own encoding of a quark) into that error's domain and
 * code, also in a camera service's reply. A camera service's error is never
 * a light-control error, whatever its name: the exchange hands every call
 * error on as a plain remote error, its message (and so its name) kept. */
#include "daynight/exchange.h"

#include <stdarg.h>
#include <syslog.h>
#include "frame/log_text.h"

static void
log_failed_call (const GError *error)
{
  g_autofree char *message = log_text (error->message);
  syslog (LOG_ERR, "Error %s making a dbus call\n", message);
}

static GVariant *
call_on_new_proxy (const struct proxy_endpoint *endpoint, const char *method,
                   GVariant *parameters, enum exchange_failure_log log, GError **error)
{
  GDBusProxy *proxy = new_proxy_for (endpoint);
  if (!proxy) {
    /* No call can be made; the caller still has to see a failure rather
     * than go on as if the service had answered. */
    if (parameters)
      g_variant_unref (g_variant_ref_sink (parameters));
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED,
                 "no D-Bus proxy for %s, so %s was not called", endpoint->bus_name, method);
    return NULL;
  }
  GError *call_error = NULL;
  GVariant *reply = g_dbus_proxy_call_sync (proxy, method, parameters, G_DBUS_CALL_FLAGS_NONE,
                                            -1, NULL, &call_error);
  g_object_unref (proxy);
  if (call_error) {
    if (log == EXCHANGE_LOG_FAILED_CALL)
      log_failed_call (call_error);
    if (call_error->domain != G_IO_ERROR && call_error->domain != G_DBUS_ERROR) {
      GError *remote = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, call_error->message);
      g_error_free (call_error);
      call_error = remote;
    }
    g_propagate_error (error, call_error);
    return NULL;
  }
  return reply;
}

GVariant *
exchange_once (const struct proxy_endpoint *endpoint, const char *method, GVariant *parameters,
               enum exchange_failure_log log, GError **error)
{
  GMainContext *context = g_main_context_new ();
  g_main_context_push_thread_default (context);
  GVariant *reply = call_on_new_proxy (endpoint, method, parameters, log, error);
  g_main_context_pop_thread_default (context);
  while (g_main_context_pending (context))
    g_main_context_iteration (context, FALSE);
  g_main_context_unref (context);
  dispatch_camera_bus_reports ();
  return reply;
}

void
reject_reply (GError **error, const char *format, ...)
{
  va_list args;
  va_start (args, format);
  GError *wrong = g_error_new_valist (G_IO_ERROR, G_IO_ERROR_INVALID_DATA, format, args);
  va_end (args);
  log_failed_call (wrong);
  g_propagate_error (error, wrong);
}

void
fail_wrong_reply_type (const char *what, GVariant *value, const char *expected,
                       GError **error)
{
  reject_reply (error, "%s has type '%s', not '%s'", what, g_variant_get_type_string (value),
                expected);
}
