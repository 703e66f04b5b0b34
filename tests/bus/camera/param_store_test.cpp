/* The parameter store stand-in: libparamclient's two calls over the store
 * file, changes and removals seen at the next read without restarting
 * anything (also while another thread reads), paramctl, and what the built
 * library exports. */
#include <dlfcn.h>
#include <errno.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "param_store_file.h"
#include "platform/param_client.h"
#include "private_bus.h"

namespace {

// Checks one store file from several sides: the client library called in this process, paramctl
// run as a separate program, and TempParamStore writing to the file directly. No path is passed to
// the library calls, so a test relies on its TempParamStore to lead them to the right file and
// must create it before the first read. read_param() and paramctl() turn the raw results into
// plain structs that the tests compare. The last test loads the built library and looks only at
// its symbols.
constexpr char kImageControlParam[] = "root.ImageSource.I0.DayNight.IrCutFilter";
constexpr char kPtzParam[] = "root.PTZ.Various.V1.IrCutFilter";

// found keeps a parameter set to the empty string apart from one that is not set, since value is
// "" in both cases.
struct Read {
  bool found;
  std::string value;
  int status;
};

Read read_param(const char *name) {
  cli_options options;
  cli_resetOptions(&options);
  // Expected statuses are 0 or a negative errno, so this start value shows up if the call leaves
  // the status unwritten.
  int status = 12345;
  char *value = cli_getCustomParam(name, &options, &status);
  // The text is copied before the buffer is freed. A null result must not reach the std::string,
  // which cannot be built from one.
  Read read = {value != nullptr, value != nullptr ? value : "", status};
  free(value);
  return read;
}

struct Tool {
  int exit_status;
  std::string out, err;
};

Tool paramctl(const ilm_test::TempParamStore &store, std::vector<std::string> args) {
  std::vector<std::string> argv = ilm_test::program_command("paramctl");
  argv.insert(argv.end(), {"--store", store.path()});
  argv.insert(argv.end(), args.begin(), args.end());
  // These point into the strings of argv, so they are collected only after the last insert; a
  // later change to argv could leave them dangling. g_spawn_sync() needs the closing null.
  std::vector<char *> pointers;
  for (auto &a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  g_autofree char *out = nullptr;
  g_autofree char *err = nullptr;
  int wait_status = -1;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, pointers.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                    &err, &wait_status, &error)) {
    ADD_FAILURE() << "cannot run paramctl: " << error->message;
    return {-1, "", ""};
  }
  // A tool ended by a signal gives -1, which no test expects as an exit status. Both texts are
  // copied into the result before the buffers are released.
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, out, err};
}

TEST(ParamClientTest, ReadsNamesAsKeysOfTheStoreFile) {
  ilm_test::TempParamStore store;
  // Written directly, so that the file can hold what a reader may meet but the tool would not
  // produce, such as a comment, a repeated name and a last line without a newline.
  ASSERT_TRUE(g_file_set_contents(store.path().c_str(),
                                  "# the camera's parameters\n"
                                  "root.ImageSource.I0.DayNight.IrCutFilter=auto\n"
                                  "root.PTZ.Various.V1.IrCutFilterX=off\n"
                                  "empty=\n"
                                  "with.equals=a=b\n"
                                  "\n"
                                  "dup=first\n"
                                  "dup=second\n"
                                  " spaced=x\n"
                                  "last=no newline",
                                  -1, nullptr));
  // The name ends at the first equals sign, so "with.equals=a=b" gives "a=b", and of two lines
  // with one name the later wins. Spaces count: " spaced=x" does not answer to "spaced". A usable
  // name that is not in the file gives -ENOENT, while one that could never be a key, being empty,
  // starting with # or containing an equals sign, gives -EINVAL.
  struct Case {
    const char *name;
    bool found;
    const char *value;
    int status;
  } cases[] = {
      {kImageControlParam, true, "auto", 0},
      {kPtzParam, false, "", -ENOENT},  // only a longer name is set
      {"root.ImageSource.I0.DayNight", false, "", -ENOENT},
      {"empty", true, "", 0},
      {"with.equals", true, "a=b", 0},
      {"with", false, "", -ENOENT},
      {"dup", true, "second", 0},
      {"spaced", false, "", -ENOENT},
      {"last", true, "no newline", 0},
      {"# the camera's parameters", false, "", -EINVAL},
      {"", false, "", -EINVAL},
      {"a=b", false, "", -EINVAL},
  };
  for (const Case &c : cases) {
    Read read = read_param(c.name);
    EXPECT_EQ(c.found, read.found) << c.name;
    EXPECT_EQ(c.value, read.value) << c.name;
    EXPECT_EQ(c.status, read.status) << c.name;
  }
  Read none = read_param(nullptr);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(-EINVAL, none.status);
}

TEST(ParamClientTest, ResetOptionsAndUnknownFlags) {
  ilm_test::TempParamStore store;
  ASSERT_TRUE(store.set(kPtzParam, "off"));
  // Both fields start out nonzero, so that the zeros checked below can only come from the reset.
  cli_options options = {1234, 99};
  cli_resetOptions(&options);
  EXPECT_EQ(0, options.timeout_ms);
  EXPECT_EQ(0, options.flags);
  // The parameter is set in the store, so the null result comes from the flag alone: an unknown
  // one is refused, not ignored.
  options.flags = 1;
  int status = 0;
  EXPECT_EQ(nullptr, cli_getCustomParam(kPtzParam, &options, &status));
  EXPECT_EQ(-EINVAL, status);
  char *value = cli_getCustomParam(kPtzParam, nullptr, nullptr);  // both optional
  ASSERT_NE(nullptr, value);
  EXPECT_STREQ("off", value);
  free(value);
}

TEST(ParamClientTest, AMissingStoreIsAnUnreadableParameter) {
  ilm_test::TempParamStore store;  // names a file that is not there yet
  Read read = read_param(kImageControlParam);
  EXPECT_FALSE(read.found);
  // A store file that does not exist gives the same status as a name missing from an existing one.
  EXPECT_EQ(-ENOENT, read.status);
}

TEST(ParamClientTest, ChangesAndRemovalsBySeparateToolAreSeenAtOnce) {
  ilm_test::TempParamStore store;
  // The steps build on each other, each starting from the store the last one left. The second
  // column is null when there is no value to pass, which differs from "", a real but empty
  // argument.
  const char *steps[][3] = {
      // paramctl command, then what the next read gives ("-" for none)
      {"set", "auto", "auto"},
      {"set", "off", "off"},
      {"set", "", ""},
      {"remove", nullptr, "-"},
      {"remove", nullptr, "-"},  // removing again is no error
      {"set", "no", "no"},
  };
  // The second name goes through all its steps while the first stays at "no", so the final listing
  // also shows that changing one name leaves the other's line alone.
  for (const char *name : {kImageControlParam, kPtzParam}) {
    for (const auto &step : steps) {
      std::vector<std::string> args = {step[0], name};
      if (step[1] != nullptr) args.push_back(step[1]);
      Tool tool = paramctl(store, args);
      ASSERT_EQ(0, tool.exit_status) << step[0] << ": " << tool.err;
      Read read = read_param(name);
      if (std::string(step[2]) == "-") {
        EXPECT_FALSE(read.found) << step[0] << " " << name;
        EXPECT_EQ(-ENOENT, read.status);
      } else {
        EXPECT_TRUE(read.found) << step[0] << " " << name;
        EXPECT_EQ(step[2], read.value) << step[0] << " " << name;
      }
    }
  }
  // One line per name, in the order they were first set.
  EXPECT_EQ(std::string(kImageControlParam) + "=no\n" + kPtzParam + "=no\n",
            paramctl(store, {"list"}).out);
}

TEST(ParamClientTest, AReaderNeverSeesAHalfWrittenStore) {
  ilm_test::TempParamStore store;
  // The 3000 bytes on either side put the wanted line in the middle of a file of over 6000 bytes.
  // A reader that met a truncated or partly written file would probably miss that line.
  ASSERT_TRUE(store.set("other.before", std::string(3000, 'b')));
  ASSERT_TRUE(store.set(kImageControlParam, "auto"));
  ASSERT_TRUE(store.set("other.after", std::string(3000, 'a')));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad{0};
  // Not atomic: only the reader thread writes it, and the main thread reads it after join().
  std::string bad_value;
  std::thread reader([&] {
    while (!done) {
      Read read = read_param(kImageControlParam);
      if (!read.found || (read.value != "auto" && read.value != "no")) {
        // Only the first bad read is kept, because bad++ returns 0 just once.
        if (bad++ == 0) bad_value = read.found ? read.value : "(none, status " + std::to_string(read.status) + ")";
      }
      ++reads;
    }
  });
  // The store starts at "auto" and even rounds write "no", so each of the 300 writes really
  // changes the value.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.set(kImageControlParam, i % 2 ? "auto" : "no"));
  done = true;
  reader.join();
  EXPECT_EQ(0, bad.load()) << "first bad read: " << bad_value;
  // Without at least one read, the zero count of bad ones would prove nothing.
  EXPECT_GT(reads.load(), 0);
}

TEST(ParamctlTest, ExitStatusesAndMessages) {
  ilm_test::TempParamStore store;
  // Exit status 1 means that the parameter is not set, and 2 that the command line was refused. An
  // empty err_part is found in any text, so the "list" row checks the status only.
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char *err_part;
  } cases[] = {
      {{"get", kPtzParam}, 1, "is not set in"},
      {{"set", "bad=name", "x"}, 2, "cannot be a parameter name"},
      {{"set", "#comment", "x"}, 2, "cannot be a parameter name"},
      {{"set", "name", "two\nlines"}, 2, "line break"},
      {{"set", "name"}, 2, "usage:"},
      {{"frobnicate"}, 2, "usage:"},
      {{}, 2, "usage:"},
      {{"list"}, 0, ""},
  };
  for (const Case &c : cases) {
    Tool tool = paramctl(store, c.args);
    EXPECT_EQ(c.exit_status, tool.exit_status) << testing::PrintToString(c.args);
    EXPECT_NE(std::string::npos, tool.err.find(c.err_part)) << tool.err;
  }
  ASSERT_EQ(0, paramctl(store, {"set", kPtzParam, "auto"}).exit_status);
  Tool get = paramctl(store, {"get", kPtzParam});
  EXPECT_EQ(0, get.exit_status);
  EXPECT_EQ("auto\n", get.out);
}

TEST(ParamClientLibraryTest, ExportsTheClientCallsAndNothingOfTheStore) {
  const std::string path = ilm_test::program_path("param_client");
  // RTLD_NOW makes a symbol that cannot be resolved fail here instead of at a first call. The
  // lookups below go through this handle, so symbols of the test program itself do not count.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  EXPECT_NE(nullptr, dlsym(library, "cli_resetOptions"));
  EXPECT_NE(nullptr, dlsym(library, "cli_getCustomParam"));
  for (const char *internal : {"param_store_lookup", "param_store_update", "param_store_path"})
    EXPECT_EQ(nullptr, dlsym(library, internal)) << internal << " leaks out of " << path;
  dlclose(library);
}

}  // namespace
