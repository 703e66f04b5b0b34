/* gSOAP's global namespace table of the host, generated with the services:
 * defined once here for the host and everything that links its core. */
#include "LightBinding.nsmap"
