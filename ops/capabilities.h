/* What the lights support, probed on light "led0". */
#pragma once

#include "platform/soap_records.h"

/* Sets every flag of `capabilities` from one probe each. Never fails. */
void fill_capabilities (LightCapabilities *capabilities);
