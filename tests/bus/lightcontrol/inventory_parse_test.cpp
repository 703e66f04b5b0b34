/* The daemon's inventory text read back with the module's own reader,
 * get_tlv_tag, the way GetLightInformation reads it: "LED" into 256 bytes,
 * each light's entry and each of its inner entries into 64 bytes. For one,
 * two and a hundred lights every light must come back with the state the
 * daemon holds, inside the reader's 63-character window. */
#include <cstdio>

#include "lightcontrol_fixture.h"
#include "ops/inventory.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

struct ExpectedLight {
  std::string id, type;
  bool enabled, sync, automatic_intensity, automatic_angle;
  gint32 status;
};

// Lights numbered 0, 3, 6, ... (IDs of one to three digits), types of one to
// eight characters, and flags that differ within each light, so that two
// entries swapped show even with one light.
std::vector<ExpectedLight> make_lights (int count)
{
  const char *types[] = {"A", "IR850", "IR940", "WHITE123"};
  struct Flags {
    bool enabled, sync, automatic_intensity, automatic_angle, switched_on;
  };
  const Flags patterns[] = {{true, false, true, false, true},
                            {false, true, false, true, true},
                            {true, true, false, false, false},
                            {false, false, true, true, false}};
  std::vector<ExpectedLight> lights;
  for (int i = 0; i < count; i++) {
    const Flags &f = patterns[i % 4];
    lights.push_back ({"led" + std::to_string (i * 3), types[i % 4], f.enabled, f.sync,
                       f.automatic_intensity, f.automatic_angle, f.switched_on ? 1 : 0});
  }
  return lights;
}

std::string config_for (const std::vector<ExpectedLight> &lights)
{
  std::string text;
  for (const auto &light : lights)
    text += "[light " + light.id + "]\ntype=" + light.type +
            "\nleds=2\nsupports=intensity;autointensity;angle;autoangle;daynight\n"
            "intensity_ranges=0..100\nangle_ranges=10..60\n";
  return text;
}

std::string flag (bool value)
{
  return value ? "1" : "0";
}

class InventoryParseTest : public LightControlTest, public ::testing::WithParamInterface<int> {};

TEST_P (InventoryParseTest, TheModuleReaderGetsEveryLightBack)
{
  const auto lights = make_lights (GetParam ());
  ASSERT_TRUE (start_daemon (config_for (lights).c_str ()));
  // Put each light into its state through the client, as a user would.
  for (const auto &light : lights) {
    GError *error = nullptr;
    const char *id = light.id.c_str ();
    ASSERT_TRUE (lc_set_enabled (id, light.enabled, &error));
    ASSERT_TRUE (lc_activate_light (id, light.status == 1, &error));
    ASSERT_TRUE (lc_set_sync_day_night (id, light.sync, &error));
    ASSERT_TRUE (lc_set_automatic_intensity (id, light.automatic_intensity, &error));
    ASSERT_TRUE (lc_set_automatic_angle_of_illumination (id, light.automatic_angle, &error));
    ASSERT_EQ (nullptr, error);
  }

  g_autofree gchar *inventory = nullptr;
  GError *error = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
  ASSERT_NE (nullptr, inventory);

  char count[256];
  ASSERT_EQ (TLV_FOUND, get_tlv_tag (inventory, "LED", count, sizeof count));
  EXPECT_EQ (std::to_string (lights.size ()), count);

  for (size_t i = 0; i < lights.size (); i++) {
    const auto &light = lights[i];
    SCOPED_TRACE (light.id);
    char tag[8], text[64], value[64];
    snprintf (tag, sizeof tag, "L%2.2i", int (i));
    ASSERT_EQ (TLV_FOUND, get_tlv_tag (inventory, tag, text, sizeof text));
    EXPECT_LE (strlen (text), 63u);

    const std::pair<const char *, std::string> inner[] = {
        {"TYP", light.type},
        {"LID", light.id.substr (3)},
        {"EBL", flag (light.enabled)},
        {"DNM", flag (light.sync)},
        {"STT", std::to_string (light.enabled ? light.status : 0)},
        {"AIN", flag (light.automatic_intensity)},
        {"AIL", flag (light.automatic_angle)},
    };
    for (const auto &[inner_tag, expected] : inner) {
      ASSERT_EQ (TLV_FOUND, get_tlv_tag (text, inner_tag, value, sizeof value)) << inner_tag;
      EXPECT_EQ (expected, value) << inner_tag;
    }
  }
  // No light beyond the count.
  char beyond[8], text[64];
  snprintf (beyond, sizeof beyond, "L%2.2i", int (lights.size ()));
  if (lights.size () < 100) {
    EXPECT_EQ (TLV_NOT_FOUND, get_tlv_tag (inventory, beyond, text, sizeof text));
  }
}

INSTANTIATE_TEST_SUITE_P (Lights, InventoryParseTest, ::testing::Values (1, 2, 100),
                          [] (const auto &info) { return std::to_string (info.param) + "Lights"; });

}  // namespace
}  // namespace lightcontrol_test
