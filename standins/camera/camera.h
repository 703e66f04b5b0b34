/* The state of the camera services stand-in, shared by its services and its
 * control interface. Everything but the call record is used from the main
 * thread only. */
#pragma once

#include <gio/gio.h>
#include <stdint.h>

#include <string>

#include "call_record.h"
#include "call_rules.h"

#define IMAGE_CONTROL_SERVICE "com.vorq.ImageControl"
#define PTZ_COORDINATOR_SERVICE "com.vorq.PTZ.Coordinator"
#define OPTICS_SERVICE "com.vorq.Optics"
#define STANDIN_CONTROL_SERVICE "com.vorq.CameraStandIn"
#define STANDIN_CONTROL_PATH "/com/vorq/CameraStandIn"

class ServiceBus;

struct Camera {
  int32_t illuminance = 1;
  // Inside the default lights' angle range (led0: 10 to 60) and off their
  // manual angle (30): switching the automatic angle on moves the beam.
  double zoom = 20.0;
  std::string zoom_reply_type = "(d)";
  bool day_night_enabled = true;
  int32_t image_control_ir_cut = 1;  // IrCutFilterState
  int32_t ptz_ir_cut = -1;           // fourth integer of the last Image call
  bool verbose = false;

  CallRules rules;
  CallRecord record;
  ServiceBus *image_control = nullptr;  // null when left off the bus
  ServiceBus *ptz_coordinator = nullptr;
  ServiceBus *optics = nullptr;
};

// Logs "camera-services: <what> IR-cut filter state <old> -> <new>" on
// stderr when a backend's state changes.
void note_ir_cut_change(const char *backend, int32_t old_state, int32_t new_state);
