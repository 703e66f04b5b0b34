/* Failure and delay rules set through the control interface: which calls a
 * service answers with a D-Bus error, and which it answers late. Used from
 * the main thread only. */
#pragma once

#include <string>
#include <vector>

struct CallDecision {
  bool fail = false;
  std::string error_name;
  std::string message;
  unsigned delay_ms = 0;
};

class CallRules {
 public:
  // count: N > 0 the next N matching calls, -1 all until cleared, 0 removes
  // the rule of the same service, method and property. "" matches anything.
  void set_failure(const std::string &service, const std::string &method,
                   const std::string &property, const std::string &error_name,
                   const std::string &message, int count);
  void set_delay(const std::string &service, const std::string &method,
                 const std::string &property, unsigned delay_ms, int count);
  void clear();
  // What to do with one call; uses up one of each matching rule's count.
  CallDecision decide(const std::string &service, const std::string &method,
                      const std::string &property);

 private:
  struct Rule {
    std::string service, method, property;
    int count = 0;
    std::string error_name, message;  // failure rules
    unsigned delay_ms = 0;            // delay rules
    bool matches(const std::string &s, const std::string &m, const std::string &p) const;
  };
  static void put(std::vector<Rule> &rules, Rule rule);
  static Rule *first_match(std::vector<Rule> &rules, const std::string &s,
                           const std::string &m, const std::string &p);
  static void use_up(std::vector<Rule> &rules, Rule *rule);

  std::vector<Rule> failures_;
  std::vector<Rule> delays_;
};
