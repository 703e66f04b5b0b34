/* Envelopes the host cannot take as they are, answered in process: another
 * envelope namespace (VersionMismatch, with SOAP 1.2's Upgrade header to a
 * SOAP 1.2 client), and header blocks marked mustUnderstand (MustUnderstand,
 * with SOAP 1.2's NotUnderstood header, unless the host knows the block, the
 * mark is off or the block is meant for another role). */
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

// Sends hand-written POST texts to a host in this process and judges the HTTP answer as plain
// text. Each EnvelopeCase pairs a request with the status, fragments, QName bindings and number of
// handler calls its answer must show, and one TEST_P body checks them against a new HostUnderTest.
// The handler count lives outside the host, so it is reset before the request goes in. A count of
// 0 shows that the envelope was refused before an operation's handler ran.
const std::string kStatusBody = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>";
const std::string kSoap12Type = "application/soap+xml; charset=utf-8";
const std::string kSoap11Type = "text/xml; charset=utf-8";

// The env prefix used in `attributes` is bound by the envelope() around the block; x is bound on
// the block itself.
std::string
audit_block (const std::string &attributes)
{
  return "<x:Audit xmlns:x=\"urn:example:audit\" " + attributes + ">on</x:Audit>";
}

// A token of a user the host does not know: understood, then refused.
const std::string kSecurityMustUnderstand =
    "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
    " env:mustUnderstand=\"true\"><wsse:UsernameToken><wsse:Username>nobody</wsse:Username>"
    "</wsse:UsernameToken></wsse:Security>";

// This operation's handler makes the access check, so its fault tells that the Security block was
// read; GetLightStatus answers without a token.
const char *kEnableBody = "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>";

// qname="prefix:name" where the answer binds prefix to `uri`: before it, or
// later on the same element.
std::regex
qname_attribute (const std::string &uri, const std::string &name)
{
  std::string quoted = std::regex_replace (uri, std::regex (R"([.])"), R"(\.)");
  // The back reference ties both attributes to one prefix: xmlns:n1="urn:example:audit" followed
  // by qname="n1:Audit" matches, qname="n2:Audit" does not. The first branch lets any text,
  // newlines included, lie between them; the second must stay inside one tag, hence [^>]*.
  return std::regex ("xmlns:([A-Za-z0-9_-]+)=\"" + quoted + "\"[\\s\\S]*qname=\"\\1:" + name + "\"|" +
                     "qname=\"([A-Za-z0-9_-]+):" + name + "\"[^>]*xmlns:\\2=\"" + quoted + "\"");
}

// The fragments are plain substrings looked for in the whole answer, HTTP headers included.
// `qnames` comes last with a default, so rows without QName checks can leave it out.
struct EnvelopeCase {
  const char *name;
  std::string request;
  int status;
  std::vector<std::string> present;
  std::vector<std::string> absent;
  // Counts handlers entered, not requests granted: EnableLight counts itself before its access
  // check, so a refused token still gives 1.
  int handler_calls;
  // An attribute that must name a QName in a namespace: {uri, local name}.
  std::vector<std::pair<std::string, std::string>> qnames = {};
};

void
PrintTo (const EnvelopeCase &c, std::ostream *out)
{
  *out << c.name;
}

class EnvelopeFaults : public testing::TestWithParam<EnvelopeCase> {};

size_t
declared_length (const std::string &answer)
{
  // 16 is the length of the searched text with its blank, and stoul stops at the line's end. A
  // missing header gives npos, which no body length equals, so the test then fails.
  size_t at = answer.find ("Content-Length: ");
  return at == std::string::npos ? std::string::npos : std::stoul (answer.substr (at + 16));
}

TEST_P (EnvelopeFaults, AnswerAsTheSoapBindingsSay)
{
  const EnvelopeCase &c = GetParam ();
  HostUnderTest host;
  // The counter is shared by all hosts of the process, so calls left from an earlier case would be
  // added to this one's.
  reset_handler_calls ();
  std::string answer = host.server.answer_request (c.request);
  EXPECT_EQ (status_of (answer), c.status) << answer;
  for (const std::string &part : c.present)
    EXPECT_NE (answer.find (part), std::string::npos) << part << "\n" << answer;
  for (const std::string &part : c.absent)
    EXPECT_EQ (answer.find (part), std::string::npos) << part << "\n" << answer;
  for (const auto &[uri, name] : c.qnames)
    EXPECT_TRUE (std::regex_search (answer, qname_attribute (uri, name))) << uri << " " << name << "\n" << answer;
  EXPECT_EQ (handler_calls (), c.handler_calls) << answer;
  // The header blocks are written twice, once to count: both must agree.
  size_t body = answer.find ("\r\n\r\n");
  // Stops when the headers have no end, because the next line calculates with `body`. With the
  // blank line at 200 in an answer of 704 bytes, 704 - 200 - 4 leaves a body of 500.
  ASSERT_NE (body, std::string::npos) << answer;
  EXPECT_EQ (declared_length (answer), answer.size () - body - 4) << answer;
}

const char *kSoap11Fault = "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"";
const char *kSoap12Fault = "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"";
const char *kVersionMismatch11 = "<faultcode>SOAP-ENV:VersionMismatch</faultcode>";
const char *kVersionMismatch12 = "<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:VersionMismatch</SOAP-ENV:Value>";
const char *kMustUnderstand11 = "<faultcode>SOAP-ENV:MustUnderstand</faultcode>";
const char *kMustUnderstand12 = "<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:MustUnderstand</SOAP-ENV:Value>";
// The prefix in a QName is the host's choice, so these are compared as namespace and local name
// through qname_attribute, not as fixed text.
const std::pair<std::string, std::string> kSupports12 { kSoap12, "Envelope" };
const std::pair<std::string, std::string> kSupports11 { kSoap11, "Envelope" };
const std::pair<std::string, std::string> kAudit { "urn:example:audit", "Audit" };

// When the envelope's namespace names no served version, the request's Content-Type picks the
// version of the fault. Status 4 is the length of "led0", which shows that the handler read the
// body. A refused token gives 400 in SOAP 1.2 but 500 in SOAP 1.1. Case names must be unique and
// made of letters, digits and underscores, since googletest builds the test names from them.
INSTANTIATE_TEST_SUITE_P (
    Envelopes, EnvelopeFaults,
    testing::Values (
        EnvelopeCase { "other_namespace_to_a_soap11_client",
                       post (envelope (kStatusBody, "urn:example:envelope"), -1, "", kSoap11Type), 500,
                       { kSoap11Fault, kVersionMismatch11, "Connection: close" }, { "Upgrade" }, 0 },
        EnvelopeCase { "other_namespace_to_a_soap12_client",
                       post (envelope (kStatusBody, "urn:example:envelope"), -1, "", kSoap12Type), 500,
                       { kSoap12Fault, kVersionMismatch12, "Content-Type: application/soap+xml",
                         "<SOAP-ENV:Header><SOAP-ENV:Upgrade><SOAP-ENV:SupportedEnvelope",
                         "</SOAP-ENV:Upgrade></SOAP-ENV:Header><SOAP-ENV:Body><SOAP-ENV:Fault>" },
                       {}, 0, { kSupports12, kSupports11 } },
        // Matches gSOAP's pattern of W3C envelope namespaces, yet is no
        // version the host serves.
        EnvelopeCase { "draft_soap12_namespace",
                       post (envelope (kStatusBody, "http://www.w3.org/2001/12/soap-envelope"), -1, "", kSoap12Type),
                       500, { kSoap12Fault, kVersionMismatch12, "<SOAP-ENV:Upgrade>" },
                       { "2001/12" }, 0, { kSupports12, kSupports11 } },
        EnvelopeCase { "envelope_without_namespace",
                       post ("<Envelope><Body>" + kStatusBody + "</Body></Envelope>"), 500,
                       { kSoap11Fault, kVersionMismatch11 }, {}, 0 },
        EnvelopeCase { "unknown_block_must_be_understood_soap11",
                       post (envelope (kStatusBody, kSoap11, audit_block ("env:mustUnderstand=\"1\""))), 500,
                       { kSoap11Fault, kMustUnderstand11, "'x:Audit'" }, { "NotUnderstood" }, 0 },
        EnvelopeCase { "unknown_block_must_be_understood_soap12",
                       post (envelope (kStatusBody, kSoap12, audit_block ("env:mustUnderstand=\"true\"")), -1, "",
                             kSoap12Type),
                       500,
                       { kSoap12Fault, kMustUnderstand12, "<SOAP-ENV:Header><SOAP-ENV:NotUnderstood " },
                       { "Upgrade" }, 0, { kAudit } },
        EnvelopeCase { "unknown_block_in_the_default_namespace_soap12",
                       post (envelope (kStatusBody, kSoap12,
                                       "<Audit xmlns=\"urn:example:audit\" env:mustUnderstand=\"1\"/>")),
                       500, { kMustUnderstand12, "<SOAP-ENV:NotUnderstood " }, {}, 0, { kAudit } },
        EnvelopeCase { "unknown_block_marked_off_soap12",
                       post (envelope (kStatusBody, kSoap12, audit_block ("env:mustUnderstand=\"0\""))), 200,
                       { "<ilm:Status>4</ilm:Status>" }, { "Fault" }, 1 },
        EnvelopeCase { "unknown_block_marked_false_soap11",
                       post (envelope (kStatusBody, kSoap11, audit_block ("env:mustUnderstand=\"false\""))), 200,
                       { "<ilm:Status>4</ilm:Status>" }, { "Fault" }, 1 },
        EnvelopeCase { "unknown_block_for_another_role_soap12",
                       post (envelope (kStatusBody, kSoap12,
                                       audit_block ("env:mustUnderstand=\"true\" env:role=\"urn:example:auditor\""))),
                       200, { "<ilm:Status>4</ilm:Status>" }, { "Fault" }, 1 },
        EnvelopeCase { "security_must_be_understood_soap12",
                       post (envelope (kEnableBody, kSoap12, kSecurityMustUnderstand)), 400,
                       { "<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>" }, { "MustUnderstand" }, 1 },
        EnvelopeCase { "security_must_be_understood_soap11",
                       post (envelope (kEnableBody, kSoap11,
                                       std::regex_replace (kSecurityMustUnderstand, std::regex ("\"true\""), "\"1\""))),
                       500, { "<faultcode>ter:NotAuthorized</faultcode>" }, { "MustUnderstand" }, 1 }),
    [] (const testing::TestParamInfo<EnvelopeCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace wsd::test
