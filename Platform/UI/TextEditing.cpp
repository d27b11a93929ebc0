#include "Platform/UI/TextEditing.h"

#include <algorithm>

#include "Platform/Foundation/UTF16.h"

namespace plat {

size_t TextEditing::length() const { return utf16::length(text); }

namespace {
TextRange clamp(TextRange r, size_t length) {
  const size_t location = std::min(r.location, length);
  return TextRange{location, std::min(r.length, length - location)};
}
}  // namespace

void TextEditing::replace(TextRange range, const std::string& replacement) {
  range = clamp(range, length());
  const size_t b = utf16::byteOffsetForIndex(text, range.location);
  const size_t e = utf16::byteOffsetForIndex(text, range.end());
  text.replace(b, e - b, replacement);
  selected = TextRange{range.location + utf16::length(replacement), 0};
  marked.reset();
}

TextRange TextEditing::deletionRange() const {
  const TextRange s = clamp(selected, length());
  if (s.length > 0) return s;
  if (s.location == 0) return TextRange{0, 0};
  // A low surrogate before the caret goes with its high one.
  const std::u16string units = utf16::toUTF16(text);
  size_t n = 1;
  if (s.location >= 2 && units[s.location - 1] >= 0xDC00 && units[s.location - 1] <= 0xDFFF &&
      units[s.location - 2] >= 0xD800 && units[s.location - 2] <= 0xDBFF)
    n = 2;
  return TextRange{s.location - n, n};
}

void TextEditing::setMarkedText(const std::string& markedText, TextRange selectedWithin) {
  const TextRange at = clamp(insertionRange(), length());
  replace(at, markedText);
  const size_t n = utf16::length(markedText);
  if (n == 0) return;
  marked = TextRange{at.location, n};
  const TextRange inner = clamp(selectedWithin, n);
  selected = TextRange{at.location + inner.location, inner.length};
}

void TextEditing::setSelection(TextRange range) { selected = clamp(range, length()); }

std::string TextEditing::selectedText() const {
  const TextRange s = clamp(selected, length());
  return utf16::substring(text, s.location, s.length);
}

size_t TextEditing::caret() const {
  if (extended_ && *extended_ == selected) return anchor_ == selected.location ? selected.end() : selected.location;
  return selected.end();
}

void TextEditing::moveCaretTo(size_t index, bool extend) {
  index = std::min(index, length());
  marked.reset();
  if (!extend) {
    selected = TextRange{index, 0};
    extended_.reset();
    return;
  }
  const size_t fixed = extended_ && *extended_ == selected ? anchor_ : selected.location;
  anchor_ = fixed;
  selected = index < fixed ? TextRange{index, fixed - index} : TextRange{fixed, index - fixed};
  extended_ = selected;
}

namespace {
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
}  // namespace

size_t TextEditing::characterBefore(size_t index) const {
  const std::u16string units = utf16::toUTF16(text);
  index = std::min(index, units.size());
  if (index == 0) return 0;
  if (index >= 2 && isLowSurrogate(units[index - 1]) && isHighSurrogate(units[index - 2])) return index - 2;
  return index - 1;
}

size_t TextEditing::characterAfter(size_t index) const {
  const std::u16string units = utf16::toUTF16(text);
  if (index >= units.size()) return units.size();
  if (index + 1 < units.size() && isHighSurrogate(units[index]) && isLowSurrogate(units[index + 1])) return index + 2;
  return index + 1;
}

void TextEditing::move(TextMovement movement, bool extend) {
  const TextRange s = clamp(selected, length());
  const bool collapsing = !extend && s.length > 0;
  switch (movement) {
    case TextMovement::Left:
      moveCaretTo(collapsing ? s.location : characterBefore(caret()), extend);
      break;
    case TextMovement::Right:
      moveCaretTo(collapsing ? s.end() : characterAfter(caret()), extend);
      break;
    case TextMovement::Up:
    case TextMovement::LineStart:
    case TextMovement::DocumentStart:
      moveCaretTo(0, extend);
      break;
    case TextMovement::Down:
    case TextMovement::LineEnd:
    case TextMovement::DocumentEnd:
      moveCaretTo(length(), extend);
      break;
  }
}

TextRange TextEditing::forwardDeletionRange() const {
  const TextRange s = clamp(selected, length());
  if (s.length > 0) return s;
  return TextRange{s.location, characterAfter(s.location) - s.location};
}

}  // namespace plat
