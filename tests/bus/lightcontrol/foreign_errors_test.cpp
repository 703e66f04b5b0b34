/* The client library's error names stay its own: a camera service that
 * answers with a D-Bus error named like a light-control error reaches other
 * code of the same process as a plain remote error, after the library has
 * been used as well.
 *
 * The module is linked here with the in-process fake of the host and of the
 * light-control client; the real client library is loaded beside it with
 * dlopen and driven against lightcontrold, as it is in the camera's web
 * service process. */
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "camera_control.h"
#include "fake_platform.h"
#include "lightcontrol_fixture.h"
#include "ops/handlers.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

const char *const kLightControlErrorNames[] = {
  "com.vorq.LightControl.Error.InvalidLightId",
  "com.vorq.LightControl.Error.InvalidIntensity",
  "com.vorq.LightControl.Error.InvalidAngle",
  "com.vorq.LightControl.Error.LightUnavailable",
  "com.vorq.LightControl.Error.NotSupported",
  "com.vorq.LightControl.Error.NoCard",
  "com.vorq.LightControl.Error.Failed",
};

using GetEnabled = gboolean (*) (const gchar *, gboolean *, GError **);

class ForeignErrorsTest : public LightControlTest {
 protected:
  void SetUp () override
  {
    LightControlTest::SetUp ();
    ASSERT_TRUE (start_daemon ());
    camera_ = std::make_unique<ilm_test::StandIn> (ilm_test::program_path ("camera-services"),
                                                   std::vector<std::string>{},
                                                   ilm_test::kCameraStandInName);
    ASSERT_TRUE (camera_->start ());
    camera_control_ = std::make_unique<ilm_test::CameraControl> ();
    fake::reset ();
    const std::string path = ilm_test::program_path ("lightcontrol_client");
    library_ = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (nullptr, library_) << dlerror ();
    get_enabled_ = reinterpret_cast<GetEnabled> (dlsym (library_, "lc_get_enabled"));
    ASSERT_NE (nullptr, get_enabled_) << dlerror ();
  }

  void TearDown () override
  {
    camera_control_.reset ();
    camera_.reset ();
    fake::reset ();
    LightControlTest::TearDown ();
  }

  /* A good call and a refused one through the real library, which must keep
   * handing the daemon's own errors over in its domain and without GIO's
   * prefix. */
  void use_client_library ()
  {
    GError *error = nullptr;
    gboolean enabled = FALSE;
    EXPECT_TRUE (get_enabled_ ("led0", &enabled, &error));
    EXPECT_EQ (nullptr, error);
    EXPECT_FALSE (get_enabled_ ("led9", &enabled, &error));
    EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID));
    if (error) {
      EXPECT_EQ (nullptr, strstr (error->message, "GDBus.Error")) << error->message;
    }
    g_clear_error (&error);
  }

  std::unique_ptr<ilm_test::StandIn> camera_;
  std::unique_ptr<ilm_test::CameraControl> camera_control_;
  /* Never closed: the library keeps its bus connection for the life of the
   * process, as in the web service. */
  void *library_ = nullptr;
  GetEnabled get_enabled_ = nullptr;
};

struct CameraCall {
  const char *what;
  const char *service, *method, *property;  /* the stand-in's failure rule */
  const char *path, *interface, *member;
  const char *params;                       /* GVariant text */
};

const CameraCall kCameraCalls[] = {
  { "zoom read", ilm_test::kOptics, "GetZoomValue", "", "/com/vorq/Optics/Zoom",
    "com.vorq.Optics.Motorized", "GetZoomValue", "()" },
  { "illuminance read", ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel",
    "/com/vorq/ImageControl/0/0", "org.freedesktop.DBus.Properties", "Get",
    "('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel')" },
};

TEST_F (ForeignErrorsTest, ACameraErrorWithALightControlNameStaysARemoteError)
{
  use_client_library ();
  for (const CameraCall &call : kCameraCalls) {
    for (const char *name : kLightControlErrorNames) {
      SCOPED_TRACE (std::string (call.what) + " failed with " + name);
      ASSERT_TRUE (camera_control_->fail_method (call.service, call.method, call.property, name,
                                                 "camera says no", 1));
      g_autoptr (GError) error = nullptr;
      g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
          bus_->connection (), call.service, call.path, call.interface, call.member,
          g_variant_new_parsed (call.params), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
          &error);
      ASSERT_EQ (nullptr, reply);
      ASSERT_NE (nullptr, error);
      EXPECT_NE (LIGHT_CONTROL_ERROR, error->domain)
          << "code " << error->code << ": " << error->message;
      EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR))
          << g_quark_to_string (error->domain) << " code " << error->code;
      g_autofree char *remote_name = g_dbus_error_get_remote_error (error);
      EXPECT_STREQ (name, remote_name);
    }
  }
}

/* ActivateLight (mode "auto") with its IR-cut filter change failed by the
 * camera with `name`: whatever GIO makes of the name, the answer is the
 * unknown fault. */
void
expect_activate_light_unknown_fault (ilm_test::CameraControl &camera, const char *name)
{
  SCOPED_TRACE (name);
  fake::reset ();
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "auto");
  fake::set_default ("lc_get_enabled", fake::value (1));
  ASSERT_TRUE (camera.fail_method (ilm_test::kImageControl, "Set", "IrCutFilterState", name,
                                   "filter stuck"));
  fake::Context soap;
  struct _ilm__ActivateLight request = {};
  struct _ilm__ActivateLightResponse response = {};
  char light_id[] = "led0";
  request.LightID = light_id;

  EXPECT_EQ (SOAP_FAULT, __ilm1__ActivateLight (soap, &request, &response));

  EXPECT_EQ ("An unknown fault has occurred", soap.fault_text ());
  EXPECT_EQ (0, fake::errors_outstanding ());
  EXPECT_TRUE (fake::violations ().empty ());
}

/* The light-control names as a camera service may send them, unregistered:
 * plain remote errors. And GIO's own encoding of a light-control error,
 * which it decodes into that domain and code from any peer. */
TEST_F (ForeignErrorsTest, ACameraErrorOfAnyNameIsAnUnknownFault)
{
  use_client_library ();
  for (const char *name : kLightControlErrorNames)
    expect_activate_light_unknown_fault (*camera_control_, name);
  for (int code = 1; code <= 7; code++) {
    const std::string encoded =
        "org.gtk.GDBus.UnmappedGError.Quark._light_2dcontrol_2derror_2dquark.Code" + std::to_string (code);
    expect_activate_light_unknown_fault (*camera_control_, encoded.c_str ());
  }
}

/* A platform library may register the light-control names with GIO for the
 * whole process: a camera service's error of such a name then arrives in
 * the light-control domain, and still is no light-control fault. */
TEST_F (ForeignErrorsTest, ACameraErrorOfARegisteredLightControlNameIsAnUnknownFault)
{
  static const GDBusErrorEntry light_control_errors[] = {
    { 1, "com.vorq.LightControl.Error.InvalidLightId" },
    { 2, "com.vorq.LightControl.Error.InvalidIntensity" },
    { 3, "com.vorq.LightControl.Error.InvalidAngle" },
    { 4, "com.vorq.LightControl.Error.LightUnavailable" },
    { 5, "com.vorq.LightControl.Error.NotSupported" },
    { 6, "com.vorq.LightControl.Error.NoCard" },
    { 7, "com.vorq.LightControl.Error.Failed" },
  };
  static gsize light_control_domain = 0;
  g_dbus_error_register_error_domain ("light-control-error-quark", &light_control_domain,
                                      light_control_errors, G_N_ELEMENTS (light_control_errors));
  use_client_library ();
  for (const GDBusErrorEntry &entry : light_control_errors)
    expect_activate_light_unknown_fault (*camera_control_, entry.dbus_error_name);
}

/* Another part of the process may give the same names to an error domain of
 * its own: the daemon's replies to the library keep their light-control
 * codes all the same. */
TEST_F (ForeignErrorsTest, ANameRegisteredElsewhereLeavesTheLibrarysCodesAlone)
{
  static const GDBusErrorEntry camera_errors[] = {
    { 101, "com.vorq.LightControl.Error.InvalidLightId" },
  };
  static gsize camera_domain = 0;
  g_dbus_error_register_error_domain ("ilm-test-camera-error-quark", &camera_domain, camera_errors,
                                      G_N_ELEMENTS (camera_errors));
  use_client_library ();
}

}  // namespace
}  // namespace lightcontrol_test
