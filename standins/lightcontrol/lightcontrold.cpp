/* lightcontrold: the light-control daemon stand-in.
 *
 * Owns com.vorq.LightControl on the system bus (DBUS_SYSTEM_BUS_ADDRESS; a
 * private bus in tests and in camera-up) and serves, at /com/vorq/LightControl:
 * - com.vorq.LightControl: one method per client function, on the lights of
 *   its configuration file (behaviour in light_methods.cpp);
 * - com.vorq.LightControl.Test: error injection, inventory text override,
 *   the record of received calls, and reading and setting any light's state.
 * Stops cleanly on SIGTERM and SIGINT. With --verbose it logs one line per
 * call on stderr.
 */
#include "inventory_text.h"
#include "light_config.h"
#include "light_control_error_names.h"
#include "light_methods.h"
#include "light_state_variant.h"
#include "lightcontrol_introspection.h"
#include "test_controls.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstring>
#include <optional>
#include "ilm_version.h"

using namespace lightcontrol;

namespace {

// Runs one main loop around one Daemon record. main loads the configuration, copies it into the
// working lights and asks for the bus name; once the connection exists, both interfaces are
// registered and calls arrive in on_method_call, which hands them to the client or the test
// handler. Both handlers work on the same record, so a state, error or text set through the test
// interface shows in later client calls. GIO dispatches the calls, bus events and stop signals
// from that one loop, so the record has no lock. After start-up the daemon ends through stop,
// which sets the exit status and leaves the cleanup to main.
constexpr const char *kBusName = "com.vorq.LightControl";
constexpr const char *kObjectPath = "/com/vorq/LightControl";
constexpr const char *kClientInterface = "com.vorq.LightControl";
constexpr const char *kTestInterface = "com.vorq.LightControl.Test";

// Lives on main's stack and reaches the callbacks as user_data, so main gives up the bus name and
// removes the signal sources before the record goes out of scope.
struct Daemon {
  std::string config_path;
  Lights configured;  // as loaded, for Reset
  Lights lights;
  CallRecord calls;
  ErrorInjections injections;
  // Unset and empty differ: an empty override is still sent in place of the generated inventory.
  std::optional<std::string> inventory_override;
  bool verbose = false;
  // Tells on_name_lost whether the name was held before, which separates losing it from never
  // getting it.
  bool name_owned = false;
  GMainLoop *loop = nullptr;
  int exit_code = 0;
};

// Declared apart from its definition because GCC does not accept the printf attribute on a
// function definition; with it the compiler checks callers' arguments against the format.
void log_line (const char *format, ...) G_GNUC_PRINTF (1, 2);
void log_line (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  g_autofree char *text = g_strdup_vprintf (format, args);
  va_end (args);
  g_printerr ("lightcontrold: %s\n", text);
}

const char *system_bus_address ()
{
  const char *address = g_getenv ("DBUS_SYSTEM_BUS_ADDRESS");
  return address ? address : "the default system bus";
}

// Only asks the loop to return once the current callback is done, so callers must still return
// themselves. The loop has to exist already.
void stop (Daemon *daemon, int exit_code)
{
  daemon->exit_code = exit_code;
  g_main_loop_quit (daemon->loop);
}

// The call record holds a bare number without a domain, so an error of another domain is recorded
// as the general failure code rather than as a number that could be mistaken for a light-control
// code.
gint32 error_code_of (const GError *error)
{
  return error->domain == LIGHT_CONTROL_ERROR ? error->code : LIGHT_CONTROL_ERROR_FAILED;
}

// Codes 1 to 7 under their names; others in GIO's form for unnamed errors,
// which a GIO client decodes back into the domain and code.
void return_light_control_error (GDBusMethodInvocation *invocation, const GError *error)
{
  // The domain is tested first because codes of different domains overlap: a GIO error numbered 3
  // must not go out under the name of light-control code 3.
  const char *name =
      error->domain == LIGHT_CONTROL_ERROR ? light_control_error_dbus_name (error->code) : nullptr;
  if (name)
    g_dbus_method_invocation_return_dbus_error (invocation, name, error->message);
  else
    g_dbus_method_invocation_return_gerror (invocation, error);
}

void warn_if_beyond_window (const Lights &lights)
{
  for (const auto &light : lights) {
    size_t length = light_inventory_text (light).size ();
    // A text that just fills the window is still read whole: 63 characters give no warning, 64 do.
    if (length > kLightTextWindow)
      log_line ("warning: %s's inventory text is %zu characters; readers see only the first %zu",
                light.id.c_str (), length, kLightTextWindow);
  }
}

// com.vorq.LightControl: one client function per method.
void handle_client_call (Daemon *daemon, GDBusMethodInvocation *invocation, const char *name,
                         GVariant *params)
{
  // The inventory method takes no light ID and has no row in the method table, so it is told apart
  // before the lookup.
  bool inventory = strcmp (name, kInventoryMethod) == 0;
  const LightMethod *method = inventory ? nullptr : find_method_by_dbus_name (name);
  if (!inventory && !method) {
    g_dbus_method_invocation_return_error (invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                           "No method %s", name);
    return;
  }
  const char *function = inventory ? kInventoryFunction : method->function;
  // Recorded before the injection and the light lookup, so calls that fail for either reason are
  // in the record too. Unknown methods returned above and are not.
  daemon->calls.add (function, params);

  g_autoptr (GError) error = nullptr;
  GVariant *reply = nullptr;
  gint32 injected_code;
  std::string injected_message;
  // An injection comes before everything else: it applies even to an unknown light ID, uses up one
  // of its counted calls, and the method does not run, so the light keeps its state.
  if (daemon->injections.take (function, &injected_code, &injected_message)) {
    g_set_error_literal (&error, LIGHT_CONTROL_ERROR, injected_code, injected_message.c_str ());
  } else if (inventory) {
    // A replaced text says nothing about the real lights, so the width check is made only when the
    // inventory is generated from them.
    if (!daemon->inventory_override)
      warn_if_beyond_window (daemon->lights);
    // The temporary string from inventory_text lives until the end of this full statement, by
    // which time g_variant_new has copied the characters. Keeping its c_str in a variable first
    // would leave a dangling pointer.
    reply = g_variant_new ("(s)", daemon->inventory_override
                                      ? daemon->inventory_override->c_str ()
                                      : inventory_text (daemon->lights).c_str ());
  } else {
    const char *light_id = nullptr;
    // Borrows the string from params without copying, so it must not be freed and is valid only as
    // long as params.
    g_variant_get_child (params, 0, "&s", &light_id);
    Light *light = find_light (daemon->lights, light_id);
    if (!light)
      g_set_error (&error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID,
                   "Unknown light ID '%s'", light_id);
    else
      run_light_method (*method, *light, params, &reply, &error);
  }

  // Applies to the entry added above. The handler runs to its end before the loop dispatches
  // another call, so no other call can have become the last one in between.
  daemon->calls.set_last_result (error ? error_code_of (error) : 0);
  // A new variant is floating. Taking ownership here keeps it alive through the logging and the
  // reply, and releases it on return even when an error is sent instead. NULL stays NULL and is
  // answered as an empty result.
  g_autoptr (GVariant) result = reply ? g_variant_ref_sink (reply) : nullptr;
  if (daemon->verbose) {
    g_autofree char *args = g_variant_print (params, FALSE);
    g_autofree char *printed = result ? g_variant_print (result, FALSE) : g_strdup ("ok");
    if (error)
      log_line ("%s %s -> error %d: %s", function, args, error->code, error->message);
    else
      log_line ("%s %s -> %s", function, args, printed);
  }
  if (error)
    return_light_control_error (invocation, error);
  else
    g_dbus_method_invocation_return_value (invocation, result);
}

void return_invalid_args (GDBusMethodInvocation *invocation, const char *message)
{
  g_dbus_method_invocation_return_error_literal (invocation, G_DBUS_ERROR,
                                                 G_DBUS_ERROR_INVALID_ARGS, message);
}

// On NULL the invocation has already been answered, and an invocation may be answered only once,
// so the caller must return without replying.
Light *light_for_test (Daemon *daemon, GDBusMethodInvocation *invocation, const char *light_id)
{
  Light *light = find_light (daemon->lights, light_id);
  if (!light) {
    g_autofree char *message = g_strdup_printf ("Unknown light ID '%s'", light_id);
    return_invalid_args (invocation, message);
  }
  return light;
}

// com.vorq.LightControl.Test.
void handle_test_call (Daemon *daemon, GDBusMethodInvocation *invocation, const char *name,
                       GVariant *params)
{
  GVariant *reply = nullptr;
  if (strcmp (name, "InjectError") == 0) {
    const char *function, *message;
    gint32 code;
    guint32 count;
    g_variant_get (params, "(&si&su)", &function, &code, &message, &count);
    // Names are those of the client functions, not of the D-Bus methods: "lc_set_enabled" is
    // accepted, "SetEnabled" is refused. Refusing unknown names keeps a misspelt injection from
    // silently never applying.
    if (strcmp (function, "*") != 0 && !is_client_function (function))
      return return_invalid_args (invocation, "Unknown client function (use e.g. "
                                              "\"lc_set_enabled\", or \"*\" for any)");
    // Codes travel in D-Bus error names, which have no room for a minus sign.
    if (code <= 0)
      return return_invalid_args (invocation, "An injected error needs a code of 1 or more");
    daemon->injections.inject (function, code, message, count);
    log_line ("injected error %d \"%s\" for %s, %u call(s)", code, message, function, count);
  } else if (strcmp (name, "ClearInjectedErrors") == 0) {
    daemon->injections.clear ();
  } else if (strcmp (name, "GetInjectedErrors") == 0) {
    reply = g_variant_new ("(@a(sisu))", daemon->injections.to_variant ());
  } else if (strcmp (name, "SetInventoryText") == 0) {
    const char *text;
    g_variant_get (params, "(&s)", &text);
    // Makes a copy, which is needed because text points into params and the override outlives this
    // call.
    daemon->inventory_override = text;
    log_line ("inventory text replaced (%zu characters)", strlen (text));
  } else if (strcmp (name, "ClearInventoryText") == 0) {
    daemon->inventory_override.reset ();
  } else if (strcmp (name, "GetCalls") == 0) {
    // The @ passes a ready-made variant as the child; the new tuple takes over its floating
    // reference.
    reply = g_variant_new ("(@a(tsavi))", daemon->calls.to_variant ());
  } else if (strcmp (name, "ClearCalls") == 0) {
    daemon->calls.clear ();
  } else if (strcmp (name, "ListLights") == 0) {
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE ("as"));
    for (const auto &light : daemon->lights)
      g_variant_builder_add (&builder, "s", light.id.c_str ());
    reply = g_variant_new ("(as)", &builder);
  } else if (strcmp (name, "GetLightState") == 0) {
    const char *light_id;
    g_variant_get (params, "(&s)", &light_id);
    Light *light = light_for_test (daemon, invocation, light_id);
    if (!light)
      return;
    reply = g_variant_new ("(@a{sv})", light_state_to_variant (*light));
  } else if (strcmp (name, "SetLightState") == 0) {
    const char *light_id;
    g_autoptr (GVariant) state = nullptr;
    // light_id is borrowed from params, while state is a new reference that g_autoptr drops on
    // every way out.
    g_variant_get (params, "(&s@a{sv})", &light_id, &state);
    Light *light = light_for_test (daemon, invocation, light_id);
    if (!light)
      return;
    g_autoptr (GError) error = nullptr;
    if (!apply_light_state (*light, state, &error))
      return g_dbus_method_invocation_return_gerror (invocation, error);
    if (daemon->verbose) {
      g_autofree char *text = g_variant_print (state, FALSE);
      log_line ("state of %s set: %s", light_id, text);
    }
  } else if (strcmp (name, "Reset") == 0) {
    // Assigns a copy, so configured stays untouched for the next reset. Pointers into the old
    // lights become invalid, which is why handlers look a light up anew for each call and keep no
    // pointer.
    daemon->lights = daemon->configured;
    daemon->calls.clear ();
    daemon->injections.clear ();
    daemon->inventory_override.reset ();
    log_line ("reset to the configured lights");
  } else {
    g_dbus_method_invocation_return_error (invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                           "No method %s", name);
    return;
  }
  // A NULL reply gives an empty result; a floating one is taken over by the call.
  g_dbus_method_invocation_return_value (invocation, reply);
}

void on_method_call (GDBusConnection *, const char *, const char *, const char *interface,
                     const char *method, GVariant *params, GDBusMethodInvocation *invocation,
                     gpointer user_data)
{
  auto *daemon = static_cast<Daemon *> (user_data);
  if (strcmp (interface, kClientInterface) == 0)
    handle_client_call (daemon, invocation, method, params);
  else
    handle_test_call (daemon, invocation, method, params);
}

// No property handlers: the interfaces are served through method calls alone.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {nullptr}};

// Runs before the name is requested, so the objects are in place by the time a client can see the
// name.
void on_bus_acquired (GDBusConnection *connection, const char *, gpointer user_data)
{
  auto *daemon = static_cast<Daemon *> (user_data);
  // A lost bus ends the main loop through on_name_lost, not by a signal.
  g_dbus_connection_set_exit_on_close (connection, FALSE);

  g_autoptr (GError) error = nullptr;
  g_autoptr (GDBusNodeInfo) node = g_dbus_node_info_new_for_xml (lightcontrol_introspection_xml,
                                                                 &error);
  if (!node) {
    log_line ("bad built-in interface description: %s", error->message);
    return stop (daemon, 1);
  }
  for (const char *interface : {kClientInterface, kTestInterface}) {
    GDBusInterfaceInfo *info = g_dbus_node_info_lookup_interface (node, interface);
    // The connection holds its own reference to the interface description while the object is
    // registered, so node may be released at the end of this function.
    if (!g_dbus_connection_register_object (connection, kObjectPath, info, &kVTable, daemon,
                                            nullptr, &error)) {
      log_line ("cannot serve %s at %s: %s", interface, kObjectPath, error->message);
      return stop (daemon, 1);
    }
  }
}

void on_name_acquired (GDBusConnection *, const char *name, gpointer user_data)
{
  auto *daemon = static_cast<Daemon *> (user_data);
  daemon->name_owned = true;
  std::string ids;
  for (const auto &light : daemon->lights)
    ids += (ids.empty () ? "" : ", ") + light.id;
  log_line ("serving %zu light(s) (%s) from %s as %s on %s", daemon->lights.size (), ids.c_str (),
            daemon->config_path.c_str (), name, system_bus_address ());
}

void on_name_lost (GDBusConnection *connection, const char *name, gpointer user_data)
{
  auto *daemon = static_cast<Daemon *> (user_data);
  // Three cases arrive here: no connection at all, a name held and then lost, and a name refused
  // at once because the request does not queue behind another owner. All end with status 1.
  if (!connection)
    log_line ("cannot connect to the system bus (%s); set DBUS_SYSTEM_BUS_ADDRESS to a bus "
              "you may use", system_bus_address ());
  else if (daemon->name_owned)
    log_line ("lost %s (the bus went away?); stopping", name);
  else
    log_line ("cannot own %s on %s: another process owns it, or the bus policy refuses it",
              name, system_bus_address ());
  stop (daemon, 1);
}

// Called from the main loop and not in signal context, so it may log and allocate.
gboolean on_stop_signal (gpointer user_data)
{
  log_line ("stopping");
  stop (static_cast<Daemon *> (user_data), 0);
  // Keeps the source installed, because main removes it by its ID after the loop; removing an ID
  // that is already gone makes GLib log a critical message.
  return G_SOURCE_CONTINUE;
}

// The installed configuration beside an installed daemon, else the source
// tree's, both found from the executable: an installed daemon never reads
// the source tree's, and the binary holds no path of the build machine.
std::string
default_config_path ()
{
  g_autofree char *self = g_file_read_link ("/proc/self/exe", nullptr);
  // If the link cannot be read, the search starts from the current directory.
  g_autofree char *directory = self ? g_path_get_dirname (self) : g_strdup (".");
  g_autofree char *installed = g_build_filename (directory, LIGHTCONTROL_INSTALLED_CONFIG, nullptr);
  g_autofree char *source = g_build_filename (directory, LIGHTCONTROL_SOURCE_CONFIG, nullptr);
  // The source tree's file is used only when it exists and the installed one does not. With
  // neither present the installed path is returned, so the load error names that one.
  if (!g_file_test (installed, G_FILE_TEST_EXISTS) && g_file_test (source, G_FILE_TEST_EXISTS))
    return source;
  return installed;
}

}  // namespace

int main (int argc, char **argv)
{
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("lightcontrold");
  Daemon daemon;
  g_autofree char *config_path = nullptr;
  // A separate gboolean because GOption writes a whole gint through the pointer, which would
  // overrun the bool in Daemon.
  gboolean verbose = FALSE;
  const GOptionEntry options[] = {
      {"config", 'c', 0, G_OPTION_ARG_FILENAME, &config_path,
       "Light configuration (default: the installed share/lightcontrol/lightcontrol.conf, "
       "else the source tree's)", "FILE"},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Log one line per call on stderr", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr (GOptionContext) context = g_option_context_new ("- light-control daemon stand-in");
  g_option_context_set_summary (context,
                                "Serves com.vorq.LightControl on the bus named by "
                                "DBUS_SYSTEM_BUS_ADDRESS.");
  g_option_context_add_main_entries (context, options, nullptr);
  g_autoptr (GError) error = nullptr;
  // Bad options and a bad configuration end with status 2 before the bus is contacted; status 1 is
  // left for bus failures.
  if (!g_option_context_parse (context, &argc, &argv, &error)) {
    log_line ("%s (see --help)", error->message);
    return 2;
  }
  daemon.config_path = config_path ? config_path : default_config_path ();
  daemon.verbose = verbose;
  if (!load_light_config (daemon.config_path.c_str (), &daemon.configured, &error)) {
    log_line ("cannot load the light configuration: %s", error->message);
    return 2;
  }
  daemon.lights = daemon.configured;
  warn_if_beyond_window (daemon.lights);

  daemon.loop = g_main_loop_new (nullptr, FALSE);
  guint sigterm = g_unix_signal_add (SIGTERM, on_stop_signal, &daemon);
  guint sigint = g_unix_signal_add (SIGINT, on_stop_signal, &daemon);
  // Connecting is asynchronous: the callbacks come only once the loop runs, so each of them finds
  // daemon.loop set.
  guint owner = g_bus_own_name (G_BUS_TYPE_SYSTEM, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                on_bus_acquired, on_name_acquired, on_name_lost, &daemon, nullptr);
  g_main_loop_run (daemon.loop);

  g_bus_unown_name (owner);
  g_source_remove (sigterm);
  g_source_remove (sigint);
  g_main_loop_unref (daemon.loop);
  return daemon.exit_code;
}
