// The label of chat messages, previews, event texts and marked-up texts: it
// lays out the model's display runs (bold, italic, strike-through,
// underline, links) with one paragraph style, measures itself for a width
// and a line limit exactly as it draws, dims its colours when disabled, and
// makes its links tappable with a slop of 22 points around each line.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Source/Text/KRFLabel.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextFrame.h"

class KRFStyledLabel;

// A link of the label's text: its UTF-16 range and URL.
struct KRFTextCheckingResult {
  plat::TextRange range;
  std::string URL;
  friend bool operator==(const KRFTextCheckingResult&, const KRFTextCheckingResult&) = default;
};

class KRFStyledLabelDelegate {
 public:
  virtual ~KRFStyledLabelDelegate() = default;
  virtual void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label, const std::string& URL) = 0;
};

// Traits of fontNameForTraits: a bit set.
enum : uint32_t { KRFFontTraitItalic = 1, KRFFontTraitBold = 2 };

// "<family>-BoldItalic", "-Bold", "-Italic" or "-Regular".
std::string KRFFontNameForTraits(const plat::Font& font, uint32_t traits);
// The face of those traits at the font's size, cached process-wide by name
// and size; null when the family has no such face.
std::shared_ptr<plat::Font> KRFCreateFontWithTraits(const plat::Font& font, uint32_t traits);
// A colour with its saturation at three quarters, or a grey made lighter by
// 0.2 (at most white), alpha kept.
plat::Color KRFDimmedColor(plat::Color color);

class KRFStyledLabel : public KRFLabel {
 public:
  static constexpr size_t npos = plat::TextFrame::npos;
  static constexpr float kLinkSlop = 22;  // points around a line that still hit it

  static std::shared_ptr<KRFStyledLabel> labelWithFrame(plat::Rect frame);
  // The class-wide link look, set once at launch: every label made
  // afterwards takes it through its own setters (so the highlight keeps its
  // compare-by-opacity rule).
  static void setAppearanceLinkColor(plat::Color color);
  static void setAppearanceHighlightedLinkBackgroundColor(plat::Color color);

  // The converted text with the paragraph style applied; none without text.
  const std::optional<plat::AttributedString>& attributedString() const { return attributedString_; }
  // The model's display runs (or what the markup parser gave); none or an
  // empty text leaves the label with its plain text only.
  void setAttributedString(const std::optional<std::vector<KRMAttributedRun>>& runs);
  void setText(const std::string& text);
  void setFont(std::shared_ptr<plat::Font> font);
  void setTextColor(plat::Color color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  std::optional<plat::Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<plat::Color> color);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  void setLineBreakMode(plat::LineBreakMode mode);
  void setTextAlignment(plat::TextAlignment alignment);
  void setNumberOfLines(int lines);
  float lineHeight() const { return lineHeight_; }
  void setLineHeight(float height);
  float paragraphSpacing() const { return paragraphSpacing_; }
  void setParagraphSpacing(float spacing);

  // The fitting size under the label's line limit, or an explicit one
  // (0 or less: none), with the number of lines it shows.
  plat::Size sizeThatFits_numberOfDisplayedLines(plat::Size size, uint32_t* displayedLines) const;
  plat::Size sizeThatFits_limitedToNumberOfLines_numberOfDisplayedLines(plat::Size size, int lines,
                                                                        uint32_t* displayedLines) const;
  plat::Size sizeThatFits(plat::Size size) const override;
  plat::Rect textRectForBounds_limitedToNumberOfLines(plat::Rect bounds, int lines) const override;
  uint32_t numberOfDisplayedLines() const;
  void drawTextInRect(plat::GraphicsContext& context, plat::Rect rect) override;
  void drawRect(plat::GraphicsContext& context, plat::Rect rect) override;
  void layoutSubviews() override;
  // The frame of the last drawing, in label coordinates by textFrameRect().
  const std::shared_ptr<plat::TextFrame>& cachedTextFrame() const { return textFrame_; }

  // Links.
  std::optional<plat::Color> linkColor() const { return linkColor_; }
  void setLinkColor(std::optional<plat::Color> color);
  std::optional<plat::Color> highlightedLinkBackgroundColor() const { return highlightedLinkBackgroundColor_; }
  void setHighlightedLinkBackgroundColor(std::optional<plat::Color> color);
  bool areLinksUnderlined() const { return areLinksUnderlined_; }
  void setAreLinksUnderlined(bool underlined);
  std::shared_ptr<KRFStyledLabelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRFStyledLabelDelegate> delegate) { delegate_ = std::move(delegate); }
  bool areLinksClickable() const { return delegate_.lock() != nullptr; }
  const std::optional<KRFTextCheckingResult>& activeLink() const { return activeLink_; }
  void setActiveLink(std::optional<KRFTextCheckingResult> link);

  std::optional<KRFTextCheckingResult> linkAtPoint(plat::Point point);
  size_t characterIndexAtPoint(plat::Point point);
  std::optional<KRFTextCheckingResult> linkAtCharacterIndex(size_t index) const;
  bool isPoint_nearLink(plat::Point point, const KRFTextCheckingResult& link);
  std::vector<plat::Rect> rectsForLink(const KRFTextCheckingResult& link);
  // A displayed line's box in label coordinates: the fixed line height when
  // set, else ascent + descent + leading, less one point, made integral.
  plat::Rect boundsForLine(const plat::TextLine& line) const;
  // The part of a displayed line that a range covers; empty when none.
  plat::Rect rectForRange_inLine(plat::TextRange range, const plat::TextLine& line) const;

  void touchesBegan_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                              const plat::Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                              const plat::Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                              const plat::Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                  const plat::Event& event) override;

 protected:
  KRFStyledLabel() = default;
  friend class plat::View;

 private:
  void convert();
  void applyParagraphStyle();
  void dropTextFrame();
  plat::AttributedString stringWithStyles() const;
  plat::TextDefaults textDefaults() const;
  plat::Color currentTextColor() const;
  std::shared_ptr<plat::Font> labelFont() const;
  // Lays the frame out for the bounds when there is none (or the size moved).
  void ensureTextFrame();
  plat::Rect drawRectForBounds() const;

  std::optional<std::vector<KRMAttributedRun>> sourceRuns_;
  std::optional<plat::AttributedString> attributedString_;
  bool hasStrikethroughs_ = false;
  float lineHeight_ = 0;
  float paragraphSpacing_ = 0;
  bool highlighted_ = false;
  bool enabled_ = true;
  std::optional<plat::Color> highlightedTextColor_;
  std::optional<plat::Color> linkColor_ = plat::Color::rgba(0, 122 / 255.0, 1);
  std::optional<plat::Color> highlightedLinkBackgroundColor_ = plat::Color::rgba(0.5, 0.5, 0.5, 0.5);
  bool areLinksUnderlined_ = false;
  std::weak_ptr<KRFStyledLabelDelegate> delegate_;
  std::optional<KRFTextCheckingResult> activeLink_;
  std::optional<KRFTextCheckingResult> firstTouchedLink_;
  std::shared_ptr<plat::TextFrame> textFrame_;
  plat::Rect textFrameRect_;
  // The last measurement (a whole text layout): drawing measures the
  // bounds' text rectangle two or three times a pass, and a table measures
  // its rows again at the same width. Dropped with the text frame.
  struct Measured {
    plat::Size size;
    int lines = 0;
    plat::Size fitting;
    uint32_t displayedLines = 0;
  };
  mutable std::optional<Measured> measured_;
};
