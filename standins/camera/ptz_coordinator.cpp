/* The PTZ coordinator: com.vorq.PTZ.Coordinator at
 * /com/vorq/PTZ/Coordinator/1, interface com.vorq.PTZ.Coordinator, method
 * Image (siiiii). The fourth integer sets the IR-cut filter: 1 on, 2 off,
 * 3 automatic; other values are refused. GDBus refuses another signature. */
#include "camera.h"
#include "replies.h"
#include "services.h"

namespace {

// Answers Image calls by storing the fourth integer as the coordinator's own IR-cut state in
// Camera. A failure rule is applied first, then the range check, so a call that fails either way
// leaves the state as it was.
const char kIntrospection[] = R"(<node>
  <interface name="com.vorq.PTZ.Coordinator">
    <method name="Image">
      <arg name="event" type="s" direction="in"/>
      <arg name="arg1" type="i" direction="in"/>
      <arg name="arg2" type="i" direction="in"/>
      <arg name="arg3" type="i" direction="in"/>
      <arg name="ir_cut_state" type="i" direction="in"/>
      <arg name="arg5" type="i" direction="in"/>
    </method>
  </interface>
</node>)";

void handle(GDBusConnection *, const char *, const char *, const char *, const char *method,
            GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  CallDecision decision = camera->rules.decide(PTZ_COORDINATOR_SERVICE, method, "");
  if (answer_failure(invocation, decision)) return;
  const char *event;
  gint32 a1, a2, a3, state, a5;
  // All six arguments must be unpacked to reach the fourth integer; the others are not used. The
  // event string is borrowed from parameters.
  g_variant_get(parameters, "(&siiiii)", &event, &a1, &a2, &a3, &state, &a5);
  if (state < 1 || state > 3)
    return send_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                      "the IR-cut state (fourth integer) is 1 (on), 2 (off) or 3 (auto), not " +
                          std::to_string(state),
                      decision.delay_ms);
  // Gets the old state, so it comes before the assignment. This state is separate from the
  // image-control one and coded differently: filter off is 2 here but 0 there.
  note_ir_cut_change("PTZ coordinator", camera->ptz_ir_cut, state);
  camera->ptz_ir_cut = state;
  send_reply(invocation, g_variant_new("()"), decision.delay_ms);
}

}  // namespace

const ServiceSpec kPtzCoordinatorSpec = {PTZ_COORDINATOR_SERVICE, "/com/vorq/PTZ/Coordinator/1",
                                         kIntrospection, "com.vorq.PTZ.Coordinator", handle};
