// Points the application root (RELLIX_HOME) at a fresh temporary folder for
// one test and removes it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Platform/Foundation/Files.h"

namespace plat::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rellix-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("RELLIX_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    files::removeItem(root_);
    ::unsetenv("RELLIX_HOME");
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace plat::testing
