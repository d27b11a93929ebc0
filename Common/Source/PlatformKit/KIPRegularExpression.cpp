/*
 * Compiles a pattern once into a std::regex and then runs searches and replacements with it.
 * Callers must check the created pointer before use, since a bad pattern yields null.
 */
#include "Common/Source/PlatformKit/KIPRegularExpression.h"

std::shared_ptr<KIPRegularExpression> KIPRegularExpression::initWithRegularExpression_options(const std::string& pattern,
                                                                                             uint32_t options) {
  auto flags = std::regex::ECMAScript;
  if (options & KIPRegularExpressionCaseInsensitive) flags |= std::regex::icase;
  std::shared_ptr<KIPRegularExpression> r(new KIPRegularExpression());
  // The standard library reports a pattern that does not compile by an
  // exception; here it is an expression that does not exist.
  try {
    r->regexp_ = std::regex(pattern, flags);
  } catch (const std::regex_error&) {
    return nullptr;
  }
  return r;
}

uint32_t KIPRegularExpression::numberOfMatchesInString(const std::string& text) const {
  // Walks the whole text and counts matches that do not overlap, so "aa" is found twice in "aaaa".
  return static_cast<uint32_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), regexp_), std::sregex_iterator()));
}

std::string KIPRegularExpression::stringByReplacingMatchesInString_withTemplate(const std::string& text,
                                                                                const std::string& replacement) const {
  // Replaces every match and copies the rest, so text without a match comes back unchanged.
  return std::regex_replace(text, regexp_, replacement);
}
