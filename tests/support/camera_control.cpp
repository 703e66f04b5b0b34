/* The tests' client of com.vorq.CameraStandIn.Control, by plain calls on a
 * connection of its own (no proxy, so it adds nothing to the stand-in's
 * record). */
#include "camera_control.h"

#include <stdlib.h>

namespace ilm_test {

namespace {

constexpr char kPath[] = "/com/vorq/CameraStandIn";
constexpr char kInterface[] = "com.vorq.CameraStandIn.Control";
constexpr int kTimeoutMs = 10000;

}  // namespace

std::string CameraCall::describe() const {
  return service + " " + path + " " + interface + "." + member + " " + signature + " " + args_text;
}

// Never throws: a missing address or failed connection leaves bus_ null and the reason in
// failure_, which call() then returns for every request.
CameraControl::CameraControl() {
  const char *address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address == nullptr) {
    failure_ = "DBUS_SYSTEM_BUS_ADDRESS is not set: start an ilm_test::PrivateBus first";
    return;
  }
  g_autoptr(GError) error = nullptr;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // GIO sets error whenever it returns null, so its message can be read here. With exit-on-close
  // off, a bus that stops does not take the test process down with it.
  if (bus_ == nullptr)
    failure_ = std::string("cannot connect to ") + address + ": " + error->message;
  else
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
}

CameraControl::~CameraControl() {
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

::testing::AssertionResult CameraControl::call(const char *method, GVariant *parameters,
                                               GVariant **reply) {
  if (bus_ == nullptr) {
    // The g_variant_new() results passed in are floating. Sinking and then dropping the reference
    // frees them, so the parameters are consumed here just as g_dbus_connection_call_sync consumes
    // them below.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return ::testing::AssertionFailure() << failure_;
  }
  g_autoptr(GError) error = nullptr;
  GVariant *answer =
      g_dbus_connection_call_sync(bus_, kCameraStandInName, kPath, kInterface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (answer == nullptr)
    return ::testing::AssertionFailure()
           << "camera stand-in " << method << " failed: " << error->message;
  // A caller that passes reply takes over the reference and must release it; otherwise it is
  // dropped here. On failure *reply is left untouched.
  if (reply != nullptr)
    *reply = answer;
  else
    g_variant_unref(answer);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CameraControl::set_illuminance(int32_t level) {
  return call("SetIlluminance", g_variant_new("(i)", level));
}

::testing::AssertionResult CameraControl::set_zoom(double zoom) {
  return call("SetZoom", g_variant_new("(d)", zoom));
}

::testing::AssertionResult CameraControl::set_zoom_reply_type(const std::string &tuple_type) {
  return call("SetZoomReplyType", g_variant_new("(s)", tuple_type.c_str()));
}

::testing::AssertionResult CameraControl::fail_method(const std::string &service,
                                                      const std::string &method,
                                                      const std::string &property,
                                                      const std::string &error_name,
                                                      const std::string &message, int count) {
  // Five strings, then a signed count, so that kAlways travels as -1.
  return call("FailMethod", g_variant_new("(sssssi)", service.c_str(), method.c_str(),
                                          property.c_str(), error_name.c_str(), message.c_str(),
                                          count));
}

::testing::AssertionResult CameraControl::delay_reply(const std::string &service,
                                                      const std::string &method,
                                                      const std::string &property,
                                                      unsigned delay_ms, int count) {
  return call("DelayReply", g_variant_new("(sssui)", service.c_str(), method.c_str(),
                                          property.c_str(), delay_ms, count));
}

::testing::AssertionResult CameraControl::clear_rules() { return call("ClearRules", nullptr); }

::testing::AssertionResult CameraControl::set_service_on_bus(const std::string &service,
                                                             bool on_bus) {
  return call("SetServiceOnBus", g_variant_new("(sb)", service.c_str(), gboolean(on_bus)));
}

::testing::AssertionResult CameraControl::clear_calls() { return call("ClearCalls", nullptr); }

std::vector<CameraCall> CameraControl::calls() {
  std::vector<CameraCall> out;
  GVariant *raw = nullptr;
  auto result = call("GetCalls", nullptr, &raw);
  if (!result) {
    ADD_FAILURE() << result.message();
    return out;
  }
  // Both references must last until the loop ends, because the &s strings below point into their
  // data.
  g_autoptr(GVariant) reply = raw;
  g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  gint64 time_ns;
  const char *service, *sender, *destination, *path, *interface, *member, *signature, *text,
      *answer;
  gboolean housekeeping;
  GVariantIter *args;
  // Each &s is borrowed and copied into the CameraCall, while av hands out a new iterator that
  // must be freed every round. The b writes a gboolean, which is int-sized, so a C++ bool would be
  // too small.
  while (g_variant_iter_next(&iter, "(x&s&s&s&s&s&s&sav&sb&s)", &time_ns, &service, &sender,
                             &destination, &path, &interface, &member, &signature, &args, &text,
                             &housekeeping, &answer)) {
    CameraCall c;
    c.time_ns = time_ns;
    c.service = service;
    c.sender = sender;
    c.destination = destination;
    c.path = path;
    c.interface = interface;
    c.member = member;
    c.signature = signature;
    // The arguments arrive as an array of variants; unboxing them into a tuple restores the call's
    // own shape: [<'Event'>, <0>] becomes ('Event', 0), and no arguments give ().
    GVariantBuilder tuple;
    g_variant_builder_init(&tuple, G_VARIANT_TYPE_TUPLE);
    GVariant *arg;
    while (g_variant_iter_next(args, "v", &arg)) {
      g_variant_builder_add_value(&tuple, arg);
      // The builder holds its own reference, so the one from the iterator is dropped.
      g_variant_unref(arg);
    }
    g_variant_iter_free(args);
    // The built tuple is floating; sinking it gives the shared_ptr a real reference, released when
    // the last copy of the CameraCall goes.
    c.args.reset(g_variant_ref_sink(g_variant_builder_end(&tuple)), g_variant_unref);
    c.args_text = text;
    c.housekeeping = housekeeping;
    c.reply = answer;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<CameraCall> CameraControl::explicit_calls() {
  std::vector<CameraCall> out;
  for (CameraCall &c : calls())
    if (!c.housekeeping) out.push_back(std::move(c));
  return out;
}

IrCutStates CameraControl::ir_cut_states() {
  IrCutStates states;
  GVariant *raw = nullptr;
  auto result = call("GetIrCutStates", nullptr, &raw);
  if (!result) {
    ADD_FAILURE() << result.message();
    return states;
  }
  // Fills both fields in reply order; after a failed call they keep their zero defaults.
  g_variant_get(raw, "(ii)", &states.image_control, &states.ptz_coordinator);
  g_variant_unref(raw);
  return states;
}

}  // namespace ilm_test
