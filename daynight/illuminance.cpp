/* Whether the scene is above the illuminance level: com.vorq.ImageControl's
 * com.vorq.ImageControlStream "IsAboveIlluminanceLevel", an int32, read with
 * org.freedesktop.DBus.Properties Get. */
#include "daynight/exchange.h"
#include "daynight/ir_cut.h"

void
get_above_illuminance_level (gint32 *above, GError **error)
{
  GVariant *reply = exchange_once (
      &image_control_endpoint, "Get",
      g_variant_new ("(ss)", "com.vorq.ImageControlStream", "IsAboveIlluminanceLevel"),
      EXCHANGE_LOG_FAILED_CALL, error);
  if (!reply)
    return;
  /* A peer that answers with another type has not told us the level: that is
   * a failure for the caller, never a value made up here. */
  if (!g_variant_is_of_type (reply, G_VARIANT_TYPE ("(v)"))) {
    fail_wrong_reply_type ("the reply to Get of IsAboveIlluminanceLevel", reply, "(v)", error);
    g_variant_unref (reply);
    return;
  }
  GVariant *boxed = g_variant_get_child_value (reply, 0);
  GVariant *value = g_variant_get_child_value (boxed, 0);
  if (g_variant_is_of_type (value, G_VARIANT_TYPE_INT32))
    *above = g_variant_get_int32 (value);
  else
    fail_wrong_reply_type ("IsAboveIlluminanceLevel", value, "i", error);
  g_variant_unref (value);
  g_variant_unref (boxed);
  g_variant_unref (reply);
}
