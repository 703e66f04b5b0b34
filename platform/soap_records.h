/* The generated records of the light service, under the names the module
 * uses for them. */
#pragma once

#include "soapH.h"

using LightCapabilities = struct ilm__Capabilities;
using ValidRangeList = struct ilm__ValidRangeList;
using ValidRange = struct ilm__ValidRange;
using light_list = struct ilm__LightList;
using led_info = struct ilm__LightInfo;
