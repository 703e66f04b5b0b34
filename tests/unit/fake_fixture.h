/* Fixture for handler tests: a fresh fake platform and SOAP context per test,
 * and after each test the checks every handler must pass: each error it was
 * handed freed exactly once and the light-control calls made correctly. */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp () override { fake::reset (); }
  void TearDown () override
  {
    EXPECT_EQ (fake::errors_outstanding (), 0) << "an error handed to the module was not freed";
    EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
  }

  fake::Context soap;
};

/* The journal lines of a refused request for `action`. */
inline std::vector<std::string>
refused_journal (const std::string &action)
{
  return { "wssecurity_uh_allowed_access(" + action + ")", "soap_fault_generic(13, NULL)" };
}

/* ---- Access refusal, for every handler ---------------------------------- */

#include <cstring>
#include <functional>
#include <type_traits>

/* A refused request must end with fault 13: no other call, no log line, and
 * the response record exactly as the host handed it over. */
struct RefusalCase {
  std::string action;
  std::function<int (struct soap *, bool *response_untouched)> run;
};

inline void
PrintTo (const RefusalCase &c, std::ostream *os)
{
  *os << c.action;
}

template <typename T, typename = void> struct has_light_id : std::false_type {};
template <typename T>
struct has_light_id<T, std::void_t<decltype (std::declval<T> ().LightID)>> : std::true_type {};

template <typename Request, typename Response>
RefusalCase
refusal_case (const char *operation, int (*handler) (struct soap *, Request *, Response *))
{
  return { std::string ("ilm:") + operation, [handler] (struct soap *s, bool *untouched) {
            Request request;
            if constexpr (has_light_id<Request>::value)
              request.LightID = const_cast<char *> ("led0");
            Response response;
            unsigned char pattern[sizeof response];
            std::memset (pattern, 0xA5, sizeof pattern);
            std::memcpy (static_cast<void *> (&response), pattern, sizeof response);
            int result = handler (s, &request, &response);
            *untouched = std::memcmp (static_cast<const void *> (&response), pattern, sizeof response) == 0;
            return result;
          } };
}

#define REFUSAL_CASE(binding, operation) refusal_case (#operation, &__ilm##binding##__##operation)

class Refusal : public HandlerTest, public ::testing::WithParamInterface<RefusalCase> {};

inline std::string
refusal_case_name (const ::testing::TestParamInfo<RefusalCase> &info)
{
  return info.param.action.substr (4);
}
