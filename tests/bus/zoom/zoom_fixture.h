/* A private bus with the camera services stand-in, shared by every test of
 * the program (GIO's shared system-bus connection stays tied to the first
 * bus), and the fake platform reset for each test. After each test no D-Bus
 * proxy may be left alive: every zoom read drops the proxy it made. */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "camera_control.h"
#include "fake_platform.h"
#include "private_bus.h"
#include "proxy_count.h"

class ZoomBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite ()
  {
    count_dbus_proxies ();
    if (!bus_)
      bus_ = new ilm_test::PrivateBus;  /* kept until the process ends */
    if (!bus_->started ())
      return;
    if (!camera_) {
      camera_ = new ilm_test::StandIn (ilm_test::program_path ("camera-services"), { "--zoom", "0" },
                                       ilm_test::kCameraStandInName);
      camera_started_ = camera_->start ();
    }
  }

  void SetUp () override
  {
    ASSERT_TRUE (bus_->started ());
    ASSERT_TRUE (camera_started_);
    control_ = std::make_unique<ilm_test::CameraControl> ();
    ASSERT_TRUE (control_->clear_rules ());
    ASSERT_TRUE (control_->set_zoom_reply_type ("(d)"));
    ASSERT_TRUE (control_->set_service_on_bus (ilm_test::kOptics, true));
    ASSERT_TRUE (control_->clear_calls ());
    fake::reset ();
    proxies_before_ = live_dbus_proxies ();
  }

  void TearDown () override
  {
    EXPECT_EQ (fake::errors_outstanding (), 0) << "an error handed to the module was not freed";
    EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
    EXPECT_EQ (live_dbus_proxies (), proxies_before_) << "a D-Bus proxy made during the test is still alive";
    EXPECT_TRUE (proxies_are_counted ());
  }

  /* Shows that the count moves with a proxy of the fixture's own, so that a
   * count of 0 means that no proxy is left, not that nobody counted. */
  static ::testing::AssertionResult proxies_are_counted ()
  {
    const int before = live_dbus_proxies ();
    GError *error = nullptr;
    GDBusProxy *own = g_dbus_proxy_new_for_bus_sync (
        G_BUS_TYPE_SYSTEM,
        GDBusProxyFlags (G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS |
                         G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
        nullptr, "com.vorq.Optics", "/com/vorq/Optics/Zoom", "com.vorq.Optics.Motorized", nullptr, &error);
    if (!own) {
      ::testing::AssertionResult failure = ::testing::AssertionFailure ()
                                           << "no proxy of the fixture's own: " << error->message;
      g_error_free (error);
      return failure;
    }
    const int with_own = live_dbus_proxies ();
    g_object_unref (own);
    const int after = live_dbus_proxies ();
    if (with_own != before + 1 || after != before)
      return ::testing::AssertionFailure () << "the proxy count does not follow a proxy of the fixture's own ("
                                            << before << ", " << with_own << " with it, " << after << " after it)";
    return ::testing::AssertionSuccess ();
  }

  ilm_test::CameraControl &control () { return *control_; }

  /* The GetZoomValue calls the optics service received, described. */
  std::vector<std::string> zoom_calls ()
  {
    std::vector<std::string> calls;
    for (const ilm_test::CameraCall &call : control_->explicit_calls ())
      if (call.service == ilm_test::kOptics)
        calls.push_back (call.describe ());
    return calls;
  }

  static std::string get_zoom_call ()
  {
    return "com.vorq.Optics /com/vorq/Optics/Zoom com.vorq.Optics.Motorized.GetZoomValue  ()";
  }

 private:
  static inline ilm_test::PrivateBus *bus_ = nullptr;
  static inline ilm_test::StandIn *camera_ = nullptr;
  static inline ::testing::AssertionResult camera_started_ = ::testing::AssertionFailure () << "not started";
  std::unique_ptr<ilm_test::CameraControl> control_;
  int proxies_before_ = 0;
};
