/* Fixture for the camera stand-in's own tests: a private bus, the stand-in
 * started with the test's options, its control client, and calls made the
 * way the module makes them (a GDBusProxy with G_DBUS_PROXY_FLAGS_NONE for
 * one object and interface, then one synchronous call). */
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "camera_control.h"
#include "private_bus.h"

struct CallOutcome {
  std::string reply;  // g_variant_print(reply, TRUE), "" on error
  std::string error;  // the remote D-Bus error name, "" on success
  std::string message;
};

class CameraStandInTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.started()); }

  // The stand-in must end cleanly: a crash, or a leak report under the
  // sanitizers, shows in its exit status.
  void TearDown() override {
    control_.reset();
    if (camera_ == nullptr || !camera_->running()) return;
    int status = camera_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "camera-services ended with " << ilm_test::describe_wait_status(status) << "; its output:\n"
        << camera_->output();
  }

  void start(std::vector<std::string> args = {}) {
    ilm_test::StandInOptions options;
    options.capture_output = true;
    camera_ = std::make_unique<ilm_test::StandIn>(ilm_test::program_path("camera-services"),
                                                  std::move(args), ilm_test::kCameraStandInName,
                                                  ilm_test::Environment{}, options);
    ASSERT_TRUE(camera_->start());
    control_ = std::make_unique<ilm_test::CameraControl>();
  }

  // Public: the tests' tables of exchanges call these through lambdas.
 public:
  // parameters: GVariant text such as "('Event', 0, 0, 0, 2, 0)", or "".
  CallOutcome call(const char *service, const char *path, const char *interface,
                   const char *method, const char *parameters, int timeout_ms = -1) {
    CallOutcome outcome;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusProxy) proxy =
        g_dbus_proxy_new_sync(bus_.connection(), G_DBUS_PROXY_FLAGS_NONE, nullptr, service, path,
                              interface, nullptr, &error);
    if (proxy == nullptr) {
      ADD_FAILURE() << "no proxy for " << service << ": " << error->message;
      return outcome;
    }
    // g_variant_parse's result is not floating: the call takes a reference
    // of its own, and this one is dropped here.
    g_autoptr(GVariant) params = nullptr;
    if (*parameters != '\0') {
      params = g_variant_parse(nullptr, parameters, nullptr, nullptr, &error);
      if (params == nullptr) {
        ADD_FAILURE() << "bad parameters " << parameters << ": " << error->message;
        return outcome;
      }
    }
    g_autoptr(GVariant) reply = g_dbus_proxy_call_sync(proxy, method, params,
                                                       G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                                                       nullptr, &error);
    if (reply != nullptr) {
      g_autofree char *text = g_variant_print(reply, TRUE);
      outcome.reply = text;
    } else {
      g_autofree char *remote = g_dbus_error_get_remote_error(error);
      outcome.error = remote != nullptr ? remote : "(local) " + std::string(error->message);
      g_dbus_error_strip_remote_error(error);
      outcome.message = error->message;
    }
    return outcome;
  }

  // GVariant text as the replies print it: "(40.7,)" -> "(40.700000000000003,)".
  static std::string canonical(const char *text) {
    g_autoptr(GVariant) value = g_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
    if (value == nullptr) return std::string("(unparsable) ") + text;
    g_autofree char *printed = g_variant_print(value, TRUE);
    return printed;
  }

  // The unique name that owns a bus name now ("" if none): GDBusProxy sends
  // its calls there rather than to the well-known name.
  std::string owner_of(const char *name) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply == nullptr) return "";
    const char *owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    return owner;
  }

  CallOutcome get_property(const char *interface, const char *property) {
    const std::string args = std::string("('") + interface + "', '" + property + "')";
    return call(ilm_test::kImageControl, "/com/vorq/ImageControl/0/0",
                "org.freedesktop.DBus.Properties", "Get", args.c_str());
  }

  CallOutcome set_ir_cut(int state) {
    const std::string args =
        "('com.vorq.ImageControlStream', 'IrCutFilterState', <" + std::to_string(state) + ">)";
    return call(ilm_test::kImageControl, "/com/vorq/ImageControl/0/0",
                "org.freedesktop.DBus.Properties", "Set", args.c_str());
  }

  CallOutcome send_image(int state) {
    const std::string args = "('Event', 0, 0, 0, " + std::to_string(state) + ", 0)";
    return call(ilm_test::kPtzCoordinator, "/com/vorq/PTZ/Coordinator/1",
                "com.vorq.PTZ.Coordinator", "Image", args.c_str());
  }

  CallOutcome get_zoom(int timeout_ms = -1) {
    return call(ilm_test::kOptics, "/com/vorq/Optics/Zoom", "com.vorq.Optics.Motorized",
                "GetZoomValue", "", timeout_ms);
  }

  ilm_test::PrivateBus bus_;

 protected:
  std::unique_ptr<ilm_test::StandIn> camera_;
  std::unique_ptr<ilm_test::CameraControl> control_;
};
