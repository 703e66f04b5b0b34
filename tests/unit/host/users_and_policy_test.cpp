/* The users file (format, and the refusal of a file others may read) and
 * the per-action level policy (built-in and from a file). */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "access/access_policy.h"
#include "access/credentials.h"

namespace {

using wsd::AccessLevel;
using wsd::AccessPolicy;
using wsd::Credentials;

TEST (Credentials, ReadsUsersLevelsAndPasswordsWithColons)
{
  std::string error;
  // Only the first two colons separate fields: admin:Administrator:a:b:c gives the password a:b:c.
  // Level names match in any of the letter cases used here, comments may be indented, and the
  // carriage return of a CRLF line must not become part of the password.
  auto credentials = Credentials::parse ("# users\n"
                                         "\n"
                                         "admin:Administrator:a:b:c\n"
                                         "  # indented comment\n"
                                         "op:operator:pw\r\n"
                                         "viewer:USER:x\n",
                                         "users", error);
  ASSERT_TRUE (credentials) << error;
  // Three users from six lines: the two comments and the blank line add none.
  ASSERT_EQ (credentials->users ().size (), 3u);
  EXPECT_EQ (credentials->find ("admin")->level, AccessLevel::Administrator);
  EXPECT_EQ (credentials->find ("admin")->password, "a:b:c");
  EXPECT_EQ (credentials->find ("op")->level, AccessLevel::Operator);
  EXPECT_EQ (credentials->find ("op")->password, "pw");
  EXPECT_EQ (credentials->find ("viewer")->level, AccessLevel::User);
  // An unknown name gives null, so callers have to check before they use the result.
  EXPECT_EQ (credentials->find ("nobody"), nullptr);
}

// Shared with the policy's test of malformed lines below. The error part is looked for anywhere in
// the message, which leaves the rest of the wording free.
struct BadUsersCase {
  const char *text;
  const char *error_part;
};

TEST (Credentials, RefusesMalformedLinesNamingTheLine)
{
  // The messages start with the name passed to parse and a line number counted from 1. In the
  // second case the first line is good and the second is not, so the error says users:2. One bad
  // line refuses the whole text, including the good lines before it.
  const BadUsersCase cases[] = {
    { "admin:Administrator\n", "users:1: expected name:Level:password" },
    { "ok:User:x\nadmin\n", "users:2: expected" },
    { ":User:x\n", "users:1: a user name" },
    { "bad name:User:x\n", "users:1: a user name" },
    { "a:Root:x\n", "users:1: unknown level \"Root\"" },
    { "a:User:\n", "users:1: empty password" },
    { "a:User:x\na:Operator:y\n", "users:2: user a is named twice" },
  };
  for (const BadUsersCase &c : cases) {
    std::string error;
    EXPECT_FALSE (Credentials::parse (c.text, "users", error)) << c.text;
    EXPECT_NE (error.find (c.error_part), std::string::npos) << "text: " << c.text << "\nerror: " << error;
  }
}

class CredentialsFile : public ::testing::Test {
 protected:
  void SetUp () override
  {
    char pattern[] = "/tmp/host-access-test-XXXXXX";
    ASSERT_TRUE (mkdtemp (pattern));
    dir_ = pattern;
    path_ = dir_ + "/users";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a test loads it. The file's mode depends on the umask here, which is why the tests
    // set it themselves before loading.
    std::ofstream (path_) << "admin:Administrator:secret\n";
  }
  void TearDown () override
  {
    // The file goes first, since rmdir removes only an empty directory.
    unlink (path_.c_str ());
    rmdir (dir_.c_str ());
  }
  std::string dir_, path_;
};

TEST_F (CredentialsFile, ReadsAFileOnlyItsOwnerMayReadOrWrite)
{
  // Read permission for the owner is enough; a file the owner cannot write is accepted too.
  for (mode_t mode : { 0600, 0400 }) {
    ASSERT_EQ (chmod (path_.c_str (), mode), 0);
    std::string error;
    auto credentials = Credentials::load (path_, error);
    ASSERT_TRUE (credentials) << std::oct << mode << ": " << error;
    EXPECT_EQ (credentials->find ("admin")->password, "secret");
  }
}

TEST_F (CredentialsFile, RefusesAFileOpenToGroupOrOthers)
{
  // The first four modes each add a single bit for group or others, read or write, so that no one
  // bit can be overlooked; the last two combine bits. Write access alone is refused as well, since
  // it would let others change the users.
  for (mode_t mode : { 0640, 0604, 0620, 0602, 0644, 0660 }) {
    ASSERT_EQ (chmod (path_.c_str (), mode), 0);
    std::string error;
    EXPECT_FALSE (Credentials::load (path_, error)) << std::oct << mode;
    // The message must contain the command that cures the problem, with the path of this very
    // file.
    EXPECT_NE (error.find ("chmod 600 " + path_), std::string::npos) << error;
  }
}

TEST_F (CredentialsFile, RefusesWhatIsNotARegularFileOrIsMissing)
{
  std::string error;
  // With no bits for group or others the directory would pass the mode check, so the refusal below
  // must come from its not being a regular file.
  ASSERT_EQ (chmod (dir_.c_str (), 0700), 0);
  EXPECT_FALSE (Credentials::load (dir_, error));
  EXPECT_NE (error.find ("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE (Credentials::load (dir_ + "/missing", error));
  EXPECT_NE (error.find ("cannot open"), std::string::npos) << error;
}

TEST (AccessPolicy, DefaultGivesReadsToUsersAndWritesToOperators)
{
  // The operations are given without a prefix, but the policy is asked for ilm: names. By the
  // built-in rule the two operations starting with Get need only User, while the other two need
  // Operator.
  AccessPolicy policy = AccessPolicy::for_operations (
      { "GetLightStatus", "EnableLight", "GetServiceCapabilities", "SetManualIntensity" });
  EXPECT_EQ (policy.required_level ("ilm:GetLightStatus"), AccessLevel::User);
  EXPECT_EQ (policy.required_level ("ilm:GetServiceCapabilities"), AccessLevel::User);
  EXPECT_EQ (policy.required_level ("ilm:EnableLight"), AccessLevel::Operator);
  EXPECT_EQ (policy.required_level ("ilm:SetManualIntensity"), AccessLevel::Operator);
  // Unknown actions, and names without the prefix, are not in the policy.
  EXPECT_EQ (policy.required_level ("ilm:Reboot"), std::nullopt);
  EXPECT_EQ (policy.required_level ("GetLightStatus"), std::nullopt);
  // Action names are compared with their letter case, unlike the level names in the files.
  EXPECT_EQ (policy.required_level ("ilm:getlightstatus"), std::nullopt);
}

TEST (AccessPolicy, FileReplacesTheDefault)
{
  std::string error;
  // Fields may be separated by several spaces, a comment may follow a rule on its line, and the
  // level may be in lower case.
  auto policy = AccessPolicy::parse ("# who may do what\n"
                                     "ilm:GetLightStatus   Administrator  # tightened\n"
                                     "\n"
                                     "ilm:EnableLight user\n",
                                     "policy", error);
  ASSERT_TRUE (policy) << error;
  EXPECT_EQ (policy->rules ().size (), 2u);
  // A file may move an action either way from the built-in level: this one rises from User to
  // Administrator, and the next falls from Operator to User.
  EXPECT_EQ (policy->required_level ("ilm:GetLightStatus"), AccessLevel::Administrator);
  EXPECT_EQ (policy->required_level ("ilm:EnableLight"), AccessLevel::User);
  // An action the file leaves out does not fall back to the built-in level; it has no level at
  // all.
  EXPECT_EQ (policy->required_level ("ilm:DisableLight"), std::nullopt);
}

TEST (AccessPolicy, RefusesMalformedLines)
{
  // A rule is exactly an action and a level, so a missing or an extra word is refused. Naming an
  // action twice is an error at the second line, policy:2, so neither rule silently wins over the
  // other.
  const BadUsersCase cases[] = {
    { "ilm:EnableLight\n", "policy:1: expected" },
    { "ilm:EnableLight Operator extra\n", "policy:1: expected" },
    { "ilm:EnableLight Boss\n", "policy:1: unknown level \"Boss\"" },
    { "ilm:EnableLight User\nilm:EnableLight Operator\n", "policy:2: action ilm:EnableLight is named twice" },
  };
  for (const BadUsersCase &c : cases) {
    std::string error;
    EXPECT_FALSE (AccessPolicy::parse (c.text, "policy", error)) << c.text;
    EXPECT_NE (error.find (c.error_part), std::string::npos) << "text: " << c.text << "\nerror: " << error;
  }
}

}  // namespace
