/*
 * Compiles the given pattern on each call, runs one KTMRegex operation on the string and lets go
 * of the expression. Nothing is cached here, so a caller that applies one pattern to many strings
 * does better to hold a KTMRegex itself. The two enumerator functions return an object that
 * outlives the call and shares ownership of its expression.
 */
#include "Common/Source/KTMRegexAdditions.h"

bool ktm_matchesPattern(const std::string& self, const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  // The null test comes first because an empty or malformed pattern gives no expression; that
  // counts as no match.
  return regex && regex->matchesString(self);
}

std::optional<std::vector<std::optional<std::string>>> ktm_subPatternsOfPattern(const std::string& self,
                                                                                const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  // The outer nullopt has two causes, a pattern that does not compile and a string that is not
  // matched whole; the caller cannot tell them apart.
  if (!regex) return std::nullopt;
  return regex->subPatternsOfString(self);
}

std::optional<std::string> ktm_firstSubStringMatchedByPattern(const std::string& self, const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  if (!regex) return std::nullopt;
  return regex->firstSubStringMatchedInString(self);
}

bool ktm_subStringMatchesPattern(const std::string& self, const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  return regex && regex->matchesSubStringInString(self);
}

std::vector<std::string> ktm_allSubstringsMatchedByPattern(const std::string& self, const std::string& pattern) {
  std::vector<std::string> texts;
  auto regex = KTMRegex::regexWithPattern(pattern);
  // A bad pattern and a string without matches both give an empty list.
  if (!regex) return texts;
  auto enumerator = regex->matchSegmentEnumeratorForString(self);
  while (auto segment = enumerator->nextObject()) texts.push_back(segment->string());
  return texts;
}

std::shared_ptr<KTMRegexEnumerator> ktm_segmentEnumeratorForPattern(const std::string& self,
                                                                    const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  return regex ? regex->segmentEnumeratorForString(self) : nullptr;
}

std::shared_ptr<KTMRegexEnumerator> ktm_matchSegmentEnumeratorForPattern(const std::string& self,
                                                                         const std::string& pattern) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  return regex ? regex->matchSegmentEnumeratorForString(self) : nullptr;
}

std::optional<std::string> ktm_stringByReplacingMatchesOfPattern_withReplacement(const std::string& self,
                                                                                 const std::string& pattern,
                                                                                 const std::string& replacement) {
  auto regex = KTMRegex::regexWithPattern(pattern);
  // Returning nullopt rather than the unchanged text keeps a bad pattern distinct from a text with
  // no matches.
  if (!regex) return std::nullopt;
  return regex->stringByReplacingMatchesInString_withReplacement(self, replacement);
}
