/* Switching a light on and off for the day/night operations: each wrapper
 * makes one light-control call and, when it fails, raises the fault for its
 * error (report_light_error) and frees it. True on success. */
#pragma once

struct soap;

/* lc_activate_light (light_id, 1) */
bool try_activate_light (const char *light_id, struct soap *soap);
/* lc_set_manual_on (light_id, 1) */
bool try_set_manual_on (const char *light_id, struct soap *soap);
/* lc_activate_light (light_id, 0) */
bool try_deactivate_light (const char *light_id, struct soap *soap);
