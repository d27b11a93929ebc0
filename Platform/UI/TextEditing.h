// The editing state shared by text fields and text views: the text, the
// selection and the marked (not yet committed, composed) part, all ranges
// in UTF-16 units. Edits keep the ranges inside the text.
#pragma once

#include <optional>
#include <string>

#include "Platform/Text/AttributedString.h"

namespace plat {

struct TextEditing {
  std::string text;
  TextRange selected{0, 0};
  std::optional<TextRange> marked;

  size_t length() const;
  // Where typed text goes: the marked part while composing, else the
  // selection.
  TextRange insertionRange() const { return marked ? *marked : selected; }
  // Replaces `range` with `replacement` (clamped to the text) and puts the
  // caret after it; the marked part is committed.
  void replace(TextRange range, const std::string& replacement);
  // The range the delete key removes: the selection, else the character
  // before the caret (a surrogate pair whole); empty at the start.
  TextRange deletionRange() const;
  // Composed text replaces the marked part (or the selection) and stays
  // marked; `selectedWithin` is the caret or selection inside it.
  void setMarkedText(const std::string& markedText, TextRange selectedWithin);
  void unmark() { marked.reset(); }
  void setSelection(TextRange range);
  std::string selectedText() const;
};

}  // namespace plat
