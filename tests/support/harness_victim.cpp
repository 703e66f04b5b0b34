/* ilm-harness-victim: starts a private bus and a stand-in the way a test
 * does, prints "bus <pid>" and "standin <pid>", then waits to be killed. The
 * harness test kills it with SIGKILL and checks that both children die too.
 *
 *   ilm-harness-victim PATH-OF-ilm-name-holder
 */
#include <stdio.h>
#include <unistd.h>

#include "private_bus.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-OF-ilm-name-holder\n", argv[0]);
    return 2;
  }
  // A built program, to be run as the test's own are (under the emulator of a cross build).
  ilm_test::register_built_program("ilm-name-holder", argv[1]);
  ilm_test::PrivateBus bus;
  if (!bus.started()) {
    fprintf(stderr, "%s\n", bus.started().message());
    return 1;
  }
  ilm_test::StandIn holder(argv[1], {}, "com.vorq.test.Victim");
  holder.set_args({"com.vorq.test.Victim"});
  auto started = holder.start();
  if (!started) {
    fprintf(stderr, "%s\n", started.message());
    return 1;
  }
  printf("bus %d\nstandin %d\n", int(bus.pid()), int(holder.pid()));
  fflush(stdout);
  for (;;) pause();
}
