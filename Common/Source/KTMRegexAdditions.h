// The regular-expression operations on a string with a pattern: each
// compiles the pattern with options 0 and calls the KTMRegex operation of
// the same meaning on the string (a pattern that does not compile answers
// no, nullopt or null). Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KTMRegex.h"

bool ktm_matchesPattern(const std::string& self, const std::string& pattern);
std::optional<std::vector<std::optional<std::string>>> ktm_subPatternsOfPattern(const std::string& self,
                                                                                const std::string& pattern);
std::optional<std::string> ktm_firstSubStringMatchedByPattern(const std::string& self, const std::string& pattern);
bool ktm_subStringMatchesPattern(const std::string& self, const std::string& pattern);
std::vector<std::string> ktm_allSubstringsMatchedByPattern(const std::string& self, const std::string& pattern);
std::shared_ptr<KTMRegexEnumerator> ktm_segmentEnumeratorForPattern(const std::string& self,
                                                                    const std::string& pattern);
std::shared_ptr<KTMRegexEnumerator> ktm_matchSegmentEnumeratorForPattern(const std::string& self,
                                                                         const std::string& pattern);
std::optional<std::string> ktm_stringByReplacingMatchesOfPattern_withReplacement(const std::string& self,
                                                                                 const std::string& pattern,
                                                                                 const std::string& replacement);
