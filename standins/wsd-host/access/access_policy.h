/* Which level each action needs. The built-in policy covers the light
 * service's operations: the Get... ones need User, all others Operator; and
 * the console's, which it checks through the host (console:ChangeScene,
 * Operator). A
 * policy file replaces it entirely, one action a line:
 *
 *   # comment
 *   ilm:SetManualIntensity Administrator
 *
 * An action that the policy does not name is refused to everyone. */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/access_level.h"

namespace wsd {

class AccessPolicy {
 public:
  // "ilm:" + each operation name; Get... → User, the rest → Operator; and
  // the console's actions.
  static AccessPolicy for_operations (const std::vector<std::string> &operations);
  static std::optional<AccessPolicy> load (const std::string &path, std::string &error);
  static std::optional<AccessPolicy> parse (const std::string &text, const std::string &origin,
                                            std::string &error);

  std::optional<AccessLevel> required_level (const std::string &action) const;
  const std::map<std::string, AccessLevel> &rules () const { return rules_; }

 private:
  std::map<std::string, AccessLevel> rules_;
};

}  // namespace wsd
