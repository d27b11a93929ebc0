// POSIX extended regular expressions (the C library's regcomp/regexec) over
// UTF-8 text: whole-string and substring tests, sub-pattern extraction,
// enumeration as alternating unmatched and matched segments, and
// replacement with back-references ("\1"). Offsets count bytes.
//
// Once compiled, an expression never changes and threads may share it;
// enumerators and segments stay on the thread that made them.
#pragma once

#include <regex.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

class KTMRegexEnumerator;
class KTMRegexStringSegment;

enum KTMRegexOptions : uint32_t {
  kKTMRegexOptionIgnoreCase = 1 << 0,
  // Without it, anchors match at line breaks and "." and bracket lists do
  // not match a newline.
  kKTMRegexOptionSupressNewlineSupport = 1 << 1,
};

inline constexpr const char* kKTMRegexErrorDomain = "com.kavora.brennolt.RegexDomain";
inline constexpr int64_t kKTMRegexPatternParseFailedError = -100;
inline constexpr const char* kKTMRegexPatternErrorPattern = "pattern";
inline constexpr const char* kKTMRegexPatternErrorErrorString = "patternError";

// A start and end byte offset; (-1, -1) for a sub-pattern that took no part.
struct KTMRegexMatch {
  int64_t start = -1;
  int64_t end = -1;
};

class KTMRegex : public std::enable_shared_from_this<KTMRegex> {
 public:
  static std::shared_ptr<KTMRegex> regexWithPattern(const std::string& pattern);
  static std::shared_ptr<KTMRegex> regexWithPattern_options(const std::string& pattern, uint32_t options);
  // Null for an empty pattern or one that does not compile; then `error`
  // (when given) holds domain kKTMRegexErrorDomain, code -100, and the
  // user-info "pattern" and "patternError" (the C library's message).
  static std::shared_ptr<KTMRegex> regexWithPattern_options_withError(const std::string& pattern, uint32_t options,
                                                                      plat::Error* error);
  static std::shared_ptr<KTMRegex> initWithPattern(const std::string& pattern);
  static std::shared_ptr<KTMRegex> initWithPattern_options(const std::string& pattern, uint32_t options);
  static std::shared_ptr<KTMRegex> initWithPattern_options_withError(const std::string& pattern, uint32_t options,
                                                                     plat::Error* error);
  ~KTMRegex();
  KTMRegex(const KTMRegex&) = delete;
  KTMRegex& operator=(const KTMRegex&) = delete;

  // A backslash before each of $ ( ) * + . ? [ \ ^ { |.
  static std::string escapedPatternForString(const std::string& text);

  const std::string& pattern() const { return pattern_; }
  uint32_t options() const { return options_; }
  uint32_t subPatternCount() const { return static_cast<uint32_t>(regexData_.re_nsub); }

  // The whole string matches.
  bool matchesString(const std::string& text) const;
  // When the whole string matches: the whole text then each sub-pattern's
  // text (nullopt for one that took no part); nullopt otherwise.
  std::optional<std::vector<std::optional<std::string>>> subPatternsOfString(const std::string& text) const;
  std::optional<std::string> firstSubStringMatchedInString(const std::string& text) const;
  bool matchesSubStringInString(const std::string& text) const;

  std::shared_ptr<KTMRegexEnumerator> segmentEnumeratorForString(const std::string& text);
  std::shared_ptr<KTMRegexEnumerator> matchSegmentEnumeratorForString(const std::string& text);

  std::string stringByReplacingMatchesInString_withReplacement(const std::string& text,
                                                               const std::string& replacement);

  std::string description() const;

  // Searches bytes [from, end) of `text`; fills subPatternCount() + 1
  // records with offsets into `text`. `atBeginning` lets "^" match at
  // `from`. False when there is no match or the search failed.
  bool search(const std::string& text, int64_t from, bool atBeginning, std::vector<KTMRegexMatch>* matches) const;

 private:
  KTMRegex() = default;
  std::string pattern_;
  uint32_t options_ = 0;
  regex_t regexData_{};
  bool compiled_ = false;
};

// One segment of an enumerated string: a match (with its sub-patterns) or
// the unmatched text between matches.
class KTMRegexStringSegment {
 public:
  bool isMatch() const { return isMatch_; }
  // Sub-pattern 0's text.
  std::string string() const;
  // Sub-pattern n's text; nullopt above the sub-pattern count or when it
  // took no part.
  std::optional<std::string> subPatternString(uint32_t index) const;
  std::string description() const;

 private:
  friend class KTMRegexEnumerator;
  KTMRegexStringSegment(std::shared_ptr<const std::string> buffer, std::vector<KTMRegexMatch> matches,
                        uint32_t numRegMatches, bool isMatch)
      : utf8StrBuf_(std::move(buffer)),
        regMatches_(std::move(matches)),
        numRegMatches_(numRegMatches),
        isMatch_(isMatch) {}
  std::shared_ptr<const std::string> utf8StrBuf_;
  std::vector<KTMRegexMatch> regMatches_;
  uint32_t numRegMatches_;
  bool isMatch_;
};

class KTMRegexEnumerator {
 public:
  // Null without an expression.
  static std::shared_ptr<KTMRegexEnumerator> initWithRegex_processString_allSegments(std::shared_ptr<KTMRegex> regex,
                                                                                     const std::string& text,
                                                                                     bool allSegments);
  // YES: "^" may match where each search starts.
  void treatStartOfNewSegmentAsBeginningOfString(bool yesNo) { treatStartOfNewSegmentAsBeginningOfString_ = yesNo; }
  // The next segment; null at the end.
  std::shared_ptr<KTMRegexStringSegment> nextObject();
  std::vector<std::shared_ptr<KTMRegexStringSegment>> allObjects();
  std::string description() const;

 private:
  KTMRegexEnumerator(std::shared_ptr<KTMRegex> regex, std::shared_ptr<const std::string> buffer, bool allSegments)
      : regex_(std::move(regex)), utf8StrBuf_(std::move(buffer)), allSegments_(allSegments) {}
  std::shared_ptr<KTMRegexStringSegment> segment(std::vector<KTMRegexMatch> matches, bool isMatch) const;

  std::shared_ptr<KTMRegex> regex_;
  std::shared_ptr<const std::string> utf8StrBuf_;
  bool allSegments_;
  bool treatStartOfNewSegmentAsBeginningOfString_ = false;
  int64_t curParseIndex_ = 0;
  std::optional<std::vector<KTMRegexMatch>> savedRegMatches_;
  // Where the last returned match ended, when it was empty: a second empty
  // match there would repeat forever, so the next search steps past it.
  int64_t emptyMatchEnd_ = -1;
};
