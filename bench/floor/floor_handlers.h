/* The floor's handlers: for each operation the benchmarks send, the access
 * check of the host's access library, then the same light-control client
 * calls and camera D-Bus exchanges the module makes on the camera-up
 * stand-ins' default path (IR-cut mode "auto", image-control backend), and
 * a constant answer. Every other operation is answered with a fault that
 * says the floor does not serve it. */
#pragma once

#include "handler_table.h"

namespace floor_server {

wsd::HandlerTable floor_handlers ();

}  // namespace floor_server
