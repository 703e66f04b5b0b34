/* The host's answer to one whole request, in process: what a connection
 * would send back for it, from SOAP calls to refusals of the HTTP head. */
#include <gtest/gtest.h>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

const std::string kStatusBody = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>";

struct AnswerCase {
  const char *name;
  std::string request;
  int status;
  const char *contains;
  int handler_calls;
};

void
PrintTo (const AnswerCase &c, std::ostream *out)
{
  *out << c.name;
}

class AnswerRequest : public testing::TestWithParam<AnswerCase> {};

TEST_P (AnswerRequest, AnswersAsAConnectionWould)
{
  const AnswerCase &c = GetParam ();
  ServerSettings settings;
  settings.max_request_bytes = 4096;
  HostUnderTest host (settings);
  reset_handler_calls ();
  std::string answer = host.server.answer_request (c.request);
  EXPECT_EQ (status_of (answer), c.status) << answer;
  EXPECT_NE (answer.find (c.contains), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), c.handler_calls) << answer;
}

const std::string kCutShort = envelope (kStatusBody).substr (0, envelope (kStatusBody).size () - 30);

INSTANTIATE_TEST_SUITE_P (
    Requests, AnswerRequest,
    testing::Values (
        AnswerCase { "soap11_call", post (envelope (kStatusBody)), 200, "<ilm:Status>4</ilm:Status>", 1 },
        AnswerCase { "soap12_call", post (envelope (kStatusBody, kSoap12)), 200,
                     "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"", 1 },
        AnswerCase { "keep_alive_offered", post (envelope (kStatusBody)), 200, "Connection: keep-alive", 1 },
        AnswerCase { "access_check_runs", post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID>"
                                                          "</ilm:EnableLight>")),
                     500, "<faultcode>ter:NotAuthorized</faultcode>", 1 },
        AnswerCase { "soap12_fault", post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID>"
                                                     "</ilm:EnableLight>", kSoap12)),
                     400, "<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>", 1 },
        AnswerCase { "wsdl", "GET /onvif/services?wsdl HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n", 200,
                     "location=\"http://127.0.0.1:9/onvif/services\"", 0 },
        AnswerCase { "unknown_get", "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "404", 0 },
        AnswerCase { "unknown_path",
                     "POST /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                     "Content-Length: " + std::to_string (envelope (kStatusBody).size ()) + "\r\n\r\n" +
                         envelope (kStatusBody),
                     500, "No service at this path", 0 },
        AnswerCase { "xml_cut_short", post (kCutShort), 400, "Request incomplete or not XML", 0 },
        AnswerCase { "not_xml", post ("hello"), 400, "Request incomplete or not XML", 0 },
        AnswerCase { "body_over_bound", post (envelope ("<ilm:GetLightStatus><ilm:LightID>" +
                                                        std::string (5000, 'x') +
                                                        "</ilm:LightID></ilm:GetLightStatus>")),
                     413, "Request too large", 0 },
        AnswerCase { "declared_length_over_bound", post (envelope (kStatusBody), 100000), 413,
                     "Request too large", 0 }),
    [] (const testing::TestParamInfo<AnswerCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace wsd::test
