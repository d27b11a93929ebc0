// Scratch folders for tests. TemporaryFolder is a fresh folder under $TMPDIR
// (or /tmp) removed with everything in it when the object goes.
// TemporaryHome also points the application's root (RELLIX_HOME), and with it
// user defaults, the keychain store and the data folder, at such a folder for
// its lifetime; TemporaryHomeTest is the same as a fixture. TemporaryFolder
// is header-only, so that the server launchers and benchmarks can use it
// without linking TestSupport. ChildFoldersInside keeps a death test's child
// process from leaving its own folders behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rellix::test {

class TemporaryFolder {
 public:
  // `prefix` names the folder, to tell leftovers apart if a test crashed.
  explicit TemporaryFolder(const std::string& prefix = "rellix-test") {
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
      // Nothing a test could do without its folder; say why before stopping.
      std::perror(("mkdtemp " + pattern).c_str());
      std::abort();
    }
    path_ = buffer.data();
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A death test's child process (threadsafe style) runs the fixture's set-up
// again and dies without tearing down, so the folders it makes would stay.
// While this lives, new folders go inside `parent` (TMPDIR, which the child
// inherits): a folder of the test's own, removed with it. Made before the
// test starts other threads, which might read the environment meanwhile.
class ChildFoldersInside {
 public:
  explicit ChildFoldersInside(const std::string& parent) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", parent.c_str(), 1);
  }
  ~ChildFoldersInside() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ChildFoldersInside(const ChildFoldersInside&) = delete;
  ChildFoldersInside& operator=(const ChildFoldersInside&) = delete;

 private:
  std::optional<std::string> old_;
};

class TemporaryHome {
 public:
  explicit TemporaryHome(const std::string& prefix = "rellix-home");
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& path() const { return folder_.path(); }

 private:
  TemporaryFolder folder_;
};

class TemporaryHomeTest : public ::testing::Test {
 protected:
  const std::string& root() const { return home_.path(); }

 private:
  TemporaryHome home_;
};

}  // namespace rellix::test
