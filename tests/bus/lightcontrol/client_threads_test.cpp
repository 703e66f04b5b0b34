/* The client library called from several threads at once, as a web-service
 * host with a thread pool calls it: the first calls race to make the bus
 * connection, then every thread drives a light of its own and must read back
 * exactly what it set. */
#include <atomic>
#include <thread>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 100;

class ClientThreadsTest : public LightControlTest {};

TEST_F (ClientThreadsTest, ConcurrentCallersEachGetTheirOwnAnswers)
{
  std::string config;
  for (int i = 0; i < kThreads; i++)
    config += "[light led" + std::to_string (i) +
              "]\ntype=IR\nleds=2\nsupports=intensity;individual\nintensity_ranges=0..1000\n";
  ASSERT_TRUE (start_daemon (config.c_str ()));

  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back ([&, t] {
      const std::string id = "led" + std::to_string (t);
      waiting--;
      while (waiting > 0)
        std::this_thread::yield ();  // start together: the first calls race to connect
      for (int round = 0; round < kRounds; round++) {
        GError *error = nullptr;
        const gint32 wanted = t * 100 + round % 100;
        gint32 got = -1, led = -1;
        gchar *inventory = nullptr;
        bool ok = lc_set_manual_intensity (id.c_str (), wanted, &error) &&
                  lc_get_intensity (id.c_str (), &got, &error) &&
                  lc_get_individual_led_intensity (id.c_str (), 1, &led, &error) &&
                  lc_get_all_leds (&inventory, &error);
        if (!ok || got != wanted || led != wanted || !g_str_has_prefix (inventory, "LED0018"))
          failures++;
        g_free (inventory);
        g_clear_error (&error);
      }
    });
  }
  for (auto &thread : threads)
    thread.join ();
  EXPECT_EQ (0, failures.load ());
  EXPECT_EQ (size_t (kThreads * kRounds * 4), recorded_calls ().size ()) << "every call arrived once";
}

}  // namespace
}  // namespace lightcontrol_test
