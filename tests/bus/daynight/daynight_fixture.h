/* Fixture for the day/night bus tests: the module's code with the in-process
 * fake for the host, the light-control client and the parameter store, and
 * the camera services stand-in on a private bus for the D-Bus side.
 *
 * timeline() merges the fake's journal with the calls the stand-in's
 * services received, by CLOCK_MONOTONIC time, so a test sees one sequence:
 *
 *   lc_get_enabled(led0)
 *   dbus com.vorq.PTZ.Coordinator /com/vorq/PTZ/Coordinator/1
 *        com.vorq.PTZ.Coordinator.Image siiiii ('Event', 0, 0, 0, 2, 0)
 *   lc_activate_light(led0, 1)
 *
 * After every test the fixture checks that each error the fake handed out
 * was freed and that no D-Bus proxy the module made is still alive.
 *
 * The bus is shared by all cases of a program; the stand-in is started
 * afresh for each.
 *
 * The module decides its IR-cut backend once per process; SetUp makes it
 * forget that choice, so every case probes against its own stand-in, alone
 * in a process (as ctest runs it) or after any other case. */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "camera_control.h"
#include "daynight/ir_cut.h"
#include "fake_platform.h"
#include "private_bus.h"

namespace daynight_test {

enum class Backend { kImageControl, kPtzCoordinator };

const char *backend_name (Backend backend);
void PrintTo (Backend backend, std::ostream *os);
/* The stand-in's options that make the module choose `backend`. */
std::vector<std::string> camera_args_for (Backend backend);
int module_backend (Backend backend);

/* ---- Expected timeline lines -------------------------------------------- */

using Lines = std::vector<std::string>;
/* Concatenates single lines and groups of lines in order. */
Lines join (std::initializer_list<Lines> parts);

std::string access (const char *operation);
/* The backend's IR-cut parameter, its read, and cli_resetOptions with it. */
std::string ir_cut_parameter (Backend backend);
std::string parameter_read (Backend backend);
Lines mode_read (Backend backend);
std::string probe_get ();
// The module's one line on the backend its probe chose.
std::string backend_chosen (Backend backend);
std::string illuminance_get ();
std::string image_control_set (int value);
std::string ptz_image (int value);
std::string fault (const char *text);
std::string log_err (const std::string &text);
std::string log_info (const std::string &text);
/* The reader's and setter's log line for a failed call answered with the
 * stand-in's D-Bus error `name` and `message`. */
std::string dbus_call_failed (const char *name, const char *message);
/* The handler's own log line for the same error. */
std::string error_message_logged (const char *name, const char *message);
/* `text` with its dots escaped, for a regular expression. */
std::string escape_dots (const std::string &text);

/* ---- Fixture ------------------------------------------------------------ */

/* Checks after a test that every error the fake handed out was freed and
 * every light-control call made correctly. */
void expect_fake_clean ();

/* Checks after a test that every proxy the module made was dropped: it makes
 * one per exchange, for that exchange only. Checks first, with a proxy of
 * its own, that the count (proxy_count.h, started by SetUp) sees proxies
 * come and go at all. */
void expect_no_proxy_alive ();

class DayNightBusTest : public ::testing::Test {
 protected:
  void SetUp () override;
  void TearDown () override
  {
    /* Every case runs in any process; one that could not is a failure. */
    EXPECT_FALSE (IsSkipped ()) << "a day/night case was skipped";
    expect_fake_clean ();
    expect_no_proxy_alive ();
  }

  /* Starts the stand-in with `args`; the module has not probed yet. */
  void start_camera (std::vector<std::string> args);
  /* Starts the stand-in so that the module chooses `expected`, runs the
   * module's probe (as its service init does), checks the choice, and clears
   * the journal and the record so that the test sees only its own steps. */
  void start_with_backend (Backend expected);

  /* The fake's journal and the stand-in's calls (without GIO's proxy set-up),
   * merged in order of time. */
  Lines timeline ();
  void clear_timeline ();

  ilm_test::CameraControl &control () { return *control_; }

  /* One bus for the whole program, made by the first SetUp and kept until
   * the process ends: GIO's shared system-bus connection, which the module's
   * proxies use, stays tied to the first bus it reached. */
  static ilm_test::PrivateBus &bus ();

  std::unique_ptr<ilm_test::StandIn> camera_;
  std::unique_ptr<ilm_test::CameraControl> control_;
  fake::Context soap;
};

}  // namespace daynight_test
