/* The per-action level policy: built-in default, or read from a file. */
#include "access/access_policy.h"

#include <fstream>
#include <sstream>

namespace wsd {

// Builds a table from action name to the lowest level that may perform it, and answers lookups in
// it. The table comes either from a list of operation names plus fixed console entries, or from a
// file that load reads whole and hands to parse. Parsing stops at the first bad line, so the
// caller gets a complete policy or none, with the reason in `error`.
AccessPolicy
AccessPolicy::for_operations (const std::vector<std::string> &operations)
{
  AccessPolicy policy;
  for (const std::string &operation : operations) {
    bool is_read = operation.compare (0, 3, "Get") == 0;
    policy.rules_["ilm:" + operation] = is_read ? AccessLevel::User : AccessLevel::Operator;
  }
  policy.rules_["console:SignIn"] = AccessLevel::User;
  policy.rules_["console:WatchFeed"] = AccessLevel::User;
  policy.rules_["console:ChangeScene"] = AccessLevel::Operator;
  return policy;
}

std::optional<AccessPolicy>
AccessPolicy::parse (const std::string &text, const std::string &origin, std::string &error)
{
  AccessPolicy policy;
  std::istringstream lines (text);
  std::string line;
  for (int number = 1; std::getline (lines, line); number++) {
    std::istringstream fields (line);
    std::string action, level_text, extra;
    if (!(fields >> action) || action[0] == '#')
      continue;
    std::string where = origin + ":" + std::to_string (number);
    // A third word is accepted only when it starts with '#': "ilm:EnableLight Operator # note"
    // parses, "ilm:EnableLight Operator note" does not.
    if (!(fields >> level_text) || (fields >> extra && extra[0] != '#')) {
      error = where + ": expected \"<action> <level>\", for example \"ilm:EnableLight Operator\"";
      return std::nullopt;
    }
    std::optional<AccessLevel> level = parse_access_level (level_text);
    if (!level) {
      error = where + ": unknown level \"" + level_text + "\" (Administrator, Operator or User)";
      return std::nullopt;
    }
    // emplace keeps an existing entry and reports false, so a repeated action is an error, not a
    // silent override.
    if (!policy.rules_.emplace (action, *level).second) {
      error = where + ": action " + action + " is named twice";
      return std::nullopt;
    }
  }
  return policy;
}

std::optional<AccessPolicy>
AccessPolicy::load (const std::string &path, std::string &error)
{
  std::ifstream file (path);
  if (!file) {
    error = "cannot open access policy file " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf ();
  return parse (text.str (), path, error);
}

std::optional<AccessLevel>
AccessPolicy::required_level (const std::string &action) const
{
  auto it = rules_.find (action);
  if (it == rules_.end ())
    return std::nullopt;
  return it->second;
}

}  // namespace wsd
