// A program built only against an installed dev component: the three
// platform headers compile, and both client libraries link and load.
#include <cstdio>

#include <platform/light_control.h>
#include <platform/param_client.h>
#include <platform/wsd_host.h>

int main ()
{
  cli_options options = { 99, 99 };
  cli_resetOptions (&options);
  wsd_service_description description = {};
  std::printf ("%s timeout_ms=%d flags=%d enabled=%d\n",
               g_quark_to_string (LIGHT_CONTROL_ERROR), options.timeout_ms, options.flags,
               description.enabled);
  return 0;
}
