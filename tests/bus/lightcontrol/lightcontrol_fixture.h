/* Fixture for the light-control bus tests: a private bus, lightcontrold on it
 * with a configuration the test chooses, and access to the daemon's test
 * interface (com.vorq.LightControl.Test). */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "private_bus.h"

namespace lightcontrol_test {

// Three lights: led0 with every feature and two intensity ranges, led1 with
// fewer features, led2 disabled and unavailable with no features at all.
extern const char kTestConfig[];

// An injection count that keeps the error until ClearInjectedErrors.
constexpr guint32 kForever = G_MAXUINT32;

struct RecordedCall {
  guint64 time_ns;
  std::string function;
  std::string args;  // printed, e.g. "['led0', true]"
  int result;
};

// Success when `error` is a light-control error with `code`.
::testing::AssertionResult IsLightControlError (const GError *error, int code);

class LightControlTest : public ::testing::Test {
 protected:
  void SetUp () override;
  void TearDown () override;

  // Starts lightcontrold with `config` written to a file of the test's own
  // (or with its built-in default when `config` is nullptr).
  ::testing::AssertionResult start_daemon (const char *config = kTestConfig,
                                           std::vector<std::string> extra_args = {});
  std::string write_file (const std::string &name, const std::string &text);

  // Calls a method of the test interface. `params` is floating and consumed.
  // On a D-Bus error returns nullptr and sets *error (or fails the test when
  // error is nullptr).
  GVariant *control (const char *method, GVariant *params, const char *reply_type,
                     GError **error = nullptr);

  // The same for a method without a result; fails the test on an error.
  void control_call (const char *method, GVariant *params = nullptr);

  std::vector<RecordedCall> recorded_calls ();
  void clear_calls ();
  void inject_error (const char *function, int code, const char *message, guint32 count);
  // `state` in GVariant text form, e.g. "{'status': <2>}".
  void set_light_state (const char *light_id, const char *state);
  GVariant *light_state (const char *light_id);  // a{sv}, owned by the caller
  gint32 state_int (const char *light_id, const char *key);
  bool state_flag (const char *light_id, const char *key);

  std::unique_ptr<ilm_test::PrivateBus> bus_;
  std::unique_ptr<ilm_test::StandIn> daemon_;
  std::string dir_;
};

}  // namespace lightcontrol_test
