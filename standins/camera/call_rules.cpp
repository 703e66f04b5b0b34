/* Failure and delay rules: the first matching rule of each kind applies, a
 * rule set again for the same service, method and property replaces it. */
#include "call_rules.h"

#include <algorithm>

// Decides which calls fail or come late, from two separate lists of rules. set_failure() and
// set_delay() store rules through put(); decide() takes the first match in each list and spends
// one of its count. Order in a list is therefore priority, and an earlier rule with empty fields
// hides a later, more specific one.
bool CallRules::Rule::matches(const std::string &s, const std::string &m,
                              const std::string &p) const {
  return (service.empty() || service == s) && (method.empty() || method == m) &&
         (property.empty() || property == p);
}

// Compares the fields literally, so "" replaces only "" here and is no wildcard. A replaced rule
// moves to the end of the list and loses its priority; a count of 0 only removes.
void CallRules::put(std::vector<Rule> &rules, Rule rule) {
  auto same = std::find_if(rules.begin(), rules.end(), [&](const Rule &r) {
    return r.service == rule.service && r.method == rule.method && r.property == rule.property;
  });
  if (same != rules.end()) rules.erase(same);
  if (rule.count != 0) rules.push_back(std::move(rule));
}

CallRules::Rule *CallRules::first_match(std::vector<Rule> &rules, const std::string &s,
                                        const std::string &m, const std::string &p) {
  for (Rule &rule : rules)
    if (rule.matches(s, m, p)) return &rule;
  return nullptr;
}

void CallRules::use_up(std::vector<Rule> &rules, Rule *rule) {
  // A count of 2 goes to 1, then to 0 and the rule is erased; -1 is never decremented. Erasing
  // invalidates the pointer, so callers copy what they need first.
  if (rule->count > 0 && --rule->count == 0)
    rules.erase(rules.begin() + (rule - rules.data()));
}

void CallRules::set_failure(const std::string &service, const std::string &method,
                            const std::string &property, const std::string &error_name,
                            const std::string &message, int count) {
  Rule rule;
  rule.service = service;
  rule.method = method;
  rule.property = property;
  rule.count = count;
  rule.error_name = error_name;
  rule.message = message;
  put(failures_, std::move(rule));
}

void CallRules::set_delay(const std::string &service, const std::string &method,
                          const std::string &property, unsigned delay_ms, int count) {
  Rule rule;
  rule.service = service;
  rule.method = method;
  rule.property = property;
  rule.count = count;
  rule.delay_ms = delay_ms;
  put(delays_, std::move(rule));
}

void CallRules::clear() {
  failures_.clear();
  delays_.clear();
}

CallDecision CallRules::decide(const std::string &service, const std::string &method,
                               const std::string &property) {
  CallDecision decision;
  if (Rule *failure = first_match(failures_, service, method, property)) {
    decision.fail = true;
    decision.error_name = failure->error_name;
    decision.message = failure->message;
    use_up(failures_, failure);
  }
  // Looked up even when the call fails, so an error can be delayed too, and both rules are used up
  // by the same call.
  if (Rule *delay = first_match(delays_, service, method, property)) {
    decision.delay_ms = delay->delay_ms;
    use_up(delays_, delay);
  }
  return decision;
}
