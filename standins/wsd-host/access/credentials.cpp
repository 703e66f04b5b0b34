/* Reading the credentials file, with its permission check done on the open
 * file (fstat), so the file checked is the file read. */
#include "access/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace wsd {

// The allowed set leaves out the colon, which separates the fields of a credentials line, and
// white space, so an indented entry is refused by parse.
bool
is_valid_user_name (const std::string &name)
{
  if (name.empty () || name.size () > 64)
    return false;
  for (char c : name)
    if (!(isalnum (static_cast<unsigned char> (c)) || c == '.' || c == '_' || c == '-' || c == '@'))
      return false;
  return true;
}

// Stops at the first bad line and returns nothing, so a caller never gets a partly read user list.
// Text with only blank lines and comments gives an empty list, not an error.
std::optional<Credentials>
Credentials::parse (const std::string &text, const std::string &origin, std::string &error)
{
  Credentials credentials;
  std::istringstream lines (text);
  std::string line;
  for (int number = 1; std::getline (lines, line); number++) {
    // getline leaves the '\r' of a CRLF line ending, which would otherwise become the last
    // character of the password.
    if (!line.empty () && line.back () == '\r')
      line.pop_back ();
    size_t first = line.find_first_not_of (" \t");
    if (first == std::string::npos || line[first] == '#')
      continue;
    std::string where = origin + ":" + std::to_string (number);
    size_t colon1 = line.find (':');
    // If there is no first colon, npos is passed on instead of searching from npos + 1, which
    // wraps to 0. One test below then covers both missing colons.
    size_t colon2 = colon1 == std::string::npos ? colon1 : line.find (':', colon1 + 1);
    if (colon2 == std::string::npos) {
      error = where + ": expected name:Level:password";
      return std::nullopt;
    }
    std::string name = line.substr (0, colon1);
    std::string level_text = line.substr (colon1 + 1, colon2 - colon1 - 1);
    // Only the first two colons split the line: "ann:User:a:b" has the password "a:b". Trailing
    // blanks are kept as part of it.
    std::string password = line.substr (colon2 + 1);
    if (!is_valid_user_name (name)) {
      error = where + ": a user name is 1 to 64 letters, digits or . _ - @";
      return std::nullopt;
    }
    std::optional<AccessLevel> level = parse_access_level (level_text);
    if (!level) {
      error = where + ": unknown level \"" + level_text + "\" (Administrator, Operator or User)";
      return std::nullopt;
    }
    if (password.empty ()) {
      error = where + ": empty password for user " + name;
      return std::nullopt;
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated name is
    // noticed.
    if (!credentials.users_.emplace (name, UserEntry { *level, password }).second) {
      error = where + ": user " + name + " is named twice";
      return std::nullopt;
    }
  }
  return credentials;
}

std::optional<Credentials>
Credentials::load (const std::string &path, std::string &error)
{
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  int fd = open (path.c_str (), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot open credentials file " + path + ": " + strerror (errno);
    return std::nullopt;
  }
  struct stat info;
  if (fstat (fd, &info) != 0 || !S_ISREG (info.st_mode)) {
    close (fd);
    error = "credentials file " + path + " is not a regular file";
    return std::nullopt;
  }
  // A single group or other bit is enough to refuse: 0640 fails, while 0600 and 0400 pass.
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    close (fd);
    char mode[8];
    snprintf (mode, sizeof mode, "%04o", static_cast<unsigned> (info.st_mode & 07777));
    error = "credentials file " + path + " is open to group or others (mode " + mode +
            "); make it private with: chmod 600 " + path;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read (fd, buffer, sizeof buffer)) > 0)
    text.append (buffer, static_cast<size_t> (n));
  // close may overwrite errno, so the value left by read is saved first for the message below.
  int read_errno = errno;
  close (fd);
  if (n < 0) {
    error = "cannot read credentials file " + path + ": " + strerror (read_errno);
    return std::nullopt;
  }
  return parse (text, path, error);
}

// The pointer refers to an entry inside users_, so it must not outlive this object; null means an
// unknown user.
const UserEntry *
Credentials::find (const std::string &name) const
{
  auto it = users_.find (name);
  return it == users_.end () ? nullptr : &it->second;
}

}  // namespace wsd
