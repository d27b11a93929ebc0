// The styled label's links: which character and link lie under a finger
// (with 22 points of slop above and below each line), the rectangles a link
// covers, the highlight, and the touches that select a link.
#include <algorithm>
#include <cmath>

#include "Framework/Source/Text/KRFStyledLabel.h"

namespace {

plat::Rect integral(plat::Rect r) {
  const float x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
  const float x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
  return plat::Rect::make(x0, y0, x1 - x0, y1 - y0);
}

bool contains(plat::Rect r, plat::Point p) {
  return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

bool isEmpty(plat::Rect r) { return !(r.size.width > 0) || !(r.size.height > 0); }

}  // namespace

void KRFStyledLabel::setLinkColor(std::optional<plat::Color> color) {
  if (color == linkColor_) return;
  linkColor_ = color;
  dropTextFrame();
}

void KRFStyledLabel::setAreLinksUnderlined(bool underlined) {
  if (underlined == areLinksUnderlined_) return;
  areLinksUnderlined_ = underlined;
  dropTextFrame();
}

void KRFStyledLabel::setHighlightedLinkBackgroundColor(std::optional<plat::Color> color) {
  // Compared by opacity only; a transparent colour means no highlight.
  const double current = highlightedLinkBackgroundColor_ ? highlightedLinkBackgroundColor_->alpha : 0;
  const double given = color ? color->alpha : 0;
  if (given == current) return;
  highlightedLinkBackgroundColor_ = given > 0 ? color : std::nullopt;
  setNeedsDisplay();
}

void KRFStyledLabel::setActiveLink(std::optional<KRFTextCheckingResult> link) {
  if (link == activeLink_) return;
  activeLink_ = std::move(link);
  setNeedsDisplay();
}

plat::Rect KRFStyledLabel::boundsForLine(const plat::TextLine& line) const {
  const float natural = line.ascent + line.descent + line.leading;
  const float height = lineHeight_ > 0 ? lineHeight_ : natural;
  const float baseline = textFrameRect_.minY() + line.origin.y;
  const float bottom = baseline + line.descent + line.leading;
  return integral(plat::Rect::make(textFrameRect_.minX() + line.origin.x, bottom - (height - 1), line.width, height - 1));
}

plat::Rect KRFStyledLabel::rectForRange_inLine(plat::TextRange range, const plat::TextLine& line) const {
  if (!textFrame_) return {};
  const size_t start = std::max(range.location, line.range.location);
  const size_t end = std::min(range.end(), line.range.end());
  if (start >= end) return {};
  const plat::Rect box = boundsForLine(line);
  const float x0 = textFrameRect_.minX() + textFrame_->offsetForStringIndex(start);
  const float x1 = end == line.range.end() ? textFrameRect_.minX() + line.origin.x + line.width
                                           : textFrameRect_.minX() + textFrame_->offsetForStringIndex(end);
  return integral(plat::Rect::make(std::min(x0, x1), box.minY(), std::fabs(x1 - x0), box.size.height));
}

size_t KRFStyledLabel::characterIndexAtPoint(plat::Point point) {
  const plat::Rect b = bounds();
  if (point.x < 0 || point.x > b.size.width || point.y < -kLinkSlop || point.y > b.size.height + kLinkSlop)
    return npos;
  ensureTextFrame();
  if (!textFrame_) return npos;
  // Lines shorter than twice the slop overlap once widened: of the lines
  // that hold the point, the one nearest to it supplies the index, not
  // simply the last one visited, which may lie below the line touched.
  const plat::TextLine* nearest = nullptr;
  float nearestDistance = 0;
  for (const auto& line : textFrame_->lines()) {
    const plat::Rect box = boundsForLine(line);
    const plat::Rect widened = plat::Rect::make(box.minX(), box.minY() - kLinkSlop, box.size.width,
                                                box.size.height + 2 * kLinkSlop);
    if (widened.minY() > point.y) break;
    if (!contains(widened, point)) continue;
    const float distance = point.y < box.minY() ? box.minY() - point.y : point.y > box.maxY() ? point.y - box.maxY() : 0;
    if (!nearest || distance < nearestDistance) {
      nearest = &line;
      nearestDistance = distance;
    }
  }
  if (!nearest) return npos;
  // Asked at the line's baseline, so the slop above or below still lands
  // on this line's characters.
  return textFrame_->stringIndexForPoint(
      plat::Point{point.x - textFrameRect_.minX(), nearest->origin.y});
}

std::optional<KRFTextCheckingResult> KRFStyledLabel::linkAtCharacterIndex(size_t index) const {
  if (index == npos || !attributedString_) return std::nullopt;
  for (const auto& run : attributedString_->runs()) {
    if (index < run.range.location || index >= run.range.end()) continue;
    if (run.attributes.link.empty()) return std::nullopt;
    return KRFTextCheckingResult{run.range, run.attributes.link};
  }
  return std::nullopt;
}

std::optional<KRFTextCheckingResult> KRFStyledLabel::linkAtPoint(plat::Point point) {
  return linkAtCharacterIndex(characterIndexAtPoint(point));
}

bool KRFStyledLabel::isPoint_nearLink(plat::Point point, const KRFTextCheckingResult& link) {
  ensureTextFrame();
  if (!textFrame_) return false;
  for (const auto& line : textFrame_->lines()) {
    const plat::Rect r = rectForRange_inLine(link.range, line);
    if (isEmpty(r)) continue;
    const plat::Rect widened = plat::Rect::make(r.minX() - kLinkSlop, r.minY() - kLinkSlop,
                                                r.size.width + 2 * kLinkSlop, r.size.height + 2 * kLinkSlop);
    if (contains(widened, point)) return true;
  }
  return false;
}

std::vector<plat::Rect> KRFStyledLabel::rectsForLink(const KRFTextCheckingResult& link) {
  std::vector<plat::Rect> rects;
  ensureTextFrame();
  if (!textFrame_) return rects;
  for (const auto& line : textFrame_->lines()) {
    const plat::Rect r = rectForRange_inLine(link.range, line);
    if (!isEmpty(r)) rects.push_back(r);
  }
  return rects;
}

void KRFStyledLabel::touchesBegan_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                            const plat::Event& event) {
  if (areLinksClickable()) {
    auto self = this->self<plat::View>();
    for (const auto& touch : touches) {
      if (auto link = linkAtPoint(touch->locationInView(self))) {
        firstTouchedLink_ = link;
        setActiveLink(link);
        return;
      }
    }
  }
  KRFLabel::touchesBegan_withEvent(touches, event);
}

void KRFStyledLabel::touchesMoved_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                            const plat::Event& event) {
  if (!firstTouchedLink_) {
    KRFLabel::touchesMoved_withEvent(touches, event);
    return;
  }
  auto self = this->self<plat::View>();
  const bool near = !touches.empty() && isPoint_nearLink(touches.front()->locationInView(self), *firstTouchedLink_);
  setActiveLink(near ? firstTouchedLink_ : std::nullopt);
}

void KRFStyledLabel::touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                            const plat::Event& event) {
  if (!firstTouchedLink_) {
    KRFLabel::touchesEnded_withEvent(touches, event);
    return;
  }
  auto self = this->self<plat::View>();
  const KRFTextCheckingResult link = *firstTouchedLink_;
  const bool near = !touches.empty() && isPoint_nearLink(touches.front()->locationInView(self), link);
  setActiveLink(std::nullopt);
  firstTouchedLink_.reset();
  if (near) {
    if (auto delegate = delegate_.lock())
      delegate->styledLabel_didSelectLinkWithURL(std::static_pointer_cast<KRFStyledLabel>(self), link.URL);
  }
}

void KRFStyledLabel::touchesCancelled_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                                const plat::Event& event) {
  if (!firstTouchedLink_) {
    KRFLabel::touchesCancelled_withEvent(touches, event);
    return;
  }
  setActiveLink(std::nullopt);
  firstTouchedLink_.reset();
}
