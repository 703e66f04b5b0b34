/* The optics service: com.vorq.Optics at /com/vorq/Optics/Zoom, interface
 * com.vorq.Optics.Motorized, method GetZoomValue () answering the zoom as
 * (d), or as another tuple type chosen through the control interface. */
#include "camera.h"
#include "replies.h"
#include "services.h"
#include "zoom_reply.h"

namespace {

const char kIntrospection[] = R"(<node>
  <interface name="com.vorq.Optics.Motorized">
    <method name="GetZoomValue">
      <arg name="zoom" type="d" direction="out"/>
    </method>
  </interface>
</node>)";

void handle(GDBusConnection *, const char *, const char *, const char *, const char *method,
            GVariant *, GDBusMethodInvocation *invocation, gpointer data) {
  auto *camera = static_cast<Camera *>(data);
  CallDecision decision = camera->rules.decide(OPTICS_SERVICE, method, "");
  if (answer_failure(invocation, decision)) return;
  std::string why;
  GVariant *body = zoom_reply_body(camera->zoom_reply_type, camera->zoom, &why);
  if (body == nullptr)  // cannot happen: the control checks the type it stores
    return send_error(invocation, "org.freedesktop.DBus.Error.Failed", why, decision.delay_ms);
  send_reply(invocation, body, decision.delay_ms);
}

}  // namespace

const ServiceSpec kOpticsSpec = {OPTICS_SERVICE, "/com/vorq/Optics/Zoom", kIntrospection,
                                 "com.vorq.Optics.Motorized", handle};
