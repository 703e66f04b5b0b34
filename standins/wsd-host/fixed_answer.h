/* The host's own fixed answers: a SOAP 1.1 fault as a whole HTTP answer,
 * for requests that never reach gSOAP or that gSOAP left unanswered (the
 * envelope's version is not known at that point). */
#pragma once

#include <string>

namespace wsd {

// `status_line` such as "413 Request Entity Too Large"; the answer closes
// the connection.
std::string fixed_fault_answer (const char *status_line, const char *text);

}  // namespace wsd

namespace wsd {

// For a request cut short (the client stopped sending, or its XML ended
// early) or that is not XML.
const std::string &incomplete_request_answer ();

}  // namespace wsd
