/* Fuzzes GetLightInformation end to end: the fake light-control client hands
 * the input (up to its first NUL) out as the inventory text. Every request
 * must end in a well-formed list or in a logged failure without a fault, the
 * inventory text must be freed and every record must hold what a light
 * record can hold. */
#include <stdint.h>
#include <string.h>

#include <string>

#include "fake_platform.h"
#include "fuzz_check.h"
#include "ops/handlers.h"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string text (reinterpret_cast<const char *> (data), strnlen (reinterpret_cast<const char *> (data), size));
  fake::reset ();
  fake::script ("lc_get_all_leds", fake::inventory (text.c_str ()));
  int result;
  static struct ilm__LightList untouched;
  struct _ilm__GetLightInformationResponse response;
  response.LightList = &untouched;
  {
    fake::Context soap;
    struct _ilm__GetLightInformation request;
    result = __ilm1__GetLightInformation (soap, &request, &response);

    FUZZ_CHECK (soap.get ()->fault == nullptr, "a fault was raised");
    FUZZ_CHECK (result == SOAP_OK || result == SOAP_FAULT, "result %d", result);
    if (result == SOAP_FAULT) {
      FUZZ_CHECK (response.LightList == &untouched, "response written on failure");
      FUZZ_CHECK (!fake::logs ().empty (), "failure without a log line");
    } else {
      const struct ilm__LightList *list = response.LightList;
      FUZZ_CHECK (list && list != &untouched, "no list on success");
      FUZZ_CHECK (list->Count >= 0 && list->Count <= 100, "Count %d", list->Count);
      FUZZ_CHECK ((list->Count == 0) == (list->Lights == nullptr), "Count %d with Lights %p", list->Count,
                  static_cast<const void *> (list->Lights));
      for (int i = 0; i < list->Count; i++) {
        const struct ilm__LightInfo &light = list->Lights[i];
        FUZZ_CHECK (light.LightID && strncmp (light.LightID, "led", 3) == 0, "record %d LightID", i);
        FUZZ_CHECK (light.LightType && strlen (light.LightType) <= 63, "record %d LightType", i);
        FUZZ_CHECK (light.Message && strcmp (light.Message, "Nothing") == 0, "record %d Message", i);
        FUZZ_CHECK (light.Code == 0, "record %d Code", i);
        for (int flag : { light.Enabled, light.SynchronizeDayNightMode, light.Status, light.AutomaticIntensityMode,
                          light.AutomaticAngleOfIlluminationMode })
          FUZZ_CHECK (flag == 0 || flag == 1, "record %d flag %d", i, flag);
      }
      FUZZ_CHECK (fake::logs ().empty (), "success with a log line");
    }
  }
  FUZZ_CHECK (fake::client_allocations_outstanding () == 0, "the inventory text was not freed");
  FUZZ_CHECK (fake::errors_outstanding () == 0, "an error was not freed");
  FUZZ_CHECK (fake::violations ().empty (), "light-control call misused");
  return 0;
}
