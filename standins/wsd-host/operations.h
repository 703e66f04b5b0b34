/* The 22 operations of the light service, by binding: the host looks up
 * each handler __ilm<binding>__<Operation> in the module and serves it
 * through that binding's generated service class.
 *
 *   ILM_OPERATIONS(X) expands X(binding, Operation) once per operation;
 *   ILM_BINDING<n>_OPERATIONS(X) only those of binding n. */
#pragma once

#define ILM_BINDING1_OPERATIONS(X) \
  X (1, ActivateLight)             \
  X (1, DeactivateLight)           \
  X (1, EnableLight)               \
  X (1, DisableLight)              \
  X (1, GetLightStatus)            \
  X (1, GetNumberOfLeds)           \
  X (1, GetLightInformation)       \
  X (1, GetServiceCapabilities)

#define ILM_BINDING2_OPERATIONS(X) \
  X (2, SetIndividualIntensity)    \
  X (2, GetIndividualIntensity)    \
  X (2, GetValidIntensity)         \
  X (2, GetManualIntensity)        \
  X (2, SetManualIntensity)        \
  X (2, SetAutomaticIntensityMode) \
  X (2, GetCurrentIntensity)

#define ILM_BINDING3_OPERATIONS(X)           \
  X (3, GetValidAngleOfIllumination)         \
  X (3, SetAutomaticAngleOfIlluminationMode) \
  X (3, GetCurrentAngleOfIllumination)       \
  X (3, SetManualAngleOfIllumination)        \
  X (3, GetManualAngleOfIllumination)

#define ILM_BINDING4_OPERATIONS(X)       \
  X (4, SetLightSynchronizeDayNightMode) \
  X (4, GetLightSynchronizeDayNightMode)

#define ILM_OPERATIONS(X)     \
  ILM_BINDING1_OPERATIONS (X) \
  ILM_BINDING2_OPERATIONS (X) \
  ILM_BINDING3_OPERATIONS (X) \
  ILM_BINDING4_OPERATIONS (X)

#define ILM_HANDLER_NAME(binding, operation) "__ilm" #binding "__" #operation
