/* camera-services: stand-in for the camera's D-Bus services on the bus in
 * DBUS_SYSTEM_BUS_ADDRESS (the system bus if unset): the image-control
 * service (com.vorq.ImageControl), the PTZ coordinator
 * (com.vorq.PTZ.Coordinator) and the optics service (com.vorq.Optics), with
 * a control interface of its own (com.vorq.CameraStandIn). The control name
 * is taken last, so once it is owned every service is on the bus.
 * SIGTERM and SIGINT end it cleanly (exit status 0). */
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <memory>

#include "bus_monitor.h"
#include "camera.h"
#include "control.h"
#include "service_bus.h"
#include "services.h"
#include "ilm_version.h"

namespace {

// Sets up one Camera shared by the services, runs the main loop and turns the way it ended into an
// exit status: 0 after a stop signal, 1 after a failed setup or a lost connection, 2 for bad
// options. Each service has a bus connection of its own, and the control object has another. The
// connections are opened first, because the monitor must know their unique names before it starts;
// then the wanted services are published, the stop handlers installed and the control name taken.
// After the loop the handlers are detached before the connections close.
struct Options {
  // The flags are gboolean because GOption writes a gboolean through the pointer it is given, and
  // a C++ bool may be smaller.
  gboolean without_image_control = FALSE;
  gboolean without_ptz = FALSE;
  gboolean without_optics = FALSE;
  gint illuminance = 1;
  // Takes the default from Camera, but the help text below spells the number out and has to be
  // kept in step by hand.
  gdouble zoom = Camera().zoom;
  gboolean verbose = FALSE;
};

// Shared by main and the callbacks that end the loop: a callback sets status, then quits. It lives
// on main's stack, so no callback may stay attached after main returns.
struct Run {
  GMainLoop *loop;
  int status;
};

gboolean on_stop_signal(gpointer data) {
  auto *run = static_cast<Run *>(data);
  run->status = 0;
  g_main_loop_quit(run->loop);
  // Keeps the source alive so that main can remove it by its id after the loop. Removing it here
  // would make that later g_source_remove complain about an unknown source.
  return G_SOURCE_CONTINUE;
}

// connect_to_bus turns exit-on-close off, so a lost bus ends the process through here, with a
// message and status 1. The error is null when there was none to report.
void on_connection_closed(GDBusConnection *, gboolean, GError *error, gpointer data) {
  auto *run = static_cast<Run *>(data);
  g_printerr("camera-services: the bus connection closed (%s); stopping\n",
             error != nullptr ? error->message : "no reason given");
  run->status = 1;
  g_main_loop_quit(run->loop);
}

// Returns false once the reason has been printed, and main then exits with 2. The entries hold
// pointers into options, so parsing writes the results straight there and an option not given
// keeps its default.
bool parse_options(int *argc, char ***argv, Options *options) {
  GOptionEntry entries[] = {
      {"without-image-control", 0, 0, G_OPTION_ARG_NONE, &options->without_image_control,
       "Leave com.vorq.ImageControl off the bus (the module then drives the PTZ coordinator)",
       nullptr},
      {"without-ptz", 0, 0, G_OPTION_ARG_NONE, &options->without_ptz,
       "Leave com.vorq.PTZ.Coordinator off the bus", nullptr},
      {"without-optics", 0, 0, G_OPTION_ARG_NONE, &options->without_optics,
       "Leave com.vorq.Optics off the bus", nullptr},
      {"illuminance", 0, 0, G_OPTION_ARG_INT, &options->illuminance,
       "IsAboveIlluminanceLevel at start (default 1)", "N"},
      {"zoom", 0, 0, G_OPTION_ARG_DOUBLE, &options->zoom,
       "The zoom GetZoomValue answers at start (default 20.0; nan, inf allowed)", "X"},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &options->verbose,
       "Log every call received on stderr", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_autoptr(GOptionContext) context = g_option_context_new("- camera D-Bus services stand-in");
  g_option_context_set_summary(
      context,
      "Plays com.vorq.ImageControl, com.vorq.PTZ.Coordinator and com.vorq.Optics on the bus in\n"
      "DBUS_SYSTEM_BUS_ADDRESS, controlled through com.vorq.CameraStandIn (interface\n"
      "com.vorq.CameraStandIn.Control at /com/vorq/CameraStandIn).");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_autoptr(GError) error = nullptr;
  // Parsing takes the options it knows out of argv, so anything beyond the program name is a stray
  // argument. For "camera-services foo" argc stays 2 and error stays null, which selects the fixed
  // message.
  if (!g_option_context_parse(context, argc, argv, &error) || *argc > 1) {
    g_printerr("camera-services: %s\n",
               error != nullptr ? error->message : "unexpected arguments (see --help)");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (ilm_version_requested(argc, argv)) return ilm_print_version("camera-services");
  Options options;
  if (!parse_options(&argc, &argv, &options)) return 2;

  // Declared before the ServiceBus objects and so destroyed after them. They keep a pointer to it,
  // and their message filters write to its record for as long as they are connected.
  Camera camera;
  camera.illuminance = options.illuminance;
  camera.zoom = options.zoom;
  camera.verbose = options.verbose;

  g_autoptr(GError) error = nullptr;
  g_autofree char *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) {
    g_printerr("camera-services: no system bus address: %s\n", error->message);
    return 1;
  }

  auto image_control = std::make_unique<ServiceBus>(kImageControlSpec, &camera);
  auto ptz = std::make_unique<ServiceBus>(kPtzCoordinatorSpec, &camera);
  auto optics = std::make_unique<ServiceBus>(kOpticsSpec, &camera);
  // Camera only borrows these pointers; the unique_ptrs above own the services.
  camera.image_control = image_control.get();
  camera.ptz_coordinator = ptz.get();
  camera.optics = optics.get();

  g_autoptr(GDBusConnection) control_connection = nullptr;
  // Services switched off by an option are connected too. They are merely not published below, so
  // publish could still be called on them later.
  for (ServiceBus *service : {image_control.get(), ptz.get(), optics.get()}) {
    if (!service->connect(address, &error)) {
      g_printerr("camera-services: cannot connect to %s: %s\n", address, error->message);
      return 1;
    }
  }
  control_connection = connect_to_bus(address, &error);
  if (control_connection == nullptr) {
    g_printerr("camera-services: cannot connect to %s: %s\n", address, error->message);
    return 1;
  }

  BusMonitor monitor(&camera, {IMAGE_CONTROL_SERVICE, PTZ_COORDINATOR_SERVICE, OPTICS_SERVICE});
  // A connection gets its unique name from the bus when it connects, so this has to come after the
  // connect calls.
  for (ServiceBus *service : {image_control.get(), ptz.get(), optics.get()})
    monitor.ignore_sender(g_dbus_connection_get_unique_name(service->connection()));
  monitor.ignore_sender(g_dbus_connection_get_unique_name(control_connection));
  // A monitor that does not start is not fatal. Its error is kept apart because error must still
  // be null when it is passed to the calls that follow.
  g_autoptr(GError) monitor_error = nullptr;
  if (!monitor.start(address, &monitor_error))
    g_printerr("camera-services: no bus monitor (%s): the calls GIO makes to the bus daemon for a "
               "proxy will not be recorded\n",
               monitor_error->message);

  // This array and services below share one order, and the index ties them together.
  const bool wanted[] = {!options.without_image_control, !options.without_ptz,
                         !options.without_optics};
  ServiceBus *services[] = {image_control.get(), ptz.get(), optics.get()};
  for (int i = 0; i < 3; ++i) {
    // If a later service fails, the return destroys the ServiceBus objects, and their destructors
    // withdraw those already published.
    if (wanted[i] && !services[i]->publish(&error)) {
      g_printerr("camera-services: cannot offer %s: %s\n", services[i]->bus_name(),
                 error->message);
      return 1;
    }
  }

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  Run run = {loop, 0};
  // Installed before the control name is requested, since a client may take that name as the sign
  // that all is ready and send SIGTERM at once. Until then the signal's default action would end
  // the process without any cleanup.
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &run);
  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &run);
  for (ServiceBus *service : services)
    g_signal_connect(service->connection(), "closed", G_CALLBACK(on_connection_closed), &run);
  g_signal_connect(control_connection, "closed", G_CALLBACK(on_connection_closed), &run);

  // The object is exported before the name is requested, so a client that sees the name finds the
  // object in place.
  GDBusInterfaceSkeleton *control = export_control(&camera, control_connection, &error);
  if (control == nullptr || !request_bus_name(control_connection, STANDIN_CONTROL_SERVICE, &error)) {
    g_printerr("camera-services: cannot offer %s: %s\n", STANDIN_CONTROL_SERVICE, error->message);
    return 1;
  }
  if (camera.verbose)
    g_printerr("camera-services: ready on %s (image control %s, PTZ coordinator %s, optics %s)\n",
               address, wanted[0] ? "on" : "off", wanted[1] ? "on" : "off",
               wanted[2] ? "on" : "off");

  g_main_loop_run(loop);

  // The run structure goes out of scope before the ServiceBus destructors close their connections,
  // so everything that holds its address is detached here first.
  g_source_remove(sigterm);
  g_source_remove(sigint);
  for (ServiceBus *service : services)
    g_signal_handlers_disconnect_by_data(service->connection(), &run);
  g_signal_handlers_disconnect_by_data(control_connection, &run);
  g_dbus_interface_skeleton_unexport(control);
  g_object_unref(control);
  return run.status;
}
