/* TempParamStore: a throw-away store file for one test, written with the
 * store's own atomic update. */
#include "param_store_file.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <string.h>

#include "param_store.h"

namespace ilm_test {

// Gives a test its own parameter store: the constructor makes a temporary directory and points the
// PARAM_STORE_ENV variable at a path inside it, without creating the file itself. set() and
// remove() both go through param_store_update() on that path, a null value standing for removal,
// and turn a negative errno result into a gtest failure text. The destructor puts the variable
// back and deletes the directory.
TempParamStore::TempParamStore() {
  g_autofree char *dir = g_dir_make_tmp("ilm-params-XXXXXX", nullptr);
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot make a directory for the parameter store";
    return;
  }
  dir_ = dir;
  path_ = dir_ + "/params";
  const char *previous = getenv(PARAM_STORE_ENV);
  had_previous_ = previous != nullptr;
  if (had_previous_) previous_ = previous;
  setenv(PARAM_STORE_ENV, path_.c_str(), 1);
}

TempParamStore::~TempParamStore() {
  if (had_previous_)
    setenv(PARAM_STORE_ENV, previous_.c_str(), 1);
  else
    unsetenv(PARAM_STORE_ENV);
  if (dir_.empty()) return;
  g_unlink(path_.c_str());
  // g_rmdir() removes only an empty directory, so the store and the .lock file beside it go first.
  g_unlink((path_ + ".lock").c_str());
  g_rmdir(dir_.c_str());
}

::testing::AssertionResult TempParamStore::set(const std::string &name, const std::string &value) {
  int result = param_store_update(path_.c_str(), name.c_str(), value.c_str());
  if (result == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot set " << name << " in " << path_ << ": "
                                       << strerror(-result);
}

::testing::AssertionResult TempParamStore::remove(const std::string &name) {
  int result = param_store_update(path_.c_str(), name.c_str(), nullptr);
  if (result == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot remove " << name << " from " << path_ << ": "
                                       << strerror(-result);
}

}  // namespace ilm_test
