/* Fixed fault answers. */
#include "fixed_answer.h"

#include "host_faults.h"

namespace wsd {

// Builds whole HTTP answers, head and SOAP 1.1 fault together, as strings. The body is put
// together first, since Content-Length is its size in bytes; the text goes in unescaped, so it
// must hold no XML markup characters.
std::string
fixed_fault_answer (const char *status_line, const char *text)
{
  std::string body = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                  "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                                  "<faultstring>") +
                     text + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
  return std::string ("HTTP/1.1 ") + status_line + "\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Connection: close\r\nContent-Length: " + std::to_string (body.size ()) + "\r\n\r\n" + body;
}

}  // namespace wsd

namespace wsd {

const std::string &
incomplete_request_answer ()
{
  // Built on the first call, once even with several threads, and the same string is returned by
  // reference afterwards.
  static const std::string answer = fixed_fault_answer ("400 Bad Request", kIncompleteRequestText);
  return answer;
}

}  // namespace wsd
