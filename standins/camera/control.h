/* The stand-in's control interface, com.vorq.CameraStandIn.Control at
 * /com/vorq/CameraStandIn (see com.vorq.CameraStandIn.Control.xml). */
#pragma once

#include <gio/gio.h>

struct Camera;

// Exports the control object on the connection; returns the skeleton to
// unexport and drop at the end (g_object_unref), or nullptr with *error set.
GDBusInterfaceSkeleton *export_control(Camera *camera, GDBusConnection *connection,
                                       GError **error);
