// An environment variable set or cleared for a scope, then put back as it
// was. For tests that run on one thread while they change it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace rellix::test {

class ScopedVariable {
 public:
  // `value` empty clears the variable.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* was = ::getenv(name)) saved_ = was;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace rellix::test
