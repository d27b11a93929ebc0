// The open-in kit's regular expressions: one compiled pattern (ECMAScript
// syntax, "$1" for a captured group in templates) behind the small
// interface the scheme mappings use, and the factory that makes them.
//
// Immutable after creation; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>

class KIPRegularExpressionDelegate {
 public:
  virtual ~KIPRegularExpressionDelegate() = default;
  virtual uint32_t numberOfMatchesInString(const std::string& text) const = 0;
  virtual std::string stringByReplacingMatchesInString_withTemplate(const std::string& text,
                                                                    const std::string& replacement) const = 0;
};

enum : uint32_t { KIPRegularExpressionCaseInsensitive = 1 };

class KIPRegularExpression : public KIPRegularExpressionDelegate {
 public:
  // Null when the pattern does not compile.
  static std::shared_ptr<KIPRegularExpression> initWithRegularExpression_options(const std::string& pattern,
                                                                                 uint32_t options);
  uint32_t numberOfMatchesInString(const std::string& text) const override;
  std::string stringByReplacingMatchesInString_withTemplate(const std::string& text,
                                                            const std::string& replacement) const override;

 private:
  KIPRegularExpression() = default;
  std::regex regexp_;
};

class KIPFactoryDelegate {
 public:
  virtual ~KIPFactoryDelegate() = default;
  virtual std::shared_ptr<KIPRegularExpressionDelegate> newRegularExpression_options(const std::string& pattern,
                                                                                     uint32_t options) = 0;
};

// The factory a mapping uses when none is given.
class KIPDefaultRegularExpressionFactory : public KIPFactoryDelegate {
 public:
  std::shared_ptr<KIPRegularExpressionDelegate> newRegularExpression_options(const std::string& pattern,
                                                                             uint32_t options) override {
    return KIPRegularExpression::initWithRegularExpression_options(pattern, options);
  }
};
