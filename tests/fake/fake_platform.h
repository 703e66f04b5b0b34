/* In-process fake of the module's platform: the web-service host, the
 * light-control client and the parameter client, linked into the unit tests
 * in place of the real ones.
 *
 * Every call the module makes is written, in order, to one journal, together
 * with the SOAP faults it raises and the syslog lines it writes, so that a
 * test compares the whole sequence: a missing, extra or reordered call fails.
 *
 *   lc_set_enabled(led0, 1)
 *   wssecurity_uh_allowed_access(ilm:EnableLight)
 *   soap_sender_fault(Invalid light ID)
 *   syslog(LOG_ERR, "error->massage boom\n")
 *
 * Light-control calls succeed with zero values unless a test scripts a reply;
 * every error the fake hands out is tracked so a test can check that the
 * module freed each exactly once, and is released for real, poisoned first,
 * when the module frees it: a later read sees the message "(error used after
 * g_error_free)", or under ASan stops as a heap-use-after-free.
 */
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wsd_host.h"

struct soap;

namespace fake {

/* ---- Journal ------------------------------------------------------------ */

struct Entry {
  std::string text;
  int64_t monotonic_ns;  /* CLOCK_MONOTONIC, to merge with records of other processes */
};

std::vector<std::string> journal ();
std::vector<Entry> journal_entries ();
/* Adds a line of the test's own (or of an extension of the fake). */
void record (std::string text);

/* Forgets everything: journal, scripts, logs, errors, parameters, access. */
void reset ();

/* ---- Light-control client ----------------------------------------------- */

struct Reply {
  bool fails = false;
  GQuark domain = 0;
  int code = 0;
  std::string message;
  gint32 value = 0;                                /* int or flag outputs */
  std::vector<std::pair<gint32, gint32>> ranges;   /* range lists */
  std::optional<std::string> text;                 /* lc_get_all_leds; nullopt: NULL */
  gboolean result = TRUE;                          /* lc_get_all_leds' return value */
  /* A failing call still writes its output (the text, the range list), as a
   * client library may leave memory behind with an error. */
  bool output_on_failure = false;
};

Reply value (gint32 v);
Reply ranges (std::vector<std::pair<gint32, gint32>> r);
/* An error of the light-control domain. */
Reply error (int code, const char *message = "light-control failure");
/* An error of any domain. */
Reply error_in (GQuark domain, int code, const char *message);
/* lc_get_all_leds: TRUE and the text. */
Reply inventory (const char *text);
/* lc_get_all_leds: the given result, no text, and (when code != 0) an error. */
Reply all_leds_failure (gboolean result, int code = 0, const char *message = "");

/* The reply to the next call of `function` (queued: one script per call). */
void script (const char *function, Reply reply);
/* The reply to every call of `function` without a scripted reply. */
void set_default (const char *function, Reply reply);

/* ---- Parameter client --------------------------------------------------- */

void set_param (const char *name, const char *value);
void remove_param (const char *name);

/* ---- Host --------------------------------------------------------------- */

/* Refuses `action`, or every action when NULL. */
void refuse_access (const char *action = nullptr);
/* Makes the n-th xsoap_malloc0 call from now on (1-based) return NULL. */
void fail_malloc0_call (int n);
int malloc0_calls ();
/* True when p was returned by xsoap_malloc (soap, 0): an empty element. */
bool is_empty_element (const void *p);

/* Makes every wsd_serialize_capabilities call from now on fail: it is
 * journalled as before and returns NULL. */
void fail_capabilities_serialization ();
/* What every wsd_services_register_service call returns from now on (0, the
 * host's success, unless set). */
void set_register_service_result (int result);

/* What the module registered through the host. */
struct Registration {
  std::string namespace_uri, service_path, onvif_service_path, capabilities_xml;
  bool capabilities_xml_null = false;  /* registered without a text (NULL) */
  int enabled = -1, secure_only = -1;
  std::string config_file;
};
std::optional<Registration> registration ();
wsd_service_init_fn registered_init ();
/* From now on wsd_services_register_init calls the init function at once,
 * from inside the module's constructor, as a host may. */
void call_init_in_registration (bool on);

/* A SOAP context for one test, released at scope end. */
class Context {
 public:
  Context ();
  ~Context ();
  Context (const Context &) = delete;
  Context &operator= (const Context &) = delete;
  struct soap *get () const { return soap_; }
  operator struct soap * () const { return soap_; }
  /* The fault text set on the context, or "" when no fault was raised. */
  std::string fault_text () const;
  /* The detail element members set on the fault: "InvalidLightIDFault", ... */
  std::vector<std::string> detail_elements () const;

 private:
  struct soap *soap_;
};

/* ---- syslog ------------------------------------------------------------- */

struct LogLine {
  int priority;
  std::string text;
};
std::vector<LogLine> logs ();

/* ---- Error ownership ---------------------------------------------------- */

int errors_handed_out ();
/* Errors handed out and not freed yet. */
int errors_outstanding ();
/* Misuse seen: an error freed twice, a call made with a non-null error
 * holder or without one. Empty when the module behaved. */
std::vector<std::string> violations ();

/* ---- Memory handed over for g_free (fake_allocations.cpp) --------------- */

/* Inventory texts and range blocks the light-control client handed out and
 * the module has not g_free'd yet. Freeing the capabilities text of
 * wsd_serialize_capabilities is journalled as "g_free(<capabilities>)". */
int client_allocations_outstanding ();

/* ---- A loaded module's own SOAP context (fake_soap_context.cpp) --------- */

/* soap_init, soap_end and soap_done on a context that a dlopen'd module
 * initialised are journalled as "soap_init", "soap_end", "soap_done" (the
 * test program must export its symbols for the module to reach them). */

}  // namespace fake
