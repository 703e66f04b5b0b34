/* One row of a day/night handler table: the backend, the IR-cut parameter,
 * the light-control replies and the camera's behaviour going in; the result,
 * the fault and the whole merged timeline coming out. */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "daynight_fixture.h"
#include "ops/handlers.h"

namespace daynight_test {

struct HandlerCase {
  std::string name;
  Backend backend;
  const char *mode_text;  /* the backend's IR-cut parameter; nullptr: absent */
  std::vector<std::pair<const char *, fake::Reply>> replies;  /* scripted light-control replies */
  std::function<void (ilm_test::CameraControl &)> camera;     /* illuminance, failures */
  int result;
  const char *fault;  /* "" when no fault is raised */
  Lines expected;
};

inline void
PrintTo (const HandlerCase &c, std::ostream *os)
{
  *os << c.name;
}

inline std::string
handler_case_name (const ::testing::TestParamInfo<HandlerCase> &info)
{
  return info.param.name;
}

/* The access check and the mode read every one of these handlers starts
 * with. */
inline Lines
start_of (const char *operation, Backend backend)
{
  return join ({ { access (operation) }, mode_read (backend) });
}

class HandlerTable : public DayNightBusTest, public ::testing::WithParamInterface<HandlerCase> {
 protected:
  /* Sets the row up, runs `handler` once and checks everything it did. */
  void run_row (const std::function<int (struct soap *)> &handler)
  {
    const HandlerCase &c = GetParam ();
    ASSERT_NO_FATAL_FAILURE (start_with_backend (c.backend));
    if (c.mode_text)
      fake::set_param (ir_cut_parameter (c.backend).c_str (), c.mode_text);
    for (const auto &reply : c.replies)
      fake::script (reply.first, reply.second);
    if (c.camera)
      c.camera (control ());

    EXPECT_EQ (handler (soap), c.result);

    EXPECT_EQ (soap.fault_text (), c.fault);
    EXPECT_THAT (timeline (), ::testing::ElementsAreArray (c.expected));
  }
};

/* Camera set-ups for the rows. */
inline std::function<void (ilm_test::CameraControl &)>
illuminance (gint32 level)
{
  return [level] (ilm_test::CameraControl &control) { ASSERT_TRUE (control.set_illuminance (level)); };
}

inline std::function<void (ilm_test::CameraControl &)>
failing (const char *service, const char *method, const char *property, const char *message,
         gint32 level = 1)
{
  return [=] (ilm_test::CameraControl &control) {
    ASSERT_TRUE (control.set_illuminance (level));
    ASSERT_TRUE (control.fail_method (service, method, property, "com.vorq.Error.Busy", message));
  };
}

}  // namespace daynight_test
