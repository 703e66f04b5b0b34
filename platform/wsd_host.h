/* What the module needs from the web-service host that loads it.
 *
 * The host decodes each request, calls the handler with its SOAP context and
 * the request and response records, and sends the answer. Response memory is
 * taken from the request's context and released by the host when the request
 * ends.
 */
#pragma once

#include <stddef.h>

struct soap;
struct ilm__Capabilities;

extern "C" {

typedef void (*wsd_service_init_fn) (void);

/* Called once from the module's load-time constructor: the host calls init
 * when it is ready for the module to register. */
void wsd_services_register_init (wsd_service_init_fn init);

/* What a module registers. Passed by value; the host copies what it keeps. */
struct wsd_service_description {
  const char *namespace_uri;
  const char *service_path;        /* "pelzo/services" */
  const char *onvif_service_path;  /* "onvif/services" */
  const char *capabilities_xml;
  int enabled;                     /* 1: serve the service */
  int secure_only;                 /* 1: only over TLS; 0: plain HTTP too */
};

int wsd_services_register_service (struct wsd_service_description description,
                                   const char *config_file);

typedef void (*wsd_capabilities_serialize_fn) (struct soap *, const struct ilm__Capabilities *);
typedef int (*wsd_capabilities_put_fn) (struct soap *, const struct ilm__Capabilities *,
                                        const char *tag, const char *type);

/* Serialises the record as the element `element` and returns the XML text,
 * which the caller frees with g_free; NULL on failure. */
char *wsd_serialize_capabilities (const char *prefix, const char *namespace_uri,
                                  const struct ilm__Capabilities *record, const char *element,
                                  wsd_capabilities_serialize_fn serialize,
                                  wsd_capabilities_put_fn put);

/* Zero-filled memory owned by the request's context; NULL when exhausted. */
void *xsoap_malloc0 (struct soap *soap, size_t size);
/* Memory owned by the request's context, not cleared. */
void *xsoap_malloc (struct soap *soap, size_t size);

/* Nonzero when the sender of the current request may run `action`. */
int wssecurity_uh_allowed_access (struct soap *soap, const char *action);

/* Sets the host's generic fault `fault_number` (13: not authorised). */
void soap_fault_generic (struct soap *soap, int fault_number, const char *detail);

}  /* extern "C" */
