// The editing state shared by text fields and text views: the text, the
// selection and the marked (not yet committed, composed) part, all ranges
// in UTF-16 units. Edits keep the ranges inside the text.
#pragma once

#include <optional>
#include <string>

#include "Platform/Text/AttributedString.h"

namespace plat {

// Where the arrow, Home and End keys move the caret. Up and Down need the
// laid-out lines; an input of one line answers them as the text's start and
// end.
enum class TextMovement { Left, Right, Up, Down, LineStart, LineEnd, DocumentStart, DocumentEnd };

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

  // The moving end of the selection: where Shift+arrow left it, else the
  // selection's end.
  size_t caret() const;
  // The caret to `index` (clamped); with `extend` the selection runs from
  // its fixed end to there, as Shift+arrow does. Commits composed text.
  void moveCaretTo(size_t index, bool extend);
  // The index one character before or after `index`, a surrogate pair whole.
  size_t characterBefore(size_t index) const;
  size_t characterAfter(size_t index) const;
  // Left, Right and the text's start and end; Up, Down and the line ends
  // of one line. Without `extend`, Left and Right first collapse a
  // selection to its start or end.
  void move(TextMovement movement, bool extend);
  // The range the forward-delete key removes: the selection, else the
  // character after the caret.
  TextRange forwardDeletionRange() const;

 private:
  // The fixed end while the selection is `extended`; any other change of
  // the selection forgets it.
  size_t anchor_ = 0;
  std::optional<TextRange> extended_;
};

}  // namespace plat
