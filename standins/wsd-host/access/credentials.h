/* The users of the camera: name, level and password, read from a file that
 * only its owner may read. One user a line:
 *
 *   # comment
 *   name:Level:password
 *
 * Level is Administrator, Operator or User; the password is the rest of the
 * line (it may hold colons). A digest check needs the password itself, so
 * the file is as secret as the passwords. */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "access/access_level.h"

namespace wsd {

struct UserEntry {
  AccessLevel level;
  std::string password;
};

class Credentials {
 public:
  // Reads `path`. Refuses (with the reason and what to do in `error`) a file
  // that is not a regular file, that group or others may read or write, or
  // that has a malformed line or a user named twice.
  static std::optional<Credentials> load (const std::string &path, std::string &error);
  // The same from text, for tests and for users given by other means.
  static std::optional<Credentials> parse (const std::string &text, const std::string &origin,
                                           std::string &error);

  const UserEntry *find (const std::string &name) const;
  const std::map<std::string, UserEntry> &users () const { return users_; }

 private:
  std::map<std::string, UserEntry> users_;
};

bool is_valid_user_name (const std::string &name);

}  // namespace wsd
