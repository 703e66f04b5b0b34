/* A parameter store of the test's own: a fresh store file in a temporary
 * directory, named in ILM_PARAM_STORE for the test process and the children
 * it starts afterwards (restored on destruction). Changes take effect at the
 * next read, as with paramctl.
 *
 *   ilm_test::TempParamStore params;
 *   ASSERT_TRUE(params.set("root.ImageSource.I0.DayNight.IrCutFilter", "auto"));
 *   ASSERT_TRUE(params.remove("root.PTZ.Various.V1.IrCutFilter"));
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ilm_test {

class TempParamStore {
 public:
  TempParamStore();
  ~TempParamStore();
  TempParamStore(const TempParamStore &) = delete;
  TempParamStore &operator=(const TempParamStore &) = delete;

  const std::string &path() const { return path_; }
  ::testing::AssertionResult set(const std::string &name, const std::string &value);
  ::testing::AssertionResult remove(const std::string &name);

 private:
  std::string dir_;
  std::string path_;
  bool had_previous_ = false;
  std::string previous_;
};

}  // namespace ilm_test
