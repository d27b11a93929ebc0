/*
 * Keeps a text and its attribute runs in step, with positions counted in UTF-16 units while the
 * text itself is UTF-8. The setters that take a range go through modify, which splits runs at the
 * range's ends, applies a small change to the pieces inside and lets normalize merge equal
 * neighbours. Appending and taking a substring build their runs directly.
 */
#include "Platform/Text/AttributedString.h"

#include <algorithm>

#include "Platform/Foundation/UTF16.h"

namespace plat {

AttributedString::AttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
  // Counted in UTF-16 units, not bytes: "é" is two bytes but gives a run of length 1. An empty
  // text gets no run, so the attributes passed with it are dropped.
  const size_t n = utf16::length(text_);
  if (n > 0) runs_.push_back(AttributeRun{TextRange{0, n}, std::move(attributes)});
}

size_t AttributedString::length() const { return utf16::length(text_); }

TextAttributes AttributedString::attributesAtIndex(size_t index) const {
  // Runs are ordered and start at 0 without gaps, so the first one ending after the index contains
  // it.
  for (const auto& r : runs_)
    if (index < r.range.end()) return r.attributes;
  return runs_.empty() ? TextAttributes{} : runs_.back().attributes;
}

// Splits the runs at the range's ends, changes the runs inside, merges.
template <class Change>
void AttributedString::modify(TextRange range, Change&& change) {
  const size_t n = length();
  // Clamps both ends: on a text of 10 units, {8, 5} changes units 8 and 9, and {12, 3} changes
  // nothing.
  const size_t begin = std::min(range.location, n), end = std::min(range.end(), n);
  if (begin >= end) return;
  std::vector<AttributeRun> out;
  for (const auto& r : runs_) {
    const size_t rb = r.range.location, re = r.range.end();
    if (re <= begin || rb >= end) {
      out.push_back(r);
      continue;
    }
    // With one run {0, 10} and the range {3, 4}, this gives {0, 3} unchanged, the middle {3, 4}
    // changed, and {7, 3} unchanged.
    if (rb < begin) out.push_back(AttributeRun{TextRange{rb, begin - rb}, r.attributes});
    AttributeRun mid{TextRange{std::max(rb, begin), std::min(re, end) - std::max(rb, begin)}, r.attributes};
    change(mid.attributes);
    out.push_back(mid);
    if (re > end) out.push_back(AttributeRun{TextRange{end, re - end}, r.attributes});
  }
  runs_ = std::move(out);
  normalize();
}

// Bold runs {0, 3} and {3, 4} become one {0, 7}. Equality compares runs one by one, so without
// this the same styling reached by different edits would compare unequal.
void AttributedString::normalize() {
  std::vector<AttributeRun> out;
  for (auto& r : runs_) {
    if (r.range.length == 0) continue;
    if (!out.empty() && out.back().attributes == r.attributes) {
      out.back().range.length += r.range.length;
    } else {
      out.push_back(r);
    }
  }
  runs_ = std::move(out);
}

void AttributedString::setAttributes_range(const TextAttributes& attributes, TextRange range) {
  modify(range, [&](TextAttributes& a) { a = attributes; });
}
void AttributedString::setFont_range(std::shared_ptr<Font> font, TextRange range) {
  modify(range, [&](TextAttributes& a) { a.font = font; });
}
void AttributedString::setForegroundColor_range(Color color, TextRange range) {
  modify(range, [&](TextAttributes& a) { a.foregroundColor = color; });
}
void AttributedString::setUnderline_range(UnderlineStyle style, TextRange range) {
  modify(range, [&](TextAttributes& a) { a.underline = style; });
}
void AttributedString::setStrikethrough_range(bool on, TextRange range) {
  modify(range, [&](TextAttributes& a) { a.strikethrough = on; });
}
void AttributedString::setLink_range(std::string url, TextRange range) {
  modify(range, [&](TextAttributes& a) { a.link = url; });
}

void AttributedString::appendString_attributes(const std::string& text, const TextAttributes& attributes) {
  const size_t start = length();
  text_ += text;
  // Measured as a difference of lengths, so the new run starts exactly where the old text ended.
  // Appending an empty string adds no run.
  const size_t added = length() - start;
  if (added > 0) runs_.push_back(AttributeRun{TextRange{start, added}, attributes});
  normalize();
}

AttributedString AttributedString::attributedSubstringFromRange(TextRange range) const {
  const size_t n = length();
  const size_t begin = std::min(range.location, n), end = std::min(range.end(), n);
  AttributedString out;
  if (begin >= end) return out;
  out.text_ = utf16::substring(text_, begin, end - begin);
  for (const auto& r : runs_) {
    const size_t rb = std::max(r.range.location, begin), re = std::min(r.range.end(), end);
    // Cuts each run to the range and shifts it to start from 0: for the range {3, 4}, a run {5,
    // 10} becomes {2, 2}. Runs outside the range give rb >= re and are skipped.
    if (rb < re) out.runs_.push_back(AttributeRun{TextRange{rb - begin, re - rb}, r.attributes});
  }
  return out;
}

}  // namespace plat
