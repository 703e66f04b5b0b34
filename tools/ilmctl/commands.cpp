/* The ilmctl commands, one per operation, each a request filled from the
 * arguments and the answer's fields read back. */
#include "commands.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ilmctl {

namespace {

// Turns a command name and its text arguments into one call on the light service, and the response
// into an Object ready for printing. The caller looks a command up with find_command, has its
// texts checked by parse_arguments, and then calls the run function of that table entry. The run
// functions index the arguments without checking, so they rely on parse_arguments having
// succeeded. Each one fills a request, calls a proxy of the Client and returns gSOAP's result,
// which tells the caller whether the answer counts. The table is constant, and nothing here is
// kept from one call to the next.
constexpr Argument kLight { "LIGHT", ArgKind::Light };
constexpr Argument kEnabled { "on|off", ArgKind::Boolean };

// Builds one field, ValidRanges, holding a Min/Max record per range. Ranges 0 to 50 and 60 to 100
// become a list of two records, which the text output shows as "ValidRanges 1:" and "ValidRanges
// 2:".
Object
ranges_of (const struct ilm__ValidRangeList *list)
{
  std::vector<Object> ranges;
  // A null list ends the loop before Count is read, so a response without one gives an empty list,
  // printed as (none) or [].
  for (int i = 0; list && i < list->Count; i++)
    ranges.push_back ({ { "Min", Value::of_number (list->Ranges[i].Min) },
                        { "Max", Value::of_number (list->Ranges[i].Max) } });
  return { { "ValidRanges", Value::of_list (std::move (ranges)) } };
}

// Copies each light of the response into its own record, in the order received. The texts are
// copied into the Values, so the result does not point into the response. Flags and modes are kept
// as plain numbers, not as true or false.
Object
lights_of (const struct ilm__LightList *list)
{
  std::vector<Object> lights;
  for (int i = 0; list && i < list->Count; i++) {
    const struct ilm__LightInfo &light = list->Lights[i];
    lights.push_back ({
        { "LightID", Value::of_text (light.LightID) },
        { "LightType", Value::of_text (light.LightType) },
        { "Enabled", Value::of_number (light.Enabled) },
        { "SynchronizeDayNightMode", Value::of_number (light.SynchronizeDayNightMode) },
        { "Status", Value::of_number (light.Status) },
        { "AutomaticIntensityMode", Value::of_number (light.AutomaticIntensityMode) },
        { "AutomaticAngleOfIlluminationMode", Value::of_number (light.AutomaticAngleOfIlluminationMode) },
        { "Code", Value::of_number (light.Code) },
        { "Message", Value::of_text (light.Message) },
    });
  }
  return { { "Lights", Value::of_list (std::move (lights)) } };
}

Object
capabilities_of (const struct ilm__Capabilities *c)
{
  // The field stays in the answer even without capabilities: a null text prints as (none), or null
  // in JSON. An empty Object would instead print as OK.
  if (!c)
    return { { "Capabilities", Value::of_text (nullptr) } };
  return { { "Capabilities",
             Value::of_record ({
                 { "AutomaticIntensitySupport", Value::of_number (c->AutomaticIntensitySupport) },
                 { "ManualIntensitySupport", Value::of_number (c->ManualIntensitySupport) },
                 { "IndividualIntensitySupport", Value::of_number (c->IndividualIntensitySupport) },
                 { "CurrentIntensitySupport", Value::of_number (c->CurrentIntensitySupport) },
                 { "ManualAngleOfIlluminationSupport", Value::of_number (c->ManualAngleOfIlluminationSupport) },
                 { "AutomaticAngleOfIlluminationSupport",
                   Value::of_number (c->AutomaticAngleOfIlluminationSupport) },
                 { "SynchronizeDayNightSupport", Value::of_number (c->SynchronizeDayNightSupport) },
             }) } };
}

enum xsd__boolean
boolean_of (bool flag)
{
  return flag ? true_ : false_;
}

// Commands that send only the light ID and get an empty answer.
#define LIGHT_ONLY_COMMAND(proxy, operation)                                           \
  [] (Client &c, const Arguments &a, Object &) {                                       \
    struct _ilm__##operation request;                                                  \
    struct _ilm__##operation##Response response;                                       \
    request.LightID = c.copy (a.light ());                                             \
    return c.proxy ().operation (c.endpoint (), nullptr, &request, &response);         \
  }

// Commands that send the light ID and get one number back.
#define LIGHT_TO_NUMBER_COMMAND(proxy, operation, field)                               \
  [] (Client &c, const Arguments &a, Object &answer) {                                 \
    struct _ilm__##operation request;                                                  \
    struct _ilm__##operation##Response response;                                       \
    request.LightID = c.copy (a.light ());                                             \
    int result = c.proxy ().operation (c.endpoint (), nullptr, &request, &response);   \
    answer = { { #field, Value::of_number (response.field) } };                        \
    return result;                                                                     \
  }

// Commands that send the light ID and one value, and get an empty answer.
#define LIGHT_AND_VALUE_COMMAND(proxy, operation, field, convert)                     \
  [] (Client &c, const Arguments &a, Object &) {                                       \
    struct _ilm__##operation request;                                                  \
    struct _ilm__##operation##Response response;                                       \
    request.LightID = c.copy (a.light ());                                             \
    request.field = convert (a.integer (1));                                           \
    return c.proxy ().operation (c.endpoint (), nullptr, &request, &response);         \
  }

// The identity, needed because LIGHT_AND_VALUE_COMMAND passes its value through a convert
// function; this is the one for integer fields.
int
as_int (int value)
{
  return value;
}

// The convert function for on|off arguments. parse_flag has already reduced the word to 1 or 0, so
// "yes" arrives here as 1 and is sent as true_.
enum xsd__boolean
as_boolean (int value)
{
  return boolean_of (value != 0);
}

// One entry per operation, in the order the usage text lists them. The argument list and the run
// function must agree: a.light () reads text 0, so kLight comes first wherever it is used, and
// integer (1) is the argument after it. The lambdas capture nothing, which is what lets them
// convert to the plain function pointer in Command. To add an argument, change both the list and
// the indexes.
const std::vector<Command> kCommands = {
  { "activate-light", "ActivateLight", { kLight }, LIGHT_ONLY_COMMAND (light, ActivateLight) },
  { "deactivate-light", "DeactivateLight", { kLight }, LIGHT_ONLY_COMMAND (light, DeactivateLight) },
  { "enable-light", "EnableLight", { kLight }, LIGHT_ONLY_COMMAND (light, EnableLight) },
  { "disable-light", "DisableLight", { kLight }, LIGHT_ONLY_COMMAND (light, DisableLight) },
  { "get-light-status", "GetLightStatus", { kLight },
    LIGHT_TO_NUMBER_COMMAND (light, GetLightStatus, Status) },
  { "get-number-of-leds", "GetNumberOfLeds", { kLight },
    LIGHT_TO_NUMBER_COMMAND (light, GetNumberOfLeds, NumberOfLeds) },
  { "get-light-information", "GetLightInformation", {},
    [] (Client &c, const Arguments &, Object &answer) {
      struct _ilm__GetLightInformation request;
      struct _ilm__GetLightInformationResponse response;
      int result = c.light ().GetLightInformation (c.endpoint (), nullptr, &request, &response);
      // Filled before the result is looked at; the caller prints the answer only when the result
      // is SOAP_OK. The run functions with an answer share this pattern.
      answer = lights_of (response.LightList);
      return result;
    } },
  { "get-service-capabilities", "GetServiceCapabilities", {},
    [] (Client &c, const Arguments &, Object &answer) {
      struct _ilm__GetServiceCapabilities request;
      struct _ilm__GetServiceCapabilitiesResponse response;
      int result = c.light ().GetServiceCapabilities (c.endpoint (), nullptr, &request, &response);
      answer = capabilities_of (response.Capabilities);
      return result;
    } },

  { "set-individual-intensity", "SetIndividualIntensity",
    { kLight, { "LED", ArgKind::Integer }, { "INTENSITY", ArgKind::Integer } },
    [] (Client &c, const Arguments &a, Object &) {
      struct _ilm__SetIndividualIntensity request;
      struct _ilm__SetIndividualIntensityResponse response;
      request.LightID = c.copy (a.light ());
      // Positions follow the argument list: "led0 3 80" sends LedIndex 3 and Intensity 80. Apart
      // from fitting an int, the numbers are not range-checked on this side.
      request.LedIndex = a.integer (1);
      request.Intensity = a.integer (2);
      return c.intensity ().SetIndividualIntensity (c.endpoint (), nullptr, &request, &response);
    } },
  { "get-individual-intensity", "GetIndividualIntensity", { kLight, { "LED", ArgKind::Integer } },
    [] (Client &c, const Arguments &a, Object &answer) {
      struct _ilm__GetIndividualIntensity request;
      struct _ilm__GetIndividualIntensityResponse response;
      request.LightID = c.copy (a.light ());
      request.LedIndex = a.integer (1);
      int result = c.intensity ().GetIndividualIntensity (c.endpoint (), nullptr, &request, &response);
      answer = { { "Intensity", Value::of_number (response.Intensity) } };
      return result;
    } },
  { "get-valid-intensity", "GetValidIntensity", { kLight },
    [] (Client &c, const Arguments &a, Object &answer) {
      struct _ilm__GetValidIntensity request;
      struct _ilm__GetValidIntensityResponse response;
      request.LightID = c.copy (a.light ());
      int result = c.intensity ().GetValidIntensity (c.endpoint (), nullptr, &request, &response);
      // Shares ranges_of with the angle query, so both answers have the same shape.
      answer = ranges_of (response.ValidRanges);
      return result;
    } },
  { "get-manual-intensity", "GetManualIntensity", { kLight },
    LIGHT_TO_NUMBER_COMMAND (intensity, GetManualIntensity, Intensity) },
  { "set-manual-intensity", "SetManualIntensity", { kLight, { "INTENSITY", ArgKind::Integer } },
    LIGHT_AND_VALUE_COMMAND (intensity, SetManualIntensity, Intensity, as_int) },
  { "set-automatic-intensity-mode", "SetAutomaticIntensityMode", { kLight, kEnabled },
    LIGHT_AND_VALUE_COMMAND (intensity, SetAutomaticIntensityMode, Enabled, as_boolean) },
  { "get-current-intensity", "GetCurrentIntensity", { kLight },
    LIGHT_TO_NUMBER_COMMAND (intensity, GetCurrentIntensity, Intensity) },

  { "get-valid-angle-of-illumination", "GetValidAngleOfIllumination", { kLight },
    [] (Client &c, const Arguments &a, Object &answer) {
      struct _ilm__GetValidAngleOfIllumination request;
      struct _ilm__GetValidAngleOfIlluminationResponse response;
      request.LightID = c.copy (a.light ());
      int result = c.angle ().GetValidAngleOfIllumination (c.endpoint (), nullptr, &request, &response);
      answer = ranges_of (response.ValidRanges);
      return result;
    } },
  { "set-automatic-angle-of-illumination-mode", "SetAutomaticAngleOfIlluminationMode",
    { kLight, kEnabled },
    LIGHT_AND_VALUE_COMMAND (angle, SetAutomaticAngleOfIlluminationMode, Enabled, as_boolean) },
  { "get-current-angle-of-illumination", "GetCurrentAngleOfIllumination", { kLight },
    LIGHT_TO_NUMBER_COMMAND (angle, GetCurrentAngleOfIllumination, Angle) },
  { "set-manual-angle-of-illumination", "SetManualAngleOfIllumination",
    { kLight, { "ANGLE", ArgKind::Integer } },
    LIGHT_AND_VALUE_COMMAND (angle, SetManualAngleOfIllumination, Angle, as_int) },
  { "get-manual-angle-of-illumination", "GetManualAngleOfIllumination", { kLight },
    LIGHT_TO_NUMBER_COMMAND (angle, GetManualAngleOfIllumination, Angle) },

  { "set-light-synchronize-day-night-mode", "SetLightSynchronizeDayNightMode", { kLight, kEnabled },
    LIGHT_AND_VALUE_COMMAND (day_night, SetLightSynchronizeDayNightMode, Enabled, as_boolean) },
  { "get-light-synchronize-day-night-mode", "GetLightSynchronizeDayNightMode", { kLight },
    [] (Client &c, const Arguments &a, Object &answer) {
      struct _ilm__GetLightSynchronizeDayNightMode request;
      struct _ilm__GetLightSynchronizeDayNightModeResponse response;
      request.LightID = c.copy (a.light ());
      int result = c.day_night ().GetLightSynchronizeDayNightMode (c.endpoint (), nullptr, &request,
                                                                   &response);
      // Written out instead of using LIGHT_TO_NUMBER_COMMAND because the answer is a boolean
      // Value, which prints as true or false where the macro would print a number.
      answer = { { "Enabled", Value::of_boolean (response.Enabled == true_) } };
      return result;
    } },
};

#undef LIGHT_ONLY_COMMAND
#undef LIGHT_TO_NUMBER_COMMAND
#undef LIGHT_AND_VALUE_COMMAND

// Accepts the on and off words in either case, so "ON" and "Yes" both give 1. The comma
// expressions store the value and then return true; for an unknown word value is left untouched.
bool
parse_flag (const std::string &text, long long &value)
{
  static const char *on[] = { "on", "true", "1", "yes" };
  static const char *off[] = { "off", "false", "0", "no" };
  for (const char *word : on)
    if (strcasecmp (text.c_str (), word) == 0)
      return value = 1, true;
  for (const char *word : off)
    if (strcasecmp (text.c_str (), word) == 0)
      return value = 0, true;
  return false;
}

// Reads a whole decimal number that fits an int. Leading blanks and a sign are accepted, as
// strtoll takes them, and "010" is 10 because the base is fixed. On failure value is left
// untouched.
bool
parse_int32 (const std::string &text, long long &value)
{
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  long long number = strtoll (text.c_str (), &end, 10);
  // Refuses, in turn, overflow of long long, text without digits (such as an empty one), trailing
  // characters as in "12x", and values outside int. So 2147483647 passes and 2147483648 does not,
  // and the cast in Arguments::integer loses nothing.
  if (errno || end == text.c_str () || *end || number < INT_MIN || number > INT_MAX)
    return false;
  value = number;
  return true;
}

}  // namespace

const std::vector<Command> &
commands ()
{
  return kCommands;
}

// Compares exactly, case included, with both names, so "activate-light" and "ActivateLight" find
// the same entry. The pointer leads into the constant table and must not be freed; null means no
// such command.
const Command *
find_command (const std::string &name)
{
  for (const Command &command : kCommands)
    if (name == command.name || name == command.operation)
      return &command;
  return nullptr;
}

// Stops at the first bad argument, so error describes one problem. By then arguments may be partly
// filled and should be used only after a true return.
bool
parse_arguments (const Command &command, const std::vector<std::string> &texts,
                 Arguments &arguments, std::string &error)
{
  // The count must match exactly, since there are no optional arguments. This also makes the
  // indexing below valid, and that in the run functions.
  if (texts.size () != command.arguments.size ()) {
    error = std::string (command.name) + " takes " + std::to_string (command.arguments.size ()) +
            " argument(s), " + std::to_string (texts.size ()) + " given";
    return false;
  }
  arguments.texts = texts;
  // Zeros first, so that numbers has an entry for each text. Light IDs are not converted and keep
  // their 0, which keeps the indexes of texts and numbers the same.
  arguments.numbers.assign (texts.size (), 0);
  for (size_t i = 0; i < texts.size (); i++) {
    const Argument &argument = command.arguments[i];
    // Stays true for a light ID, which is passed on unchecked, even when empty; whether such a
    // light exists is for the service to say.
    bool ok = true;
    if (argument.kind == ArgKind::Integer)
      ok = parse_int32 (texts[i], arguments.numbers[i]);
    else if (argument.kind == ArgKind::Boolean)
      ok = parse_flag (texts[i], arguments.numbers[i]);
    if (!ok) {
      error = std::string (argument.name) + " of " + command.name + " must be " +
              (argument.kind == ArgKind::Integer ? "a whole number" : "on or off") + ", not \"" +
              texts[i] + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace ilmctl
