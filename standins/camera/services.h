/* The three camera services the stand-in plays. */
#pragma once

#include "service_bus.h"

// com.vorq.ImageControl at /com/vorq/ImageControl/0/0: properties
// com.vorq.Configuration.Legacy DayNightEnabled (b) and
// com.vorq.ImageControlStream IsAboveIlluminanceLevel (i, read-only),
// IrCutFilterState (i: 0 filter off, 1 filter on), through
// org.freedesktop.DBus.Properties Get/Set/GetAll.
extern const ServiceSpec kImageControlSpec;
// com.vorq.PTZ.Coordinator at /com/vorq/PTZ/Coordinator/1, method Image
// (siiiii): the fourth integer is the IR-cut state (1 on, 2 off, 3 auto).
extern const ServiceSpec kPtzCoordinatorSpec;
// com.vorq.Optics at /com/vorq/Optics/Zoom, com.vorq.Optics.Motorized
// GetZoomValue () -> (d), or another tuple type set through the control.
extern const ServiceSpec kOpticsSpec;
