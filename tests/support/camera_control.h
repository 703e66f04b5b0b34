/* Client of the camera services stand-in (camera-services) for tests: drives
 * its control interface com.vorq.CameraStandIn.Control and reads back what
 * its services received.
 *
 *   ilm_test::StandIn camera(ilm_test::program_path("camera-services"), {},
 *                            ilm_test::kCameraStandInName);
 *   ASSERT_TRUE(camera.start());
 *   ilm_test::CameraControl control;          // on DBUS_SYSTEM_BUS_ADDRESS
 *   ASSERT_TRUE(control.fail_method(ilm_test::kImageControl, "Set", "IrCutFilterState",
 *                                   "com.vorq.Error.Busy", "busy"));
 *   ... run the code under test ...
 *   auto calls = control.explicit_calls();   // without GIO's proxy set-up
 *
 * Every setter returns an AssertionResult, so ASSERT_TRUE(...) shows the
 * D-Bus error when the stand-in refuses.
 */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace ilm_test {

constexpr const char kCameraStandInName[] = "com.vorq.CameraStandIn";
constexpr const char kImageControl[] = "com.vorq.ImageControl";
constexpr const char kPtzCoordinator[] = "com.vorq.PTZ.Coordinator";
constexpr const char kOptics[] = "com.vorq.Optics";

// For failure and delay rules: N > 0 the next N matching calls.
constexpr int kAlways = -1;

// One call a stand-in service received (or, with housekeeping set, a call
// to the bus daemon that named a service).
struct CameraCall {
  int64_t time_ns = 0;  // CLOCK_MONOTONIC at arrival
  std::string service;
  std::string sender;
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::string signature;
  std::shared_ptr<GVariant> args;  // the arguments as a tuple
  std::string args_text;           // e.g. ('Event', 0, 0, 0, 2, 0)
  bool housekeeping = false;       // GIO's proxy set-up, not the caller's own
  std::string reply;               // "return (...)", "error <name>: <message>"

  // "com.vorq.PTZ.Coordinator /com/vorq/PTZ/Coordinator/1
  //  com.vorq.PTZ.Coordinator.Image siiiii ('Event', 0, 0, 0, 2, 0)"
  std::string describe() const;
};

struct IrCutStates {
  int32_t image_control = 0;    // IrCutFilterState (1 at start)
  int32_t ptz_coordinator = 0;  // last Image's fourth integer (-1: none yet)
};

class CameraControl {
 public:
  // On its own connection to the bus in DBUS_SYSTEM_BUS_ADDRESS.
  CameraControl();
  ~CameraControl();
  CameraControl(const CameraControl &) = delete;
  CameraControl &operator=(const CameraControl &) = delete;

  ::testing::AssertionResult set_illuminance(int32_t level);
  ::testing::AssertionResult set_zoom(double zoom);
  ::testing::AssertionResult set_zoom_reply_type(const std::string &tuple_type);
  // method: "Get", "Set", "GetAll", "Image", "GetZoomValue" or "" (any);
  // property: for Get/Set, "" for any. count: N, kAlways, or 0 to clear.
  ::testing::AssertionResult fail_method(const std::string &service, const std::string &method,
                                         const std::string &property,
                                         const std::string &error_name,
                                         const std::string &message, int count = kAlways);
  ::testing::AssertionResult delay_reply(const std::string &service, const std::string &method,
                                         const std::string &property, unsigned delay_ms,
                                         int count = kAlways);
  ::testing::AssertionResult clear_rules();
  ::testing::AssertionResult set_service_on_bus(const std::string &service, bool on_bus);
  ::testing::AssertionResult clear_calls();

  // Everything received, in order of arrival (an empty list and a test
  // failure if the stand-in cannot be asked).
  std::vector<CameraCall> calls();
  // The same without housekeeping: the calls the code under test made.
  std::vector<CameraCall> explicit_calls();
  IrCutStates ir_cut_states();

 private:
  ::testing::AssertionResult call(const char *method, GVariant *parameters,
                                  GVariant **reply = nullptr);
  GDBusConnection *bus_ = nullptr;
  std::string failure_;
};

}  // namespace ilm_test
