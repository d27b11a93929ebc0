// The styled label's text, measuring and drawing; links and touches are in
// KRFStyledLabelLinks.cpp.
#include "Framework/Source/Text/KRFStyledLabel.h"

#include <cmath>

#include "Platform/UI/Appearance.h"

namespace {
constexpr const char* kAppearanceKind = "KRFStyledLabel";

std::optional<plat::Color> appearanceColor(const char* key) {
  return plat::Appearance::typedValueForKey_ofKind<plat::Color>(key, kAppearanceKind);
}
}  // namespace

// Appearance colours are read once, at creation, so a later change of the defaults reaches only
// labels made afterwards. A colour that was never set leaves the label's own value alone.
std::shared_ptr<KRFStyledLabel> KRFStyledLabel::labelWithFrame(plat::Rect frame) {
  auto label = make<KRFStyledLabel>(frame);
  label->setUserInteractionEnabled(true);
  if (auto c = appearanceColor("linkColor")) label->setLinkColor(*c);
  if (auto c = appearanceColor("highlightedLinkBackgroundColor")) label->setHighlightedLinkBackgroundColor(*c);
  return label;
}

void KRFStyledLabel::setAppearanceLinkColor(plat::Color color) {
  plat::Appearance::setValue_forKey_ofKind(color, "linkColor", kAppearanceKind);
}

void KRFStyledLabel::setAppearanceHighlightedLinkBackgroundColor(plat::Color color) {
  plat::Appearance::setValue_forKey_ofKind(color, "highlightedLinkBackgroundColor", kAppearanceKind);
}

// The font may be null, and conversion dereferences the result, so there has to be a fallback.
std::shared_ptr<plat::Font> KRFStyledLabel::labelFont() const {
  auto f = font();
  return f ? f : plat::Font::systemFontOfSize(17);
}

// Runs without any characters, including an empty list, count as no text at all, which sends
// measuring and drawing down the plain label's path.
void KRFStyledLabel::setAttributedString(const std::optional<std::vector<KRMAttributedRun>>& runs) {
  std::optional<std::vector<KRMAttributedRun>> given = runs;
  if (given) {
    bool empty = true;
    for (const auto& run : *given) empty = empty && run.text.empty();
    if (empty) given.reset();
  }
  // Equal runs are skipped to keep the laid-out frame. The second test makes sure that a converted
  // string exists exactly when there are runs.
  if (given == sourceRuns_ && attributedString_.has_value() == given.has_value()) return;
  sourceRuns_ = std::move(given);
  convert();
}

// The platform label receives the text as well, and the styled path sees it as one run without
// attributes.
void KRFStyledLabel::setText(const std::string& text) {
  plat::Label::setText(text);
  if (text.empty()) {
    setAttributedString(std::nullopt);
  } else {
    setAttributedString(std::vector<KRMAttributedRun>{{text, {}}});
  }
}

// Rebuilds the string from the source runs, which are kept because each run's font is derived from
// the label's font and must be derived again when that changes. Colours are left out here and
// added by stringWithStyles.
void KRFStyledLabel::convert() {
  hasStrikethroughs_ = false;
  if (!sourceRuns_) {
    attributedString_.reset();
    dropTextFrame();
    return;
  }
  const auto base = labelFont();
  plat::AttributedString converted;
  for (const auto& run : *sourceRuns_) {
    const auto& keys = run.attributes;
    plat::TextAttributes a;
    uint32_t traits = 0;
    if (keys.count(kKRMAttributeItalic)) traits |= KRFFontTraitItalic;
    if (keys.count(kKRMAttributeBold)) traits |= KRFFontTraitBold;
    if (keys.count(kKRMAttributeStrikeThrough)) {
      a.strikethrough = true;
      hasStrikethroughs_ = true;
    }
    // Only a value that makes a URL is a link; an anchor without target
    // carries the empty string and stays plain.
    if (auto link = keys.find(kKRMAttributeLinkUrl); link != keys.end() && !link->second.empty()) a.link = link->second;
    a.font = KRFCreateFontWithTraits(*base, traits);
    if (keys.count(kKRMTextAttributeUnderline)) a.underline = plat::UnderlineStyle::Single;
    converted.appendString_attributes(run.text, a);
  }
  attributedString_ = std::move(converted);
  applyParagraphStyle();
}

void KRFStyledLabel::applyParagraphStyle() {
  // The style lives with the label and is handed to each frame it makes.
  dropTextFrame();
}

// Both caches depend on text and style: the frame used for drawing and the last measurement. A
// setter that alters either has to end here, or the label would go on showing and reporting the
// old layout.
void KRFStyledLabel::dropTextFrame() {
  textFrame_.reset();
  measured_.reset();
  setNeedsDisplay();
}

// The fonts are stored in the converted runs, so dropping the frame would not be enough. The base
// must hold the new font before convert reads it through labelFont.
void KRFStyledLabel::setFont(std::shared_ptr<plat::Font> font) {
  if (font == plat::Label::font()) return;
  plat::Label::setFont(std::move(font));
  convert();
}

// Colours are applied when a frame is made, so the runs need no new conversion.
void KRFStyledLabel::setTextColor(plat::Color color) {
  if (color == textColor()) return;
  plat::Label::setTextColor(color);
  dropTextFrame();
}

void KRFStyledLabel::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  dropTextFrame();
}

void KRFStyledLabel::setHighlightedTextColor(std::optional<plat::Color> color) {
  if (color == highlightedTextColor_) return;
  highlightedTextColor_ = color;
  // While the label is not highlighted this colour is not in use, and setHighlighted drops the
  // frame anyway when it comes into use.
  if (highlighted_) dropTextFrame();
}

void KRFStyledLabel::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  dropTextFrame();
}

void KRFStyledLabel::setLineBreakMode(plat::LineBreakMode mode) {
  if (mode == lineBreakMode()) return;
  plat::Label::setLineBreakMode(mode);
  applyParagraphStyle();
}

void KRFStyledLabel::setTextAlignment(plat::TextAlignment alignment) {
  if (alignment == textAlignment()) return;
  plat::Label::setTextAlignment(alignment);
  applyParagraphStyle();
}

void KRFStyledLabel::setNumberOfLines(int lines) {
  if (lines == numberOfLines()) return;
  plat::Label::setNumberOfLines(lines);
  dropTextFrame();
}

void KRFStyledLabel::setLineHeight(float height) {
  if (height == lineHeight_) return;
  lineHeight_ = height;
  applyParagraphStyle();
}

void KRFStyledLabel::setParagraphSpacing(float spacing) {
  if (spacing == paragraphSpacing_) return;
  paragraphSpacing_ = spacing;
  applyParagraphStyle();
}

// Dimming comes last, so a disabled label dims the highlighted colour too.
plat::Color KRFStyledLabel::currentTextColor() const {
  const plat::Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor();
  return enabled_ ? color : KRFDimmedColor(color);
}

plat::TextDefaults KRFStyledLabel::textDefaults() const {
  plat::TextDefaults defaults;
  defaults.font = labelFont();
  defaults.color = currentTextColor();
  return defaults;
}

// Works on a copy, so that colours of the present state never stick to the converted string. The
// string is dereferenced unchecked: callers must have made sure that there is one.
plat::AttributedString KRFStyledLabel::stringWithStyles() const {
  plat::AttributedString styled = *attributedString_;
  const plat::Color text = currentTextColor();
  for (const auto& run : attributedString_->runs()) {
    plat::TextAttributes a = run.attributes;
    // A run's own colour wins over the label's text colour, and a link colour, when set, wins over
    // both. Each is dimmed when the label is disabled; text is dimmed already.
    plat::Color color = a.foregroundColor ? (enabled_ ? *a.foregroundColor : KRFDimmedColor(*a.foregroundColor)) : text;
    if (!a.link.empty()) {
      if (linkColor_) color = enabled_ ? *linkColor_ : KRFDimmedColor(*linkColor_);
      if (areLinksUnderlined_) a.underline = plat::UnderlineStyle::Single;
    }
    a.foregroundColor = color;
    styled.setAttributes_range(a, run.range);
  }
  return styled;
}

namespace {

plat::ParagraphStyle paragraphStyleOf(plat::TextAlignment alignment, plat::LineBreakMode mode, float lineHeight,
                                      float spacing) {
  return plat::ParagraphStyle{alignment, mode, lineHeight, spacing};
}

}  // namespace

// Keeps one measurement, valid for the same size and line limit. Asking for widths 200, 100 and
// 200 again lays the text out three times, while repeating the last question costs nothing.
plat::Size KRFStyledLabel::sizeThatFits_limitedToNumberOfLines_numberOfDisplayedLines(plat::Size size, int lines,
                                                                                      uint32_t* displayedLines) const {
  if (!attributedString_) {
    if (displayedLines) *displayedLines = 0;
    return plat::Label::textRectForBounds_limitedToNumberOfLines(plat::Rect::make(0, 0, size.width, size.height), lines)
        .size;
  }
  if (!measured_ || !(measured_->size == size) || measured_->lines != lines) {
    auto frame = plat::TextFrame::frameWithString(
        stringWithStyles(), plat::Rect::make(0, 0, size.width, size.height),
        paragraphStyleOf(textAlignment(), lineBreakMode(), lineHeight_, paragraphSpacing_), textDefaults(),
        lines > 0 ? lines : 0);
    // A failed layout is remembered as zero size and zero lines, so it is not tried again until
    // the size, the limit or the style changes.
    measured_ = frame ? Measured{size, lines, frame->suggestedSize(), static_cast<uint32_t>(frame->lines().size())}
                      : Measured{size, lines, plat::Size{0, 0}, 0};
  }
  if (displayedLines) *displayedLines = measured_->displayedLines;
  return measured_->fitting;
}

plat::Size KRFStyledLabel::sizeThatFits_numberOfDisplayedLines(plat::Size size, uint32_t* displayedLines) const {
  return sizeThatFits_limitedToNumberOfLines_numberOfDisplayedLines(size, numberOfLines(), displayedLines);
}

plat::Size KRFStyledLabel::sizeThatFits(plat::Size size) const {
  return sizeThatFits_numberOfDisplayedLines(size, nullptr);
}

plat::Rect KRFStyledLabel::textRectForBounds_limitedToNumberOfLines(plat::Rect bounds, int lines) const {
  if (!attributedString_) return KRFLabel::textRectForBounds_limitedToNumberOfLines(bounds, lines);
  const plat::Size fitting = sizeThatFits_limitedToNumberOfLines_numberOfDisplayedLines(bounds.size, lines, nullptr);
  return plat::Rect::make(0, 0, fitting.width, fitting.height);
}

// Counts the lines of the frame made for drawing, so the answer is 0 while there is none. Five
// lines under a limit of 3 give 3, and under a limit of 0 they give 5.
uint32_t KRFStyledLabel::numberOfDisplayedLines() const {
  if (!textFrame_) return 0;
  const auto count = static_cast<uint32_t>(textFrame_->lines().size());
  return numberOfLines() > 0 ? std::min<uint32_t>(count, static_cast<uint32_t>(numberOfLines())) : count;
}

plat::Rect KRFStyledLabel::drawRectForBounds() const {
  // Centred vertically in the bounds, at the bounds' width, as the
  // platform's labels draw.
  const plat::Rect b = bounds();
  const plat::Rect text = textRectForBounds_limitedToNumberOfLines(b, numberOfLines());
  // Text taller than the bounds is cut to their height and starts at 0. Otherwise, text 21 high in
  // bounds 44 high leaves 23, and half of that, 11.5, is rounded down to 11.
  const float height = std::min(text.size.height, b.size.height);
  return plat::Rect::make(0, std::floor((b.size.height - height) / 2), b.size.width, height);
}

// The rectangle is the only thing compared, because changes of text or style have already dropped
// the frame through dropTextFrame.
void KRFStyledLabel::ensureTextFrame() {
  if (!attributedString_) return;
  const plat::Rect rect = drawRectForBounds();
  if (textFrame_ && textFrameRect_ == rect) return;
  textFrameRect_ = rect;
  textFrame_ = plat::TextFrame::frameWithString(
      stringWithStyles(), rect, paragraphStyleOf(textAlignment(), lineBreakMode(), lineHeight_, paragraphSpacing_),
      textDefaults(), numberOfLines() > 0 ? numberOfLines() : 0);
}

// Only discards a frame that no longer fits. The next drawing makes a new one, so several layouts
// in a row cost no text layout.
void KRFStyledLabel::layoutSubviews() {
  if (textFrame_ && !(textFrameRect_ == drawRectForBounds())) textFrame_.reset();
}

// The passed rectangle matters for plain text alone; styled text is drawn at the place
// ensureTextFrame worked out from the bounds.
void KRFStyledLabel::drawTextInRect(plat::GraphicsContext& context, plat::Rect rect) {
  if (!attributedString_) {
    KRFLabel::drawTextInRect(context, rect);
    return;
  }
  ensureTextFrame();
  if (!textFrame_) return;
  context.saveState();
  // The background is filled before the text is drawn, or it would cover the letters.
  if (activeLink_ && highlightedLinkBackgroundColor_) {
    context.setFillColor(*highlightedLinkBackgroundColor_);
    for (const auto& line : textFrame_->lines()) {
      // A link can wrap, so each line is asked for its own part of the range, and empty rectangles
      // are skipped.
      const plat::Rect r = rectForRange_inLine(activeLink_->range, line);
      if (r.size.width > 0 && r.size.height > 0) context.fillRect(r);
    }
  }
  textFrame_->drawInContext(context);
  context.restoreState();
}

void KRFStyledLabel::drawRect(plat::GraphicsContext& context, plat::Rect rect) {
  if (!attributedString_) {
    plat::Label::drawRect(context, rect);
    return;
  }
  // The position comes from the bounds and not from the rectangle passed in, so redrawing only a
  // part does not move the text.
  drawTextInRect(context, drawRectForBounds());
}
