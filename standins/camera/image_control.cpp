/* The image-control service: com.vorq.ImageControl at
 * /com/vorq/ImageControl/0/0, answering org.freedesktop.DBus.Properties
 * Get/Set/GetAll for com.vorq.Configuration.Legacy "DayNightEnabled" and
 * com.vorq.ImageControlStream "IsAboveIlluminanceLevel", "IrCutFilterState".
 * Changes are announced with PropertiesChanged. */
#include "camera.h"
#include "replies.h"
#include "services.h"

namespace {

// Serves the properties by hand: handle takes the calls on the Properties interface and passes
// them to handle_get, handle_set or handle_get_all. Each of these first asks camera->rules for a
// decision, answers with the failure if one is ordered, and only then checks whether the names
// exist. The values live in Camera and are read through property_value, which also settles which
// interface and property pairs exist. A Set changes Camera and announces the change before it
// answers, so a rule's delay holds back the reply but not the effect.
const char kLegacy[] = "com.vorq.Configuration.Legacy";
const char kStream[] = "com.vorq.ImageControlStream";
const char kDayNightEnabled[] = "DayNightEnabled";
const char kAboveIlluminance[] = "IsAboveIlluminanceLevel";
const char kIrCutFilterState[] = "IrCutFilterState";

// GDBus checks a call's argument types against this XML before it calls handle, and the format
// strings in the handlers rely on that, so change both together. Declaring the Properties
// interface here routes its calls to handle instead of to GDBus's built-in property support. The
// access attributes therefore only inform clients; handle_set enforces read-only itself.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="com.vorq.Configuration.Legacy">
    <property name="DayNightEnabled" type="b" access="readwrite"/>
  </interface>
  <interface name="com.vorq.ImageControlStream">
    <property name="IsAboveIlluminanceLevel" type="i" access="read"/>
    <property name="IrCutFilterState" type="i" access="readwrite"/>
  </interface>
</node>)";

bool is(const char *a, const char *b) { return g_strcmp0(a, b) == 0; }

// The property's current value (floating), or nullptr if there is none.
GVariant *property_value(const Camera *camera, const char *interface, const char *property) {
  // Interface and property must match as a pair: DayNightEnabled asked for on the stream interface
  // falls through to nullptr.
  if (is(interface, kLegacy) && is(property, kDayNightEnabled))
    return g_variant_new_boolean(camera->day_night_enabled);
  if (is(interface, kStream) && is(property, kAboveIlluminance))
    return g_variant_new_int32(camera->illuminance);
  if (is(interface, kStream) && is(property, kIrCutFilterState))
    return g_variant_new_int32(camera->image_control_ir_cut);
  return nullptr;
}

// The Properties interface itself is not counted, so a Get on it ends in UnknownInterface, while
// handle_get_all lets it through separately.
bool is_known_interface(const char *interface) {
  return is(interface, kLegacy) || is(interface, kStream);
}

void announce(GDBusConnection *connection, const char *interface, const char *property,
              GVariant *value) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  // The builder takes its own reference to value, which is not floating here, so the caller still
  // has to release its own.
  g_variant_builder_add(&changed, "{sv}", property, value);
  // The null destination broadcasts the signal. g_variant_new consumes the builder, and the
  // nullptr for "as" makes an empty list of invalidated properties.
  g_dbus_connection_emit_signal(connection, nullptr, "/com/vorq/ImageControl/0/0",
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", interface, &changed, nullptr),
                                nullptr);
}

// The interface is checked first, so the error names the outermost part that is wrong.
// DayNightEnabled on com.vorq.ImageControlStream gives UnknownProperty, but on an interface not
// listed here it gives UnknownInterface.
void unknown_property(GDBusMethodInvocation *invocation, const char *interface,
                      const char *property, unsigned delay_ms) {
  if (!is_known_interface(interface))
    send_error(invocation, "org.freedesktop.DBus.Error.UnknownInterface",
               std::string("No such interface: ") + interface, delay_ms);
  else
    send_error(invocation, "org.freedesktop.DBus.Error.UnknownProperty",
               std::string("No such property: ") + interface + "." + property, delay_ms);
}

void handle_get(Camera *camera, GVariant *parameters, GDBusMethodInvocation *invocation) {
  const char *interface, *property;
  // The & in the format borrows the strings from parameters, so they are not freed here and must
  // not outlive the call.
  g_variant_get(parameters, "(&s&s)", &interface, &property);
  // The rule is consulted before the property is looked up, so a failure rule also answers for a
  // property that does not exist. The interface is not part of what the rule sees.
  CallDecision decision = camera->rules.decide(IMAGE_CONTROL_SERVICE, "Get", property);
  if (answer_failure(invocation, decision)) return;
  GVariant *value = property_value(camera, interface, property);
  if (value == nullptr) return unknown_property(invocation, interface, property, decision.delay_ms);
  send_reply(invocation, g_variant_new("(v)", value), decision.delay_ms);
}

void handle_set(Camera *camera, GDBusConnection *connection, GVariant *parameters,
                GDBusMethodInvocation *invocation) {
  const char *interface, *property;
  // Unlike the two strings, the value is unpacked with a reference of its own, which g_autoptr
  // drops on each return path.
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &interface, &property, &value);
  CallDecision decision = camera->rules.decide(IMAGE_CONTROL_SERVICE, "Set", property);
  if (answer_failure(invocation, decision)) return;
  // The old value serves three times: null means there is no such property, its type is the one
  // the new value must have, and it is compared with the new value after Camera has changed.
  g_autoptr(GVariant) current = property_value(camera, interface, property);
  if (current == nullptr) return unknown_property(invocation, interface, property, decision.delay_ms);
  g_variant_ref_sink(current);
  // The property name is enough here, since a non-null current has already proved the interface.
  // Coming before the type check, this gives PropertyReadOnly whatever type was sent.
  if (is(property, kAboveIlluminance))
    return send_error(invocation, "org.freedesktop.DBus.Error.PropertyReadOnly",
                      std::string(property) + " is read-only", decision.delay_ms);
  // The getters below need exactly this type, and nothing is converted: IrCutFilterState sent as
  // an unsigned 1 is refused with "takes a value of type 'i', not 'u'".
  if (!g_variant_is_of_type(value, g_variant_get_type(current)))
    return send_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                      std::string(property) + " takes a value of type '" +
                          g_variant_get_type_string(current) + "', not '" +
                          g_variant_get_type_string(value) + "'",
                      decision.delay_ms);
  if (is(property, kIrCutFilterState)) {
    const int32_t state = g_variant_get_int32(value);
    if (state != 0 && state != 1)
      return send_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                        "IrCutFilterState takes 0 (filter off) or 1 (filter on), not " +
                            std::to_string(state),
                        decision.delay_ms);
    // Needs the old state, so it has to come before the assignment. It runs even when the state
    // stays the same.
    note_ir_cut_change("image control", camera->image_control_ir_cut, state);
    camera->image_control_ir_cut = state;
  } else {
    // Only DayNightEnabled can get here: the other two properties with a value were dealt with
    // above.
    camera->day_night_enabled = g_variant_get_boolean(value);
  }
  // Setting the value already held is answered with success but sends no signal. With a delay of
  // 500 ms, the signal goes out now and the reply half a second later.
  if (!g_variant_equal(current, value)) announce(connection, interface, property, value);
  send_reply(invocation, g_variant_new("()"), decision.delay_ms);
}

void handle_get_all(Camera *camera, GVariant *parameters, GDBusMethodInvocation *invocation) {
  const char *interface;
  g_variant_get(parameters, "(&s)", &interface);
  CallDecision decision = camera->rules.decide(IMAGE_CONTROL_SERVICE, "GetAll", "");
  if (answer_failure(invocation, decision)) return;
  // The Properties interface is accepted although it has no properties of its own, and gets an
  // empty dictionary rather than an error.
  if (!is_known_interface(interface) && !is(interface, "org.freedesktop.DBus.Properties"))
    return send_error(invocation, "org.freedesktop.DBus.Error.UnknownInterface",
                      std::string("No such interface: ") + interface, decision.delay_ms);
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
  // Tries all three names and keeps those that property_value finds on this interface: one entry
  // for the legacy interface, two for the stream interface.
  for (const char *property : {kDayNightEnabled, kAboveIlluminance, kIrCutFilterState}) {
    if (GVariant *value = property_value(camera, interface, property))
      g_variant_builder_add(&all, "{sv}", property, value);
  }
  send_reply(invocation, g_variant_new("(a{sv})", &all), decision.delay_ms);
}

void handle(GDBusConnection *connection, const char *, const char *, const char *,
            const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
            gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  if (is(method, "Get")) return handle_get(camera, parameters, invocation);
  if (is(method, "Set")) return handle_set(camera, connection, parameters, invocation);
  // No test for GetAll is needed, because GDBus passes on only methods declared in the XML. A
  // method added there needs its own branch above this line.
  handle_get_all(camera, parameters, invocation);
}

}  // namespace

// Only calls on the interface named here reach handle; ServiceBus::publish registers the other two
// without a method handler.
const ServiceSpec kImageControlSpec = {IMAGE_CONTROL_SERVICE, "/com/vorq/ImageControl/0/0",
                                       kIntrospection, "org.freedesktop.DBus.Properties", handle};
