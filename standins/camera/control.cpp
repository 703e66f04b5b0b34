/* Handlers of com.vorq.CameraStandIn.Control: illuminance, zoom and its
 * reply type, failure and delay rules, services on and off the bus, the
 * call record, the IR-cut states and the scene. */
#include "control.h"

#include "camera.h"
#include "camera-standin-control.h"
#include "service_bus.h"
#include "zoom_reply.h"

namespace {

// Serves the control interface: each handler checks its arguments, reads or changes the shared
// Camera, and answers the invocation exactly once. Handlers return TRUE after an error answer as
// well, because that tells GDBus the call has been dealt with. Rules go to camera->rules, calls
// come from camera->record, and bus presence is switched through the ServiceBus objects.
// export_control() ties the handlers to the generated skeleton and puts it on the bus.
const char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// Services left off at start are null and skipped, so naming one of them gives null just like an
// unknown name. A service that was withdrawn later is still found, which is what lets it be
// published again.
ServiceBus *find_service(Camera *camera, const char *name) {
  for (ServiceBus *service : {camera->image_control, camera->ptz_coordinator, camera->optics})
    if (service != nullptr && g_strcmp0(service->bus_name(), name) == 0) return service;
  return nullptr;
}

// A rule names one of our services, or "" for all of them.
bool check_rule_target(Camera *camera, GDBusMethodInvocation *invocation, const char *service,
                       int count) {
  // The empty name is let through before the lookup, since find_service() looks for an exact name.
  // When this check returns false the invocation has already been answered, so the caller must
  // return without answering again.
  if (*service != '\0' && find_service(camera, service) == nullptr) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, kInvalidArgs,
        "the service is com.vorq.ImageControl, com.vorq.PTZ.Coordinator, com.vorq.Optics or \"\"");
    return false;
  }
  if (count < -1) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, kInvalidArgs, "count is N > 0 (next N calls), -1 (always) or 0 (clear)");
    return false;
  }
  return true;
}

gboolean on_set_illuminance(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                            gint level, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  // Stored before the reply is sent, so a caller that waits for the reply can count on the new
  // level being in place.
  camera->illuminance = level;
  if (camera->verbose) g_printerr("camera-services: illuminance %d\n", level);
  camera_stand_in_control_complete_set_illuminance(control, invocation);
  return TRUE;
}

gboolean on_set_zoom(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                     gdouble zoom, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  camera->zoom = zoom;
  if (camera->verbose) g_printerr("camera-services: zoom %g\n", zoom);
  camera_stand_in_control_complete_set_zoom(control, invocation);
  return TRUE;
}

gboolean on_set_zoom_reply_type(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                                const char *type, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  std::string why;
  // Builds a reply with the requested type and the current zoom purely as a test. A type that
  // cannot be built is refused with the reason, and the previous type stays in force.
  GVariant *trial = zoom_reply_body(type, camera->zoom, &why);
  if (trial == nullptr) {
    g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, why.c_str());
    return TRUE;
  }
  // The trial value is floating; sinking it and dropping that reference frees it.
  g_variant_unref(g_variant_ref_sink(trial));
  camera->zoom_reply_type = type;
  camera_stand_in_control_complete_set_zoom_reply_type(control, invocation);
  return TRUE;
}

gboolean on_fail_method(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                        const char *service, const char *method, const char *property,
                        const char *error_name, const char *message, gint count, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  if (!check_rule_target(camera, invocation, service, count)) return TRUE;
  // The error name is checked only when a rule is to be stored. With count 0 the call just removes
  // a rule, so the name is irrelevant and may be empty. A name needs at least two parts joined by
  // a dot: "Failed" is refused, "com.example.Error.Failed" accepted.
  if (count != 0 && !g_dbus_is_interface_name(error_name)) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, kInvalidArgs, "the error name must look like com.example.Error.Failed");
    return TRUE;
  }
  camera->rules.set_failure(service, method, property, error_name, message, count);
  camera_stand_in_control_complete_fail_method(control, invocation);
  return TRUE;
}

gboolean on_delay_reply(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                        const char *service, const char *method, const char *property,
                        guint delay_ms, gint count, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  if (!check_rule_target(camera, invocation, service, count)) return TRUE;
  // A delay rule lives in a list apart from the failure rules, so setting or removing one leaves a
  // failure rule for the same target alone.
  camera->rules.set_delay(service, method, property, delay_ms, count);
  camera_stand_in_control_complete_delay_reply(control, invocation);
  return TRUE;
}

gboolean on_clear_rules(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                        gpointer data) {
  // Drops failure and delay rules alike, including those with a count of -1, which never run out
  // by themselves.
  static_cast<Camera *>(data)->rules.clear();
  camera_stand_in_control_complete_clear_rules(control, invocation);
  return TRUE;
}

gboolean on_set_service_on_bus(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                               const char *name, gboolean on_bus, gpointer data) {
  // Unlike in the rule handlers, "" does not stand for all services here; one service has to be
  // named.
  ServiceBus *service = find_service(static_cast<Camera *>(data), name);
  if (service == nullptr) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, kInvalidArgs,
        "the service is com.vorq.ImageControl, com.vorq.PTZ.Coordinator or com.vorq.Optics");
    return TRUE;
  }
  g_autoptr(GError) error = nullptr;
  // publish() runs only when the service is to go on the bus. If it fails, its message becomes the
  // D-Bus error and neither the log line nor the success reply follows.
  if (on_bus && !service->publish(&error)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               error->message);
    return TRUE;
  }
  if (!on_bus) service->withdraw();
  g_printerr("camera-services: %s %s the bus\n", name, on_bus ? "is on" : "is off");
  camera_stand_in_control_complete_set_service_on_bus(control, invocation);
  return TRUE;
}

gboolean on_get_calls(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                      gpointer data) {
  // to_variant() returns a floating value, which the generated function takes over when it builds
  // the reply, so nothing is released here. The log is left as it is; only ClearCalls empties it.
  camera_stand_in_control_complete_get_calls(control, invocation,
                                             static_cast<Camera *>(data)->record.to_variant());
  return TRUE;
}

gboolean on_clear_calls(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                        gpointer data) {
  static_cast<Camera *>(data)->record.clear();
  camera_stand_in_control_complete_clear_calls(control, invocation);
  return TRUE;
}

gboolean on_get_ir_cut_states(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                              gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  // The two backends keep separate states, so these may differ. The PTZ one starts at -1 and the
  // image control one at 1.
  camera_stand_in_control_complete_get_ir_cut_states(control, invocation,
                                                     camera->image_control_ir_cut,
                                                     camera->ptz_ir_cut);
  return TRUE;
}

gboolean on_get_scene(CameraStandInControl *control, GDBusMethodInvocation *invocation,
                      gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  // The array has no free function: it borrows the names from the services, which must stay alive
  // until the reply is built.
  g_autoptr(GPtrArray) on_bus = g_ptr_array_new();
  for (ServiceBus *service : {camera->image_control, camera->ptz_coordinator, camera->optics})
    if (service != nullptr && service->published())
      g_ptr_array_add(on_bus, const_cast<char *>(service->bus_name()));
  // The null ends the list as the generated function expects. With no service on the bus the array
  // holds just this null and the caller gets an empty list.
  g_ptr_array_add(on_bus, nullptr);
  camera_stand_in_control_complete_get_scene(control, invocation, camera->illuminance,
                                             camera->zoom,
                                             reinterpret_cast<const char *const *>(on_bus->pdata));
  return TRUE;
}

}  // namespace

// On success the caller owns the returned skeleton; on failure the result is null, error is set
// and the skeleton has been released. The handlers receive the bare camera pointer, so the camera
// must outlive the skeleton.
GDBusInterfaceSkeleton *export_control(Camera *camera, GDBusConnection *connection,
                                       GError **error) {
  CameraStandInControl *control = camera_stand_in_control_skeleton_new();
  struct {
    const char *signal;
    GCallback handler;
  } handlers[] = {
      {"handle-set-illuminance", G_CALLBACK(on_set_illuminance)},
      {"handle-set-zoom", G_CALLBACK(on_set_zoom)},
      {"handle-set-zoom-reply-type", G_CALLBACK(on_set_zoom_reply_type)},
      {"handle-fail-method", G_CALLBACK(on_fail_method)},
      {"handle-delay-reply", G_CALLBACK(on_delay_reply)},
      {"handle-clear-rules", G_CALLBACK(on_clear_rules)},
      {"handle-set-service-on-bus", G_CALLBACK(on_set_service_on_bus)},
      {"handle-get-calls", G_CALLBACK(on_get_calls)},
      {"handle-clear-calls", G_CALLBACK(on_clear_calls)},
      {"handle-get-ir-cut-states", G_CALLBACK(on_get_ir_cut_states)},
      {"handle-get-scene", G_CALLBACK(on_get_scene)},
  };
  // Connected before the export, so that no call can reach the object while a handler is still
  // absent. The names must match the signals of the generated skeleton, as they are looked up at
  // run time.
  for (const auto &h : handlers) g_signal_connect(control, h.signal, h.handler, camera);
  GDBusInterfaceSkeleton *skeleton = G_DBUS_INTERFACE_SKELETON(control);
  if (!g_dbus_interface_skeleton_export(skeleton, connection, STANDIN_CONTROL_PATH, error)) {
    g_object_unref(control);
    return nullptr;
  }
  return skeleton;
}
