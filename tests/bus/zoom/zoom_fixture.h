/* A private bus with the camera services stand-in, shared by every test of
 * the program (GIO's shared system-bus connection stays tied to the first
 * bus), and the fake platform reset for each test. */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera_control.h"
#include "fake_platform.h"
#include "private_bus.h"

class ZoomBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite ()
  {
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
  }

  void TearDown () override
  {
    EXPECT_EQ (fake::errors_outstanding (), 0) << "an error handed to the module was not freed";
    EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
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
};
