#include "Common/Source/KTMRegex.h"

#include <cstdio>
#include <sstream>

#include "Platform/Foundation/UTF16.h"

namespace {

std::string errorText(int code, const regex_t* regex) {
  const size_t length = regerror(code, regex, nullptr, 0);
  if (length == 0) return "internal error";
  std::string buffer(length, '\0');
  regerror(code, regex, buffer.data(), buffer.size());
  buffer.resize(length - 1);
  if (!plat::utf16::isValidUTF8(buffer)) return "internal error";
  return buffer;
}

std::string addressOf(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

std::string textOf(const std::string& buffer, const KTMRegexMatch& match) {
  if (match.start < 0 || match.end < match.start) return std::string();
  return buffer.substr(static_cast<size_t>(match.start), static_cast<size_t>(match.end - match.start));
}

}  // namespace

std::shared_ptr<KTMRegex> KTMRegex::initWithPattern_options_withError(const std::string& pattern, uint32_t options,
                                                                      plat::Error* error) {
  if (error) *error = plat::Error();
  if (pattern.empty()) return nullptr;
  auto regex = std::shared_ptr<KTMRegex>(new KTMRegex());
  regex->pattern_ = pattern;
  regex->options_ = options;
  int flags = REG_EXTENDED;
  if (options & kKTMRegexOptionIgnoreCase) flags |= REG_ICASE;
  if (!(options & kKTMRegexOptionSupressNewlineSupport)) flags |= REG_NEWLINE;
  const int result = regcomp(&regex->regexData_, pattern.c_str(), flags);
  if (result != 0) {
    if (error) {
      plat::Dictionary userInfo;
      userInfo[kKTMRegexPatternErrorPattern] = plat::Value(pattern);
      userInfo[kKTMRegexPatternErrorErrorString] = plat::Value(errorText(result, &regex->regexData_));
      *error = plat::Error(kKTMRegexErrorDomain, kKTMRegexPatternParseFailedError, std::move(userInfo));
    }
    return nullptr;
  }
  regex->compiled_ = true;
  return regex;
}

std::shared_ptr<KTMRegex> KTMRegex::initWithPattern_options(const std::string& pattern, uint32_t options) {
  return initWithPattern_options_withError(pattern, options, nullptr);
}
std::shared_ptr<KTMRegex> KTMRegex::initWithPattern(const std::string& pattern) {
  return initWithPattern_options_withError(pattern, 0, nullptr);
}
std::shared_ptr<KTMRegex> KTMRegex::regexWithPattern(const std::string& pattern) { return initWithPattern(pattern); }
std::shared_ptr<KTMRegex> KTMRegex::regexWithPattern_options(const std::string& pattern, uint32_t options) {
  return initWithPattern_options(pattern, options);
}
std::shared_ptr<KTMRegex> KTMRegex::regexWithPattern_options_withError(const std::string& pattern, uint32_t options,
                                                                       plat::Error* error) {
  return initWithPattern_options_withError(pattern, options, error);
}

KTMRegex::~KTMRegex() {
  if (compiled_) regfree(&regexData_);
}

std::string KTMRegex::escapedPatternForString(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    switch (c) {
      case '$': case '(': case ')': case '*': case '+': case '.': case '?':
      case '[': case '\\': case '^': case '{': case '|':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

bool KTMRegex::search(const std::string& text, int64_t from, bool atBeginning,
                      std::vector<KTMRegexMatch>* matches) const {
  const int64_t length = static_cast<int64_t>(text.size());
  if (from < 0 || from > length) return false;
  const size_t count = static_cast<size_t>(regexData_.re_nsub) + 1;
  std::vector<regmatch_t> raw(count);
  // The search sees the text from `from` on, as its own string, so that
  // "^" there is governed by REG_NOTBOL alone; REG_STARTEND bounds it
  // without relying on a terminating NUL.
  raw[0].rm_so = 0;
  raw[0].rm_eo = static_cast<regoff_t>(length - from);
  int flags = REG_STARTEND;
  if (!atBeginning) flags |= REG_NOTBOL;
  if (regexec(&regexData_, text.data() + from, count, raw.data(), flags) != 0) return false;
  matches->assign(count, KTMRegexMatch{});
  for (size_t i = 0; i < count; ++i) {
    if (raw[i].rm_so >= 0 && raw[i].rm_eo >= raw[i].rm_so) {
      (*matches)[i] = KTMRegexMatch{raw[i].rm_so + from, raw[i].rm_eo + from};
    }
  }
  return true;
}

bool KTMRegex::matchesString(const std::string& text) const {
  std::vector<KTMRegexMatch> matches;
  return search(text, 0, true, &matches) && matches[0].start == 0 &&
         matches[0].end == static_cast<int64_t>(text.size());
}

std::optional<std::vector<std::optional<std::string>>> KTMRegex::subPatternsOfString(const std::string& text) const {
  std::vector<KTMRegexMatch> matches;
  if (!search(text, 0, true, &matches) || matches[0].start != 0 ||
      matches[0].end != static_cast<int64_t>(text.size())) {
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> result;
  for (const auto& match : matches) {
    if (match.start < 0) {
      result.emplace_back(std::nullopt);
    } else {
      result.emplace_back(textOf(text, match));
    }
  }
  return result;
}

std::optional<std::string> KTMRegex::firstSubStringMatchedInString(const std::string& text) const {
  std::vector<KTMRegexMatch> matches;
  if (!search(text, 0, true, &matches)) return std::nullopt;
  return textOf(text, matches[0]);
}

bool KTMRegex::matchesSubStringInString(const std::string& text) const {
  std::vector<KTMRegexMatch> matches;
  return search(text, 0, true, &matches);
}

std::shared_ptr<KTMRegexEnumerator> KTMRegex::segmentEnumeratorForString(const std::string& text) {
  return KTMRegexEnumerator::initWithRegex_processString_allSegments(shared_from_this(), text, true);
}

std::shared_ptr<KTMRegexEnumerator> KTMRegex::matchSegmentEnumeratorForString(const std::string& text) {
  return KTMRegexEnumerator::initWithRegex_processString_allSegments(shared_from_this(), text, false);
}

std::string KTMRegex::stringByReplacingMatchesInString_withReplacement(const std::string& text,
                                                                       const std::string& replacement) {
  // Split the replacement into literal text and back-references: an even
  // run of backslashes (escaped backslashes), then a backslash and digits.
  std::vector<std::shared_ptr<KTMRegexStringSegment>> replacementSegments;
  if (!replacement.empty()) {
    static const std::shared_ptr<KTMRegex> backReference = KTMRegex::initWithPattern_options(
        R"(((^|[^\\])(\\\\)*)(\\([0-9]+)))", kKTMRegexOptionSupressNewlineSupport);
    auto splitter = backReference->segmentEnumeratorForString(replacement);
    splitter->treatStartOfNewSegmentAsBeginningOfString(true);
    replacementSegments = splitter->allObjects();
  }
  std::string out;
  auto walker = segmentEnumeratorForString(text);
  while (auto segment = walker->nextObject()) {
    if (!segment->isMatch()) {
      out += segment->string();
      continue;
    }
    for (const auto& part : replacementSegments) {
      if (!part->isMatch()) {
        out += part->string();
        continue;
      }
      out += part->subPatternString(1).value_or("");
      const std::string number = part->subPatternString(5).value_or("");
      // Digits beyond any sub-pattern count name no sub-pattern.
      if (number.size() <= 9) {
        const auto index = static_cast<uint32_t>(std::stoul(number));
        out += segment->subPatternString(index).value_or("");
      }
    }
  }
  return out;
}

std::string KTMRegex::description() const {
  std::string out = "KTMRegex " + addressOf(this) + " { pattern=\"" + pattern_ +
                    "\", rawNumSubPatterns=" + std::to_string(subPatternCount()) + ", options=(";
  if (options_ == 0) {
    out += " None(Default)";
  } else {
    if (options_ & kKTMRegexOptionIgnoreCase) out += " IgnoreCase";
    if (options_ & kKTMRegexOptionSupressNewlineSupport) out += " NoNewlineSupport";
  }
  out += " ) }";
  return out;
}

std::string KTMRegexStringSegment::string() const { return textOf(*utf8StrBuf_, regMatches_[0]); }

std::optional<std::string> KTMRegexStringSegment::subPatternString(uint32_t index) const {
  if (index > numRegMatches_ || index >= regMatches_.size()) return std::nullopt;
  const KTMRegexMatch& match = regMatches_[index];
  if (match.start < 0) return std::nullopt;
  return textOf(*utf8StrBuf_, match);
}

std::string KTMRegexStringSegment::description() const {
  std::string out = "KTMRegexStringSegment " + addressOf(this) + " { isMatch=" + (isMatch_ ? "YES" : "NO") + ", matches=(";
  for (size_t i = 0; i < regMatches_.size(); ++i) {
    if (i > 0) out += ", ";
    // Appended piece by piece: `"\"" + text` trips a false -Wrestrict in g++ 12 at -O2.
    out += '"';
    out += textOf(*utf8StrBuf_, regMatches_[i]);
    out += '"';
  }
  out += " ) }";
  return out;
}

std::shared_ptr<KTMRegexEnumerator> KTMRegexEnumerator::initWithRegex_processString_allSegments(
    std::shared_ptr<KTMRegex> regex, const std::string& text, bool allSegments) {
  if (!regex) return nullptr;
  return std::shared_ptr<KTMRegexEnumerator>(
      new KTMRegexEnumerator(std::move(regex), std::make_shared<const std::string>(text), allSegments));
}

std::shared_ptr<KTMRegexStringSegment> KTMRegexEnumerator::segment(std::vector<KTMRegexMatch> matches,
                                                                   bool isMatch) const {
  return std::shared_ptr<KTMRegexStringSegment>(
      new KTMRegexStringSegment(utf8StrBuf_, std::move(matches), regex_->subPatternCount(), isMatch));
}

std::shared_ptr<KTMRegexStringSegment> KTMRegexEnumerator::nextObject() {
  if (savedRegMatches_) {
    auto saved = std::move(*savedRegMatches_);
    savedRegMatches_.reset();
    return segment(std::move(saved), true);
  }
  const std::string& text = *utf8StrBuf_;
  const int64_t length = static_cast<int64_t>(text.size());
  if (curParseIndex_ >= length) return nullptr;

  const bool atBeginning = curParseIndex_ == 0 || treatStartOfNewSegmentAsBeginningOfString_;
  std::vector<KTMRegexMatch> matches;
  bool found = regex_->search(text, curParseIndex_, atBeginning, &matches);
  if (found && matches[0].start == matches[0].end && matches[0].start == emptyMatchEnd_) {
    // The same empty match again: look again one character further on; the
    // skipped character belongs to the unmatched text before the next match.
    int64_t next = curParseIndex_ + 1;
    while (next < length && (static_cast<unsigned char>(text[static_cast<size_t>(next)]) & 0xC0) == 0x80) ++next;
    found = regex_->search(text, next, treatStartOfNewSegmentAsBeginningOfString_, &matches);
  }
  emptyMatchEnd_ = -1;

  if (!found) {
    std::shared_ptr<KTMRegexStringSegment> rest;
    if (allSegments_) {
      std::vector<KTMRegexMatch> unmatched(regex_->subPatternCount() + 1);
      unmatched[0] = KTMRegexMatch{curParseIndex_, length};
      rest = segment(std::move(unmatched), false);
    }
    curParseIndex_ = length;
    return rest;
  }
  const KTMRegexMatch whole = matches[0];
  if (whole.start == whole.end) emptyMatchEnd_ = whole.end;
  if (!allSegments_ || whole.start == curParseIndex_) {
    curParseIndex_ = whole.end;
    return segment(std::move(matches), true);
  }
  std::vector<KTMRegexMatch> unmatched(regex_->subPatternCount() + 1);
  unmatched[0] = KTMRegexMatch{curParseIndex_, whole.start};
  savedRegMatches_ = std::move(matches);
  curParseIndex_ = whole.end;
  return segment(std::move(unmatched), false);
}

std::vector<std::shared_ptr<KTMRegexStringSegment>> KTMRegexEnumerator::allObjects() {
  std::vector<std::shared_ptr<KTMRegexStringSegment>> all;
  while (auto next = nextObject()) all.push_back(std::move(next));
  return all;
}

std::string KTMRegexEnumerator::description() const {
  return "KTMRegexEnumerator " + addressOf(this) + " { regex=\"" + regex_->description() +
         "\", allSegments=" + (allSegments_ ? "YES" : "NO") + ", string=\"" + utf8StrBuf_->substr(0, 20) +
         "...\" }";
}
