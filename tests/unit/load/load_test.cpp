/* Loading the module and registering the service, against the fake host:
 * the constructor's single call, then service_init's calls in order (the
 * registration, the IR-cut backend probe, the releases), the registered
 * values and the capabilities they carry, and a host that fails to
 * serialise or to register. */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../no_system_bus.h"
#include "fake_platform.h"
#include "module/service_namespace.h"
#include "platform/soap_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern struct Namespace namespaces[];  /* the schema's table, in the fake host */

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

/* The probe of the IR-cut backend runs in service_init; it must find no
 * bus rather than the machine's own. Without a bus the proxy factory logs
 * why it made no proxy, which shows where the probe ran. */
NoSystemBus no_system_bus;

/* The module is loaded once per process (its constructor runs once); every
 * test sees what that load did. */
struct LoadedModule {
  void *handle = nullptr;
  std::string error;
  std::vector<std::string> journal;
  std::vector<fake::LogLine> logs;
  wsd_service_init_fn init = nullptr;
};

const LoadedModule &
loaded_module ()
{
  static const LoadedModule loaded = [] {
    LoadedModule m;
    fake::reset ();
    m.handle = dlopen (ILM_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!m.handle)
      m.error = dlerror ();
    m.journal = fake::journal ();
    m.logs = fake::logs ();
    m.init = fake::registered_init ();
    return m;
  }();
  return loaded;
}

/* A copy of the module of its own, loaded with the fake host reset (and,
 * if asked, calling the init function from inside the registration). The
 * backend probe runs once per loaded module, so only a fresh copy shows it;
 * the copy stays loaded (its file unlinked) until the process ends. */
void *
load_fresh_copy (bool init_in_registration, std::string *failure)
{
  std::string path = std::filesystem::temp_directory_path () / "ilm-load-test-XXXXXX.so";
  int fd = mkstemps (path.data (), 3);
  if (fd < 0) {
    *failure = "cannot make a file for a copy of the module: " + path;
    return nullptr;
  }
  close (fd);
  std::error_code copy_error;
  std::filesystem::copy_file (ILM_TEST_MODULE, path, std::filesystem::copy_options::overwrite_existing, copy_error);
  if (copy_error) {
    unlink (path.c_str ());
    *failure = "cannot copy the module to " + path + ": " + copy_error.message ();
    return nullptr;
  }
  fake::reset ();
  fake::call_init_in_registration (init_in_registration);
  void *handle = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
  fake::call_init_in_registration (false);
  unlink (path.c_str ());
  if (!handle) {
    *failure = dlerror ();
    return nullptr;
  }
  if (!fake::registered_init ()) {
    *failure = "the copy of the module registered no init function";
    return nullptr;
  }
  return handle;
}

/* service_init of a fresh copy of the module, not called yet. */
wsd_service_init_fn
fresh_service_init (std::string *failure)
{
  if (!load_fresh_copy (false, failure))
    return nullptr;
  return fake::registered_init ();
}

const char *const probe_calls[] = {
  "lc_get_automatic_intensity(led0)",          "lc_get_manual_intensity(led0)",
  "lc_get_intensity(led0)",                    "lc_get_individual_led_intensity(led0, 0)",
  "lc_get_manual_angle_of_illumination(led0)", "lc_get_automatic_angle_of_illumination(led0)",
  "lc_get_sync_day_night(led0)",
};
const char *const probe_functions[] = {
  "lc_get_automatic_intensity",          "lc_get_manual_intensity",
  "lc_get_intensity",                    "lc_get_individual_led_intensity",
  "lc_get_manual_angle_of_illumination", "lc_get_automatic_angle_of_illumination",
  "lc_get_sync_day_night",
};

const char registration_line[] =
    "wsd_services_register_service(http://www.example.com/pelzo/ws/light, pelzo/services, onvif/services, "
    "<capabilities>, 1, 0, ilm_service.conf)";

/* What service_init journals up to and including the registration. */
std::vector<std::string>
calls_through_registration (const std::vector<std::string> &after_soap_init = {})
{
  std::vector<std::string> lines = { "soap_init" };
  lines.insert (lines.end (), after_soap_init.begin (), after_soap_init.end ());
  lines.insert (lines.end (), std::begin (probe_calls), std::end (probe_calls));
  lines.push_back ("wsd_serialize_capabilities(ilm, http://www.example.com/pelzo/ws/light, ilm:Capabilities)");
  lines.push_back (registration_line);
  return lines;
}

const std::vector<std::string> release_calls = { "g_free(<capabilities>)", "soap_end", "soap_done" };
/* Without a text there is nothing to free but the context. */
const std::vector<std::string> release_calls_without_text = { "soap_end", "soap_done" };

/* Splits service_init's journal at the registration and before the
 * releases. Between them the backend probe has run: it talks to D-Bus (not
 * journalled), and with no bus to reach its traces are the proxy factory's
 * line and the choice it logs. */
void
expect_service_init_journal (const std::vector<std::string> &journal,
                             const std::vector<std::string> &through_registration,
                             const std::vector<std::string> &releases = release_calls)
{
  ASSERT_GE (journal.size (), through_registration.size () + releases.size ()) << ::testing::PrintToString (journal);
  std::vector<std::string> head (journal.begin (), journal.begin () + long (through_registration.size ()));
  std::vector<std::string> probe (journal.begin () + long (through_registration.size ()),
                                  journal.end () - long (releases.size ()));
  std::vector<std::string> tail (journal.end () - long (releases.size ()), journal.end ());
  EXPECT_THAT (head, ElementsAreArray (through_registration));
  EXPECT_THAT (probe, ElementsAre (AllOf (StartsWith ("syslog(LOG_ERR, \"Error ("),
                                          EndsWith (") when creating proxy object\")")),
                                    "syslog(LOG_INFO, \"The IR-cut filter is driven by "
                                    "com.vorq.PTZ.Coordinator\")"))
      << "the backend probe runs once, after the registration and before the text is freed";
  EXPECT_THAT (tail, ElementsAreArray (releases)) << "text freed after registration, context after the text";
}

/* The registered capabilities text read back as the ilm:Capabilities
 * element (the fake keeps it with line breaks written as \n). */
::testing::AssertionResult
parse_capabilities (const std::string &journalled, LightCapabilities *capabilities)
{
  std::string xml;
  for (size_t i = 0; i < journalled.size (); i++) {
    if (journalled.compare (i, 2, "\\n") == 0) {
      xml += '\n';
      i++;
    } else {
      xml += journalled[i];
    }
  }
  /* Only the service's own prefix: the schema's table binds the same URI to
   * the binding prefixes ilm1..ilm4 first. */
  static struct Namespace ilm_only[] = { { "ilm", ILM_NAMESPACE_URI, NULL, NULL }, { NULL, NULL, NULL, NULL } };
  struct soap *ctx = soap_new ();
  soap_set_namespaces (ctx, ilm_only);
  std::istringstream in (xml);
  ctx->is = &in;
  soap_default_ilm__Capabilities (ctx, capabilities);
  bool read = soap_begin_recv (ctx) == SOAP_OK &&
              soap_get_ilm__Capabilities (ctx, capabilities, "ilm:Capabilities", NULL) != NULL &&
              soap_end_recv (ctx) == SOAP_OK;
  soap_destroy (ctx);
  soap_end (ctx);
  soap_free (ctx);
  if (!read)
    return ::testing::AssertionFailure () << "not an ilm:Capabilities element: " << xml;
  return ::testing::AssertionSuccess ();
}

std::vector<int>
flags (const LightCapabilities &c)
{
  return { c.AutomaticIntensitySupport,        c.ManualIntensitySupport,
           c.IndividualIntensitySupport,       c.CurrentIntensitySupport,
           c.ManualAngleOfIlluminationSupport, c.AutomaticAngleOfIlluminationSupport,
           c.SynchronizeDayNightSupport };
}

class ModuleLoad : public ::testing::Test {
 protected:
  void SetUp () override
  {
    ASSERT_NE (loaded_module ().handle, nullptr) << loaded_module ().error;
    ASSERT_NE (loaded_module ().init, nullptr) << "the module registered no init function";
    std::string failure;
    service_init = fresh_service_init (&failure);
    ASSERT_NE (service_init, nullptr) << failure;
    ASSERT_NE (service_init, loaded_module ().init) << "the copy is the module loaded first";
    fake::reset ();
  }
  void TearDown () override
  {
    EXPECT_EQ (fake::errors_outstanding (), 0) << "a probe error was not freed";
    EXPECT_THAT (fake::violations (), IsEmpty ());
  }

  /* service_init of a fresh copy of the module: it has not probed yet. */
  wsd_service_init_fn service_init = nullptr;
};

TEST_F (ModuleLoad, LoadingOnlyHandsServiceInitToTheHost)
{
  EXPECT_THAT (loaded_module ().journal, ElementsAre ("wsd_services_register_init"));
  EXPECT_THAT (loaded_module ().logs, IsEmpty ());

  /* The function handed over is the module's own... */
  Dl_info info;
  ASSERT_NE (dladdr (reinterpret_cast<void *> (loaded_module ().init), &info), 0);
  char in_module[PATH_MAX], built[PATH_MAX];
  ASSERT_NE (realpath (info.dli_fname, in_module), nullptr);
  ASSERT_NE (realpath (ILM_TEST_MODULE, built), nullptr);
  EXPECT_STREQ (in_module, built);
  /* ...and it is service_init: calling it registers the service. */
  loaded_module ().init ();
  EXPECT_TRUE (fake::registration ().has_value ());
}

TEST_F (ModuleLoad, ServiceInitRegistersThenProbesThenReleases)
{
  service_init ();

  expect_service_init_journal (fake::journal (), calls_through_registration ());
  std::optional<fake::Registration> r = fake::registration ();
  ASSERT_TRUE (r.has_value ());
  EXPECT_EQ (r->namespace_uri, "http://www.example.com/pelzo/ws/light");
  EXPECT_EQ (r->service_path, "pelzo/services");
  EXPECT_EQ (r->onvif_service_path, "onvif/services");
  EXPECT_EQ (r->enabled, 1);
  EXPECT_EQ (r->secure_only, 0);
  EXPECT_EQ (r->config_file, "ilm_service.conf");
  LightCapabilities capabilities;
  ASSERT_TRUE (parse_capabilities (r->capabilities_xml, &capabilities));
  EXPECT_THAT (flags (capabilities), ElementsAre (1, 1, 1, 1, 1, 1, 1));
}

/* Every probe failing still registers; the flags follow the kind of error. */
struct AllFailing {
  const char *name;
  int code;
  std::vector<int> flags;  /* in field order; IndividualIntensitySupport third */
};

void
PrintTo (const AllFailing &c, std::ostream *os)
{
  *os << c.name;
}

class EveryProbeFailing : public ModuleLoad, public ::testing::WithParamInterface<AllFailing> {};

TEST_P (EveryProbeFailing, StillRegistersWithTheFlagsOfTheErrors)
{
  for (const char *function : probe_functions)
    fake::set_default (function, fake::error (GetParam ().code, "probe failed"));

  service_init ();

  expect_service_init_journal (fake::journal (), calls_through_registration ());
  std::optional<fake::Registration> r = fake::registration ();
  ASSERT_TRUE (r.has_value ());
  LightCapabilities capabilities;
  ASSERT_TRUE (parse_capabilities (r->capabilities_xml, &capabilities));
  EXPECT_THAT (flags (capabilities), ElementsAreArray (GetParam ().flags));
  EXPECT_EQ (fake::errors_handed_out (), 7);
}

INSTANTIATE_TEST_SUITE_P (Load, EveryProbeFailing,
                          ::testing::Values (AllFailing{ "NotSupported", 5, { 0, 0, 0, 0, 0, 0, 0 } },
                                             AllFailing{ "NoCard", 6, { 0, 0, 0, 0, 0, 0, 0 } },
                                             AllFailing{ "Failed", 7, { 0, 0, 1, 0, 0, 0, 0 } },
                                             AllFailing{ "InvalidIntensity", 2, { 1, 1, 0, 1, 1, 1, 1 } },
                                             AllFailing{ "InvalidLightId", 1, { 1, 1, 1, 1, 1, 1, 1 } }),
                          [] (const ::testing::TestParamInfo<AllFailing> &info) { return std::string (info.param.name); });

/* Without memory for the record on its own context, service_init probes
 * into a record of its own stack: it logs the shortage, writes through no
 * missing record and registers the probed capabilities all the same. */
TEST_F (ModuleLoad, NoMemoryForTheCapabilitiesRecordStillRegistersWhatWasProbed)
{
  fake::fail_malloc0_call (1);
  fake::set_default ("lc_get_sync_day_night", fake::error (5));

  service_init ();

  expect_service_init_journal (
      fake::journal (),
      calls_through_registration ({ "syslog(LOG_ERR, \"service_init: no memory for the capabilities record, "
                                    "probing into a local one\")" }));
  std::optional<fake::Registration> r = fake::registration ();
  ASSERT_TRUE (r.has_value ());
  LightCapabilities capabilities;
  ASSERT_TRUE (parse_capabilities (r->capabilities_xml, &capabilities));
  EXPECT_THAT (flags (capabilities), ElementsAre (1, 1, 1, 1, 1, 1, 0));
}

/* A host that fails to serialise the capabilities or to register changes
 * nothing in service_init: it registers whatever text it has (none when the
 * serialisation failed), probes the backend and releases all the same. */
struct HostFailure {
  const char *name;
  bool serialization_fails;
  int register_result;
};

void
PrintTo (const HostFailure &c, std::ostream *os)
{
  *os << c.name;
}

class FailingHost : public ModuleLoad, public ::testing::WithParamInterface<HostFailure> {};

TEST_P (FailingHost, StillRegistersProbesAndReleases)
{
  const HostFailure &c = GetParam ();
  if (c.serialization_fails)
    fake::fail_capabilities_serialization ();
  fake::set_register_service_result (c.register_result);

  service_init ();

  expect_service_init_journal (fake::journal (), calls_through_registration (),
                               c.serialization_fails ? release_calls_without_text : release_calls);
  std::optional<fake::Registration> r = fake::registration ();
  ASSERT_TRUE (r.has_value ());
  EXPECT_EQ (r->capabilities_xml_null, c.serialization_fails);
  EXPECT_EQ (r->namespace_uri, "http://www.example.com/pelzo/ws/light");
  EXPECT_EQ (r->config_file, "ilm_service.conf");
  if (!c.serialization_fails) {
    LightCapabilities capabilities;
    ASSERT_TRUE (parse_capabilities (r->capabilities_xml, &capabilities));
    EXPECT_THAT (flags (capabilities), ElementsAre (1, 1, 1, 1, 1, 1, 1));
  }
}

INSTANTIATE_TEST_SUITE_P (Load, FailingHost,
                          ::testing::Values (HostFailure{ "SerialisationFails", true, 0 },
                                             HostFailure{ "RegistrationRefused", false, -1 },
                                             HostFailure{ "BothFail", true, 1 }),
                          [] (const ::testing::TestParamInfo<HostFailure> &info) { return std::string (info.param.name); });

/* A host may call service_init from inside wsd_services_register_init,
 * that is from the module's constructor, before the module's other objects
 * have run their initialisers. Whatever the probe decided then must still
 * hold once loading is over: the first handler afterwards talks to the
 * camera and the lights exactly as in a copy whose service_init the host
 * called after loading, with no second probe. */
TEST (ModuleLoadOrder, ServiceInitCalledFromTheRegistrationKeepsItsProbe)
{
  using ActivateLight = int (*) (struct soap *, struct _ilm__ActivateLight *, struct _ilm__ActivateLightResponse *);
  struct Run {
    std::vector<std::string> load, handler;
  };
  auto run = [] (bool init_in_registration, Run *out) {
    std::string failure;
    void *handle = load_fresh_copy (init_in_registration, &failure);
    ASSERT_NE (handle, nullptr) << failure;
    if (!init_in_registration)
      fake::registered_init () ();
    out->load = fake::journal ();
    auto activate = reinterpret_cast<ActivateLight> (dlsym (handle, "__ilm1__ActivateLight"));
    ASSERT_NE (activate, nullptr) << dlerror ();
    fake::reset ();
    fake::Context soap;
    char light[] = "led0";
    struct _ilm__ActivateLight request = {};
    request.LightID = light;
    struct _ilm__ActivateLightResponse response = {};
    activate (soap, &request, &response);
    out->handler = fake::journal ();
  };
  Run after_load, from_registration;
  ASSERT_NO_FATAL_FAILURE (run (false, &after_load));
  ASSERT_NO_FATAL_FAILURE (run (true, &from_registration));

  EXPECT_THAT (from_registration.load, ElementsAreArray (after_load.load))
      << "service_init ran from the registration as it runs after loading";
  ASSERT_FALSE (after_load.handler.empty ());
  EXPECT_THAT (from_registration.handler, ElementsAreArray (after_load.handler))
      << "the handler probed the backend again: loading undid the probe made from the registration";
}

TEST (ServiceNamespace, IsTheSchemasNamespaceOfTheIlmPrefix)
{
  const struct Namespace *ilm = nullptr;
  for (const struct Namespace *ns = namespaces; ns->id; ns++)
    if (std::string (ns->id) == ILM_NAMESPACE_PREFIX)
      ilm = ns;
  ASSERT_NE (ilm, nullptr) << "the schema has no prefix " ILM_NAMESPACE_PREFIX;
  EXPECT_STREQ (ilm->ns, ILM_NAMESPACE_URI);
}

}  // namespace
