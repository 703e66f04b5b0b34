/* Sixteen threads make their first IR-cut call at the same moment, while the
 * probe's reply is held back: exactly one probe reaches the image-control
 * service, every thread sees the backend and table that probe decided, and
 * the filter changes they make use them. Also built under ThreadSanitizer. */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "daynight_fixture.h"

namespace daynight_test {
namespace {

constexpr int kThreads = 16;

struct RaceCase {
  const char *name;
  bool probe_answered;  /* false: the probe's Get fails, selecting the PTZ coordinator */
};

void
PrintTo (const RaceCase &c, std::ostream *os)
{
  *os << c.name;
}

/* Holds every thread until all are ready, then lets them go at once. */
class StartLine {
 public:
  void wait_for_start ()
  {
    std::unique_lock<std::mutex> lock (mutex_);
    if (++waiting_ == kThreads)
      go_.notify_all ();
    else
      go_.wait (lock, [this] { return waiting_ == kThreads; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable go_;
  int waiting_ = 0;
};

struct ThreadResult {
  int backend = -2;
  int mode = -2;
  bool filter_failed = false;
};

class ProbeRace : public DayNightBusTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P (ProbeRace, ExactlyOneProbeAndEveryoneSeesItsChoice)
{
  const RaceCase &c = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  /* Long enough for all threads to be waiting on the probe in flight. */
  ASSERT_TRUE (control ().delay_reply (ilm_test::kImageControl, "Get", "DayNightEnabled", 300));
  if (!c.probe_answered) {
    ASSERT_TRUE (control ().fail_method (ilm_test::kImageControl, "Get", "DayNightEnabled",
                                         "com.vorq.Error.Busy", "not now"));
  }
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "no");
  fake::set_param ("root.PTZ.Various.V1.IrCutFilter", "off");

  StartLine start;
  std::vector<ThreadResult> results (kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back ([&start, &results, i] {
      start.wait_for_start ();
      ThreadResult &r = results[i];
      /* Every entry point that may probe first, in turn. */
      switch (i % 4) {
      case 0: r.backend = get_ir_cut_backend (); break;
      case 1: r.mode = get_ir_cut_mode (); break;
      case 2: {
        GError *error = nullptr;
        set_ir_cut_filter_state (IR_CUT_OFF, &error);
        r.filter_failed = error != nullptr;
        if (error)
          g_error_free (error);
        break;
      }
      default: probe_ir_cut_backend (); break;
      }
      if (r.backend == -2)
        r.backend = get_ir_cut_backend ();
    });
  }
  for (std::thread &t : threads)
    t.join ();

  const int expected_backend =
      c.probe_answered ? IR_CUT_BACKEND_IMAGE_CONTROL : IR_CUT_BACKEND_PTZ_COORDINATOR;
  for (int i = 0; i < kThreads; i++) {
    SCOPED_TRACE ("thread " + std::to_string (i));
    EXPECT_EQ (results[i].backend, expected_backend);
    if (i % 4 == 1) {
      EXPECT_EQ (results[i].mode, IR_CUT_OFF) << "read with the other backend's word for off";
    }
    EXPECT_FALSE (results[i].filter_failed);
  }

  int probes = 0, filter_changes = 0;
  const std::string expected_change =
      c.probe_answered ? image_control_set (0) : ptz_image (2);
  for (const std::string &line : timeline ()) {
    if (line == probe_get ())
      probes++;
    else if (line == expected_change)
      filter_changes++;
    else if (line.rfind ("dbus ", 0) == 0)
      ADD_FAILURE () << "unexpected exchange: " << line;
  }
  EXPECT_EQ (probes, 1);
  EXPECT_EQ (filter_changes, kThreads / 4);
}

INSTANTIATE_TEST_SUITE_P (Backends, ProbeRace,
                          ::testing::Values (RaceCase { "ImageControlAnswers", true },
                                             RaceCase { "ImageControlFails", false }),
                          [] (const ::testing::TestParamInfo<RaceCase> &info) {
                            return std::string (info.param.name);
                          });

}  // namespace
}  // namespace daynight_test
