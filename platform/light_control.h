/* Client library of the light-control daemon.
 *
 * Every function but lc_get_all_leds takes the light ID first and a GError **
 * last. The caller sets *error to NULL before each call and tests only the
 * error: when it is set the call failed and no output was written. Errors are
 * in the LIGHT_CONTROL_ERROR domain ("light-control-error-quark").
 *
 * Ownership: a range list handed out by lc_get_valid_intensity or
 * lc_get_valid_angle_of_views is a GList whose data are separately allocated
 * blocks of two gint32 (lower bound first); the caller frees it with
 * g_list_free_full (list, g_free). The inventory text of lc_get_all_leds is
 * freed by the caller with g_free.
 */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define LIGHT_CONTROL_ERROR_DOMAIN_NAME "light-control-error-quark"
#define LIGHT_CONTROL_ERROR (light_control_error_quark ())

typedef enum {
  LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID = 1,     /* unknown, missing or malformed light ID */
  LIGHT_CONTROL_ERROR_INVALID_INTENSITY = 2,    /* intensity or LED index out of range */
  LIGHT_CONTROL_ERROR_INVALID_ANGLE = 3,        /* angle of illumination out of range */
  LIGHT_CONTROL_ERROR_LIGHT_UNAVAILABLE = 4,    /* the light exists but cannot be driven now */
  LIGHT_CONTROL_ERROR_NOT_SUPPORTED = 5,        /* the light does not support the function */
  LIGHT_CONTROL_ERROR_NO_CARD = 6,              /* no illuminator card found */
  LIGHT_CONTROL_ERROR_FAILED = 7,               /* any other failure */
} LightControlError;

GQuark light_control_error_quark (void);

/* Flags: 0 or 1. */
gboolean lc_set_enabled (const gchar *light_id, gboolean enabled, GError **error);
gboolean lc_activate_light (const gchar *light_id, gboolean activate, GError **error);
gboolean lc_set_manual_on (const gchar *light_id, gboolean manual_on, GError **error);
gboolean lc_set_sync_day_night (const gchar *light_id, gboolean sync, GError **error);
gboolean lc_set_automatic_intensity (const gchar *light_id, gboolean automatic, GError **error);
gboolean lc_set_automatic_angle_of_illumination (const gchar *light_id, gboolean automatic,
                                                 GError **error);

/* Values. */
gboolean lc_set_intensity (const gchar *light_id, gint32 intensity, GError **error);
gboolean lc_set_manual_intensity (const gchar *light_id, gint32 intensity, GError **error);
gboolean lc_set_manual_angle_of_illumination (const gchar *light_id, gint32 angle, GError **error);
gboolean lc_change_angle_of_illumination (const gchar *light_id, gint32 angle, GError **error);
gboolean lc_set_individual_led_intensity (const gchar *light_id, gint32 led_index, gint32 intensity,
                                          GError **error);

/* Flag readers: nonzero means on. */
gboolean lc_get_enabled (const gchar *light_id, gboolean *enabled, GError **error);
gboolean lc_get_use_day_night (const gchar *light_id, gboolean *use_day_night, GError **error);
gboolean lc_get_sync_day_night (const gchar *light_id, gboolean *sync, GError **error);
gboolean lc_get_automatic_intensity (const gchar *light_id, gboolean *automatic, GError **error);
gboolean lc_get_automatic_angle_of_illumination (const gchar *light_id, gboolean *automatic,
                                                 GError **error);

/* Value readers. */
gboolean lc_get_light_status (const gchar *light_id, gint32 *status, GError **error);
gboolean lc_get_number_of_leds (const gchar *light_id, gint32 *count, GError **error);
gboolean lc_get_intensity (const gchar *light_id, gint32 *intensity, GError **error);
gboolean lc_get_manual_intensity (const gchar *light_id, gint32 *intensity, GError **error);
gboolean lc_get_current_angle_of_illumination (const gchar *light_id, gint32 *angle, GError **error);
gboolean lc_get_manual_angle_of_illumination (const gchar *light_id, gint32 *angle, GError **error);
gboolean lc_get_individual_led_intensity (const gchar *light_id, gint32 led_index, gint32 *intensity,
                                          GError **error);

/* Range lists: see ownership above. */
gboolean lc_get_valid_intensity (const gchar *light_id, GList **ranges, GError **error);
gboolean lc_get_valid_angle_of_views (const gchar *light_id, GList **ranges, GError **error);

/* The inventory of all lights as nested tag-length-value text. Returns FALSE on
 * failure; the text is then not written. */
gboolean lc_get_all_leds (gchar **inventory, GError **error);

G_END_DECLS
