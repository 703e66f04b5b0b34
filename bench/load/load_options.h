/* The command line of ilm_load. */
#pragma once

#include <string>

namespace load {

enum class Operation {
  GetLightStatus,
  GetNumberOfLeds,
  GetLightInformation,
  GetCurrentAngleOfIllumination,
  // Operator's operations with camera exchanges: the IR-cut filter (mode
  // read from the parameter store, filter set on the camera's bus) and the
  // zoom read of the automatic angle.
  ActivateLight,
  DeactivateLight,
  SetAutomaticAngleOfIlluminationMode,  // Enabled true: reads the zoom
  Mixed,                                // the operations of kMixedCycle in turn
};

// What "Mixed" sends, ticket after ticket: every camera exchange and the
// ordinary reads, the light switched on and off alternately.
inline constexpr Operation kMixedCycle[] = {
  Operation::ActivateLight,    Operation::GetLightStatus,
  Operation::SetAutomaticAngleOfIlluminationMode, Operation::GetNumberOfLeds,
  Operation::DeactivateLight,  Operation::GetLightInformation,
  Operation::GetCurrentAngleOfIllumination,       Operation::GetLightStatus,
};

// The operation of the request with this ticket (0, 1, ...).
Operation operation_for_ticket (Operation operation, long ticket);

// Whether the operation takes the light ID of --light.
bool takes_light (Operation operation);

struct LoadOptions {
  std::string endpoint = "http://127.0.0.1:8080/onvif/services";
  std::string credentials_path;
  std::string user;
  Operation operation = Operation::GetNumberOfLeds;
  std::string light = "led0";
  int threads = 1;
  long requests = 1000;       // measured requests, all threads together
  int duration_seconds = 60;  // the run ends at this time even if requests remain
  int warmup = 10;            // unmeasured requests per thread before the run
  bool keep_alive = false;    // one connection per thread instead of one per request
  bool soap12 = false;
  int timeout_seconds = 10;
  int expect_lights = -1;     // GetLightInformation: the list must hold this many
  std::string label;          // names the run in the output
  bool markdown = false;      // one table row instead of the text summary
};

enum class ParseResult { Run, Help, Error };

ParseResult parse_load_options (int argc, char **argv, LoadOptions &options, std::string &error);
void print_load_usage ();

const char *operation_name (Operation operation);

// True when `endpoint` is http:// to a loopback address (127.0.0.0/8, ::1,
// localhost): the generator sends nowhere else.
bool is_loopback_endpoint (const std::string &endpoint);

}  // namespace load
