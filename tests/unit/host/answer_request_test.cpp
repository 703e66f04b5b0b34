/* The host's answer to one whole request, in process: what a connection
 * would send back for it, from SOAP calls to refusals of the HTTP head. */
#include <gtest/gtest.h>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

// The tests expect the Status to be the length of the light's ID: led0 gives 4 and led01 gives 5.
// That is how an answer can be matched to its request.
const std::string kStatusBody = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>";

// The text in contains may stand anywhere in the answer, in the head or in the body. The
// handler_calls value tells a refusal made by the host, 0, from one made once the operation's
// handler was running, 1.
struct AnswerCase {
  const char *name;
  std::string request;
  int status;
  const char *contains;
  int handler_calls;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct. It has to stay in the namespace of AnswerCase to be found.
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
  // Small enough for the table to cross cheaply: one row sends 5000 characters in the ID, another
  // declares 100000 bytes for a short body. The ordinary envelopes must stay below it.
  settings.max_request_bytes = 4096;
  HostUnderTest host (settings);
  reset_handler_calls ();
  std::string answer = host.server.answer_request (c.request);
  EXPECT_EQ (status_of (answer), c.status) << answer;
  EXPECT_NE (answer.find (c.contains), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), c.handler_calls) << answer;
}

// Takes away the last 30 characters, so the envelope is never closed. Strings at namespace scope
// are initialised from top to bottom within a file, so this must stay below kStatusBody.
const std::string kCutShort = envelope (kStatusBody).substr (0, envelope (kStatusBody).size () - 30);

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores. The two EnableLight rows carry no token and still count one handler
// call: the access check runs inside the handler, not before it. In the last row the body would
// fit, and the declared length alone brings the 413.
INSTANTIATE_TEST_SUITE_P (
    Requests, AnswerRequest,
    testing::Values (
        AnswerCase { "soap11_call", post (envelope (kStatusBody)), 200, "<ilm:Status>4</ilm:Status>", 1 },
        AnswerCase { "soap12_call", post (envelope (kStatusBody, kSoap12)), 200,
                     "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"", 1 },
        AnswerCase { "keep_alive_offered", post (envelope (kStatusBody)), 200, "Connection: keep-alive", 1 },
        AnswerCase { "access_check_runs", post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID>"
                                                          "</ilm:EnableLight>")),
                     401, "<faultcode>ter:NotAuthorized</faultcode>", 1 },
        AnswerCase { "soap12_fault", post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID>"
                                                     "</ilm:EnableLight>", kSoap12)),
                     401, "<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>", 1 },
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

namespace wsd::test {
namespace {

// IDs of different lengths give different Status values, so a test can tell which of several
// requests was answered.
std::string
status_request (const std::string &light)
{
  return post (envelope ("<ilm:GetLightStatus><ilm:LightID>" + light + "</ilm:LightID></ilm:GetLightStatus>"));
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The part must not be empty, as an empty text matches at every position.
size_t
count_of (const std::string &text, const std::string &part)
{
  size_t count = 0;
  for (size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
    count++;
  return count;
}

TEST (AnswerRequestSequence, PipelinedRequestsAreAnsweredInOrder)
{
  HostUnderTest host;
  reset_handler_calls ();
  // Three requests in one string, as a client that does not wait for answers sends them. The last
  // asks for the schema, which the host answers without the handler, hence two handler calls for
  // three answers.
  std::string answer = host.server.answer_request (status_request ("led0") + status_request ("led01") +
                                                   "GET /onvif/services?xsd HTTP/1.1\r\nHost: h\r\n\r\n");
  size_t first = answer.find ("<ilm:Status>4</ilm:Status>");
  size_t second = answer.find ("<ilm:Status>5</ilm:Status>");
  size_t third = answer.find ("<schema/>");
  // These must stop the test before the comparisons: npos is the largest size_t, so an absent last
  // answer would pass as the one that comes latest.
  ASSERT_NE (first, std::string::npos) << answer;
  ASSERT_NE (second, std::string::npos) << answer;
  ASSERT_NE (third, std::string::npos) << answer;
  EXPECT_LT (first, second);
  EXPECT_LT (second, third);
  EXPECT_EQ (count_of (answer, "HTTP/1.1 200 OK"), 3u);
  EXPECT_EQ (handler_calls (), 2);
}

TEST (AnswerRequestSequence, TheKeepAliveBoundClosesTheConnectionAfterItsLastRequest)
{
  ServerSettings settings;
  // Three requests meet a bound of two. The first answer offers to keep the connection, the second
  // announces the close, and the third request is left unanswered: its ID "ccc" would have given
  // Status 3.
  settings.max_keep_alive = 2;
  HostUnderTest host (settings);
  reset_handler_calls ();
  std::string answer =
      host.server.answer_request (status_request ("a") + status_request ("bb") + status_request ("ccc"));
  EXPECT_EQ (count_of (answer, "HTTP/1.1 200 OK"), 2u) << answer;
  EXPECT_EQ (count_of (answer, "Connection: keep-alive"), 1u) << answer;
  EXPECT_EQ (count_of (answer, "Connection: close"), 1u) << answer;
  EXPECT_EQ (answer.find ("<ilm:Status>3</ilm:Status>"), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), 2);
}

// The Keep-Alive header counts down the requests the connection still
// takes and gives how long it waits for the next; the last answer closes.
TEST (AnswerRequestSequence, TheKeepAliveHeaderCountsDownTheRequestsLeft)
{
  // With a bound of 3, two requests are left after the first answer and one after the second. The
  // third answer has none to offer, so it carries Connection: close and no Keep-Alive header.
  ServerSettings settings;
  settings.max_keep_alive = 3;
  settings.idle_timeout_seconds = 7;
  HostUnderTest host (settings);
  std::string answer =
      host.server.answer_request (status_request ("a") + status_request ("bb") + status_request ("ccc"));
  size_t first = answer.find ("Keep-Alive: timeout=7, max=2\r\n");
  size_t second = answer.find ("Keep-Alive: timeout=7, max=1\r\n");
  size_t closing = answer.find ("Connection: close\r\n");
  ASSERT_NE (first, std::string::npos) << answer;
  ASSERT_NE (second, std::string::npos) << answer;
  ASSERT_NE (closing, std::string::npos) << answer;
  EXPECT_LT (first, second);
  EXPECT_LT (second, closing);
  // The colon and the capitals keep "Connection: keep-alive" out of this count.
  EXPECT_EQ (count_of (answer, "Keep-Alive:"), 2u) << answer;
}

// Without a bound (0), every answer keeps the connection and names no
// number of requests.
TEST (AnswerRequestSequence, WithoutAKeepAliveBoundEveryAnswerKeepsTheConnection)
{
  ServerSettings settings;
  settings.max_keep_alive = 0;
  HostUnderTest host (settings);
  std::string answer =
      host.server.answer_request (status_request ("a") + status_request ("bb") + status_request ("ccc"));
  EXPECT_EQ (count_of (answer, "HTTP/1.1 200 OK"), 3u) << answer;
  EXPECT_EQ (count_of (answer, "Connection: keep-alive"), 3u) << answer;
  EXPECT_EQ (count_of (answer, "max="), 0u) << answer;
}

TEST (AnswerRequestSequence, AClientAskingToCloseGetsNoFurtherAnswer)
{
  HostUnderTest host;
  reset_handler_calls ();
  std::string closing = post (envelope ("<ilm:GetLightStatus><ilm:LightID>a</ilm:LightID></ilm:GetLightStatus>"),
                              -1, "Connection: close\r\n");
  // The second request is already in the input when the first is answered. It must be dropped
  // unread by the handler, because the client asked for the close in the first.
  std::string answer = host.server.answer_request (closing + status_request ("bb"));
  EXPECT_EQ (count_of (answer, "HTTP/1.1 200 OK"), 1u) << answer;
  EXPECT_NE (answer.find ("Connection: close"), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), 1);
}

TEST (AnswerRequestSequence, ARefusalEndsTheConnection)
{
  HostUnderTest host;
  reset_handler_calls ();
  // The middle request declares 10000000 bytes but sends a short envelope. By that length the
  // third request would be part of its body, so after the refusal there is no sure place to read
  // on from, and led1 gets no answer.
  std::string answer = host.server.answer_request (
      status_request ("led0") + post (envelope ("<ilm:GetLightStatus/>"), 10000000) + status_request ("led1"));
  EXPECT_EQ (count_of (answer, "HTTP/1.1 200 OK"), 1u) << answer;
  EXPECT_EQ (count_of (answer, "HTTP/1.1 413"), 1u) << answer;
  EXPECT_EQ (handler_calls (), 1);
}

TEST (AnswerRequestSequence, AChunkedBodyIsDecoded)
{
  HostUnderTest host;
  std::string body = envelope ("<ilm:GetLightStatus><ilm:LightID>led00</ilm:LightID></ilm:GetLightStatus>");
  std::string chunked = "POST /onvif/services HTTP/1.1\r\nHost: h\r\nContent-Type: text/xml\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n";
  // Cuts the body into pieces of 50 bytes; the last may be shorter. A body of 120 bytes would go
  // out as chunks of 50, 50 and 20.
  for (size_t at = 0; at < body.size (); at += 50) {
    std::string chunk = body.substr (at, 50);
    char size[16];
    // Chunk sizes are written in hexadecimal, so 50 becomes "32". The size counts the data alone,
    // without the line end that follows it.
    snprintf (size, sizeof size, "%zx\r\n", chunk.size ());
    chunked += size + chunk + "\r\n";
  }
  // A chunk of size 0 and an empty line end the body. Without them the host would have to wait for
  // more.
  chunked += "0\r\n\r\n";
  std::string answer = host.server.answer_request (chunked);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_NE (answer.find ("<ilm:Status>5</ilm:Status>"), std::string::npos) << answer;
}

TEST (AnswerRequestOrigin, ATlsOnlyServiceIsRefusedOverPlainHttpAndServedOverTls)
{
  // Both origins have the same address, so the rows differ in the transport alone.
  const RequestOrigin plain { false, "127.0.0.1" }, tls { true, "127.0.0.1" };
  const std::string wsdl = "GET /onvif/services?wsdl HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
  const std::string schema = "GET /onvif/ilm.xsd HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
  const std::string call = post (envelope (kStatusBody));
  const std::string not_xml = post ("not XML at all");
  struct {
    const char *name;
    bool tls_only;
    // The rows refer to the strings and origins declared above and do not copy them, so those must
    // outlive the table.
    const std::string &request;
    const RequestOrigin &origin;
    int status;
    const char *contains;
    int handler_calls;
  } cases[] = {
    { "tls_only_post_plain", true, call, plain, 403, "served over HTTPS only", 0 },
    { "tls_only_wsdl_plain", true, wsdl, plain, 403, "served over HTTPS only", 0 },
    { "tls_only_schema_plain", true, schema, plain, 403, "served over HTTPS only", 0 },
    { "tls_only_not_xml_plain", true, not_xml, plain, 403, "served over HTTPS only", 0 },
    { "tls_only_post_tls", true, call, tls, 200, "<ilm:Status>4</ilm:Status>", 1 },
    { "tls_only_wsdl_tls", true, wsdl, tls, 200, "location=\"https://127.0.0.1:9/onvif/services\"", 0 },
    { "any_post_plain", false, call, plain, 200, "<ilm:Status>4</ilm:Status>", 1 },
    { "any_wsdl_plain", false, wsdl, plain, 200, "location=\"http://127.0.0.1:9/onvif/services\"", 0 },
  };
  // The body that is not XML gets 403 over plain HTTP, where it would otherwise get 400: the
  // transport is judged before the body is parsed. The WSDL names its location with https or http
  // according to how it was fetched, so a client that follows it stays on the same transport.
  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    // A new host for each row, since whether the service is limited to TLS is fixed when the host
    // is built.
    HostUnderTest host ({}, "", {}, c.tls_only);
    reset_handler_calls ();
    std::string answer = host.server.answer_request (c.request, c.origin);
    EXPECT_EQ (status_of (answer), c.status) << answer;
    EXPECT_NE (answer.find (c.contains), std::string::npos) << answer;
    EXPECT_EQ (handler_calls (), c.handler_calls);
  }
}

TEST (AnswerRequestOrigin, ARefusalForPlainHttpEndsTheConnection)
{
  HostUnderTest host ({}, "", {}, true);
  reset_handler_calls ();
  // No origin is given, and the request is treated as plain HTTP. The second copy is there to show
  // that the connection ends after the first refusal.
  std::string answer = host.server.answer_request (post (envelope (kStatusBody)) + post (envelope (kStatusBody)));
  EXPECT_EQ (status_of (answer), 403);
  EXPECT_NE (answer.find ("Connection: close"), std::string::npos) << answer;
  // The search starts at 1 to pass over the status line at the very start; a further hit would be
  // a second answer.
  EXPECT_EQ (answer.find ("HTTP/1.1", 1), std::string::npos) << "one answer only: " << answer;
  EXPECT_EQ (handler_calls (), 0);
}

// The host answers requests on contexts it used before. Whatever the
// earlier request was, a later one on the same host is answered byte for
// byte as a fresh host answers it.
struct CarryCase {
  const char *name;
  std::string earlier;
  std::string later;
};

void
PrintTo (const CarryCase &c, std::ostream *out)
{
  *out << c.name;
}

class ContextUsedAgain : public testing::TestWithParam<CarryCase> {};

// The answer of an unused host is the measure. The comparison covers the whole answer with its
// head, so it holds as long as nothing in an answer varies with the time or the run.
TEST_P (ContextUsedAgain, CarriesNothingIntoTheNextRequest)
{
  const CarryCase &c = GetParam ();
  HostUnderTest fresh;
  std::string expected = fresh.server.answer_request (c.later);
  // The later request has to succeed by itself. Otherwise two equal refusals would pass the
  // comparison and prove nothing.
  ASSERT_EQ (status_of (expected), 200) << expected;
  HostUnderTest host;
  // Repeated, so that state which builds up over several requests shows as well as what a single
  // one leaves behind.
  for (int i = 0; i < 3; i++)
    host.server.answer_request (c.earlier);
  EXPECT_EQ (host.server.answer_request (c.later), expected);
}

// Uses led01, whose Status is 5, while the padded and the cut-short request name led0. A value
// left over from those would show as a 4.
const std::string kStatus11 = status_request ("led01");
const std::string kStatus12 = post (envelope ("<ilm:GetLightStatus><ilm:LightID>led01</ilm:LightID></ilm:GetLightStatus>", kSoap12));
const std::string kUnauthorised = post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>"));
// Bytes after the envelope, inside the declared length.
const std::string kPadded = post (envelope (kStatusBody) + std::string (3000, 'x'));

// The earlier requests leave the context in different states: another SOAP version, a fault, bytes
// not consumed, a parse that failed half way, an answer made without the handler. Each later
// request must be one that a fresh host answers with 200, or the test stops at its own
// precondition.
INSTANTIATE_TEST_SUITE_P (
    Requests, ContextUsedAgain,
    testing::Values (
        CarryCase { "soap12_then_soap11", kStatus12, kStatus11 },
        CarryCase { "soap11_then_soap12", kStatus11, kStatus12 },
        CarryCase { "padded_then_call", kPadded, kStatus11 },
        CarryCase { "fault_then_call", kUnauthorised, kStatus11 },
        CarryCase { "soap12_fault_then_call",
                    post (envelope ("<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>", kSoap12)),
                    kStatus11 },
        CarryCase { "wsdl_then_call", "GET /onvif/services?wsdl HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n", kStatus11 },
        CarryCase { "not_xml_then_call", post ("hello"), kStatus11 },
        CarryCase { "cut_short_then_call", post (kCutShort), kStatus11 },
        CarryCase { "call_then_wsdl", kStatus11, "GET /onvif/services?wsdl HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n" }),
    [] (const testing::TestParamInfo<CarryCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace wsd::test

namespace wsd::test {
namespace {

// A head line gSOAP could not read (from 8191 characters, its 8 KiB buffer)
// in a head within the host's 16 KiB bound: the head is too large, not the
// host at fault. A request line that long is a URI too long, as gSOAP says.
TEST (AnswerRequestHeadLines, ALineOverGsoapsBufferIsRefused431)
{
  HostUnderTest host;
  // "X-Long: " takes 8 characters, so 8190 - 8 letters make a line of exactly 8190 without its
  // line end, the longest that passes; one letter more gives 431. The line with 12000 letters has
  // 12008 characters and is still within the 16 KiB bound on the head, so it is the length of the
  // line that refuses it.
  struct {
    const char *name;
    std::string request;
    int status;
  } cases[] = {
    { "longest header line", post (envelope (kStatusBody), -1, "X-Long: " + std::string (8190 - 8, 'a') + "\r\n"), 200 },
    { "header line one longer", post (envelope (kStatusBody), -1, "X-Long: " + std::string (8191 - 8, 'a') + "\r\n"),
      431 },
    { "header line of 12000", post (envelope (kStatusBody), -1, "X-Long: " + std::string (12000, 'a') + "\r\n"), 431 },
    { "request line of 9000", "GET /onvif/services?" + std::string (9000, 'q') + " HTTP/1.1\r\nHost: h\r\n\r\n",
      414 },
  };
  // One host serves all rows. A refusal ends the connection of that one call, and the next call
  // starts a new one.
  for (const auto &c : cases) {
    reset_handler_calls ();
    std::string answer = host.server.answer_request (c.request);
    EXPECT_EQ (status_of (answer), c.status) << c.name << answer;
    if (c.status == 431)
      EXPECT_NE (answer.find ("Request head too large"), std::string::npos) << c.name << answer;
  }
}

}  // namespace
}  // namespace wsd::test
