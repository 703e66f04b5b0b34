/* SOAP-encoding multi-reference input, unauthenticated, in SOAP 1.1: the
 * host's contexts must neither follow nor even record the references. */
#include <gtest/gtest.h>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

const std::string kStatusBody = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>";

// SOAP-encoding multi-reference input: an href to an id that two elements
// carry. gSOAP's id table copied overlapping strings on it; the service is
// document/literal and never follows references.
TEST (MultiReference, AnHrefToADuplicatedIdIsNotFollowed)
{
  HostUnderTest host;
  reset_handler_calls ();
  std::string body = envelope ("<ilm:GetLightStatus><ilm:LightID href=\"#x\"/></ilm:GetLightStatus>"
                               "<item id=\"x\">led0</item><item id=\"x\">led01</item>");
  std::string answer = host.server.answer_request (post (body));
  // The href is an attribute like any other: the light ID is the empty
  // element's text.
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_NE (answer.find ("<ilm:Status>0</ilm:Status>"), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), 1);
  // And the host goes on answering.
  EXPECT_NE (host.server.answer_request (post (envelope (kStatusBody))).find ("<ilm:Status>4</ilm:Status>"),
             std::string::npos);
}

}  // namespace
}  // namespace wsd::test
