/* Operations that are one light-control call inside the frame (getters of
 * one int32, setters of one value): what a case of SingleCall needs to run
 * one of them. The test itself is in single_call_test.cpp; the intensity and
 * angle tests instantiate it with their operations. */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fake_fixture.h"
#include "platform/soap_records.h"

struct SingleCallCase {
  std::string operation;  /* "GetManualIntensity" */
  std::string function;   /* the light-control call, "lc_get_manual_intensity" */
  std::string call;       /* its journal line, "lc_get_manual_intensity(led3)" */
  /* Runs the handler on a fresh request; for a getter, *answer receives the
   * response field (it holds kUnwritten when the handler left it alone). */
  std::function<int (struct soap *, std::optional<gint32> *answer)> run;
};

constexpr gint32 kUnwritten = -12345;

inline void
PrintTo (const SingleCallCase &c, std::ostream *os)
{
  *os << c.operation;
}

inline std::string
single_call_name (const ::testing::TestParamInfo<SingleCallCase> &info)
{
  return info.param.operation;
}

/* A getter whose response field `field` receives the call's int32. */
template <typename Request, typename Response>
SingleCallCase
getter_case (const char *operation, const char *function, const char *call,
             int (*handler) (struct soap *, Request *, Response *), int Response::*field,
             std::function<void (Request &)> fill)
{
  return { operation, function, call, [=] (struct soap *soap, std::optional<gint32> *answer) {
            Request request{};
            fill (request);
            Response response{};
            response.*field = kUnwritten;
            int result = handler (soap, &request, &response);
            *answer = response.*field;
            return result;
          } };
}

/* A setter: the call's journal line shows what it passed. */
template <typename Request, typename Response>
SingleCallCase
setter_case (const char *operation, const char *function, const char *call,
             int (*handler) (struct soap *, Request *, Response *), std::function<void (Request &)> fill)
{
  return { operation, function, call, [=] (struct soap *soap, std::optional<gint32> *answer) {
            Request request{};
            fill (request);
            Response response{};
            answer->reset ();
            return handler (soap, &request, &response);
          } };
}

class SingleCall : public HandlerTest, public ::testing::WithParamInterface<SingleCallCase> {};
