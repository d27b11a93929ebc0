/*
 * Shows suggested persons as a grid of tiles, each with an avatar, a name and a check mark while
 * chosen. A change of persons or of the selection throws the tiles away and builds new ones, and
 * the next layout pass gives them their frames. A tap flips its tile at once and then goes to the
 * delegate, which owns the real selection. The table cell at the end hosts the grid and takes its
 * height from it.
 */
#include "RellixApp/Source/Compose/KRAComposeSuggestionsGridView.h"

#include <algorithm>
#include <cmath>

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/UI/GestureRecognizer.h"

namespace {
constexpr int32_t kCheckmarkImageId = 90;
constexpr float kTileWidth = 102;
constexpr float kCornerRadius = 2;
std::shared_ptr<plat::Font> nameFont() { return KRAFonts::fontForRole(KRAFontRole::kraComposeSuggestionGridCellLabel); }
}  // namespace

std::shared_ptr<KRAComposeSuggestionView> KRAComposeSuggestionView::initWithPerson(
    const std::shared_ptr<KRMPerson>& person) {
  auto tile = plat::View::make<KRAComposeSuggestionView>(plat::Rect{});
  tile->person_ = person;
  tile->setBackgroundColor(plat::colorFromRGB(0xffffff));
  tile->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  tile->avatarView_->setAvatarStyle(KRFAvatarStyleRounded);
  tile->avatarView_->setShouldShowPresence(true);
  tile->avatarView_->setPerson_withAvatarType(person, 0);
  tile->nameView_ = plat::Label::labelWithFrame(plat::Rect{});
  tile->nameView_->setNumberOfLines(1);
  tile->nameView_->setFont(nameFont());
  tile->nameView_->setTextColor(KRAColorForRole(KRAColorRole::kraComposeSuggestionGridCellLabel));
  tile->nameView_->setTextAlignment(plat::TextAlignment::Center);
  tile->nameView_->setText(person ? person->displayName() : std::string());
  tile->avatarCheckmarkView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kCheckmarkImageId));
  // Layout only moves the check mark and never sizes it, so its size must be set here.
  tile->avatarCheckmarkView_->sizeToFit();
  tile->avatarCheckmarkView_->setHidden(true);
  tile->addSubview(tile->avatarView_);
  tile->addSubview(tile->nameView_);
  tile->addSubview(tile->avatarCheckmarkView_);
  return tile;
}

// The height leaves room for the avatar above one line of text. With a line height of 16 a tile is
// 102 by 124.
plat::Size KRAComposeSuggestionView::suggestedSize() { return {kTileWidth, nameFont()->lineHeight() + 97 + 11}; }

void KRAComposeSuggestionView::setIsSelected(bool selected) {
  if (selected == isSelected_) return;
  isSelected_ = selected;
  avatarView_->setAlpha(selected ? 0.5f : 1.0f);
  nameView_->setAlpha(selected ? 0.5f : 1.0f);
  avatarCheckmarkView_->setHidden(!selected);
}

void KRAComposeSuggestionView::setRoundedCorners(uint32_t corners) {
  roundedCorners_ = corners;
  // The layer rounds all its corners alike; the grid's outer tiles are the
  // ones that ask, so the inner corners stay square where it shows.
  layer()->setCornerRadius(corners ? kCornerRadius : 0);
  // Clipping goes on together with the radius, so that the avatar and name cannot paint over a
  // rounded corner.
  layer()->setMasksToBounds(corners != 0);
}

void KRAComposeSuggestionView::layoutSubviews() {
  const plat::Rect b = bounds();
  const float lineHeight = nameFont()->lineHeight();
  const float nameWidth = std::max(0.0f, b.size.width - 22);
  // The avatar is a square bound by the tighter side. At 102 by 124 with a line height of 16, the
  // width allows 80 and the height 124 - 46 = 78, so the side is 78. The inner max keeps a tile
  // with no size yet from getting a negative side.
  const float side = std::min(nameWidth, std::max(0.0f, b.size.height - (lineHeight + 30)));
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(b, kKIPSplitDirectionVertical);
  // The name must be placed first: it takes its strip at the bottom, and the avatar is then
  // centred in what the splitter has left.
  nameView_->setFrame(
      splitter->frameForSize_padding_align({nameWidth, lineHeight}, KIPPadding{0, 0, 0, 11}, KIPAlignBottomCenter));
  const plat::Rect avatar =
      splitter->frameForSize_padding_align({side, side}, KIPPadding{0, 0, 11, 6}, KIPAlignCenter);
  avatarView_->setFrame(avatar);
  const plat::Size check = avatarCheckmarkView_->bounds().size;
  // Half a check mark in from the right and down from the top puts it flush in the avatar's top
  // right corner.
  avatarCheckmarkView_->setCenter(plat::Point{avatar.maxX() - check.width / 2, avatar.minY() + check.height / 2});
}

std::shared_ptr<KRAComposeSuggestionsGridView> KRAComposeSuggestionsGridView::initWithFrame(plat::Rect frame) {
  auto grid = plat::View::make<KRAComposeSuggestionsGridView>(frame);
  grid->layer()->setShadowColor(plat::Color{0, 0, 0, 1});
  grid->layer()->setShadowOffset(plat::Size{1, 2});
  grid->layer()->setShadowRadius(1);
  grid->layer()->setShadowOpacity(0.05f);
  return grid;
}

uint32_t KRAComposeSuggestionsGridView::maxColumns() const {
  // A column takes its tile plus a gap of 1, and the last gap is not needed, hence the 1 added to
  // the width. The result is the nearest count, not the largest that fits: 320 gives 321 / 103, so
  // 3, while 360 gives 3.5 and rounds up to 4. A grid without width gives 0.
  return static_cast<uint32_t>(
      std::lround((bounds().size.width + 1) / (KRAComposeSuggestionView::suggestedSize().width + 1)));
}

float KRAComposeSuggestionsGridView::suggestedHeight() const {
  // Counts maxRows_ rows even when fewer persons are shown, so the height does not depend on them.
  // Two rows of 124 give 248 + 1 + 4 = 253. maxRows_ must be at least 1.
  return static_cast<float>(maxRows_) * KRAComposeSuggestionView::suggestedSize().height +
         static_cast<float>(maxRows_ - 1) + 4;
}

bool KRAComposeSuggestionsGridView::updateWithPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) {
  // Compares pointers in order, so the same persons in another order count as a change. False
  // tells the caller that the tiles were left as they were.
  if (persons == persons_) return false;
  persons_ = persons;
  updateSuggestionViews();
  return true;
}

void KRAComposeSuggestionsGridView::updateSelectedEntities(const std::vector<KRMEntityRef>& entities) {
  selectedEntities_ = entities;
  updateSuggestionViews();
}

void KRAComposeSuggestionsGridView::updateSuggestionViews() {
  // Walks a copy of the list, since removing a view changes the list being walked.
  for (auto sub : std::vector<std::shared_ptr<plat::View>>(subviews())) sub->removeFromSuperview();
  std::weak_ptr<KRAComposeSuggestionsGridView> weak =
      weakSelf<KRAComposeSuggestionsGridView>();
  for (const auto& person : persons_) {
    auto tile = KRAComposeSuggestionView::initWithPerson(person);
    // The grid holds the tile, the tile its recognizer and the recognizer this closure; strong
    // pointers in it would form a cycle and keep them all alive.
    std::weak_ptr<KRAComposeSuggestionView> weakTile = tile;
    auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
    tap->addTarget_action([weak, weakTile](plat::GestureRecognizer&) {
      auto self = weak.lock();
      auto t = weakTile.lock();
      if (self && t) self->handleUserTap(t);
    });
    tile->addGestureRecognizer(tap);
    const bool selected = std::any_of(selectedEntities_.begin(), selectedEntities_.end(), [&](const KRMEntityRef& e) {
      return KRAIsSameObject(e, person);
    });
    tile->setIsSelected(selected);
    addSubview(tile);
  }
  setNeedsLayout();
}

void KRAComposeSuggestionsGridView::handleUserTap(const std::shared_ptr<KRAComposeSuggestionView>& tile) {
  if (!tile) return;
  // Only the tile changes here, not selectedEntities_. The next rebuild draws the selection last
  // passed to updateSelectedEntities, so the owner must pass the new one for the tap to last.
  tile->setIsSelected(!tile->isSelected());
  if (auto d = delegate()) d->suggestionsGridView_didSelectEntity(*this, tile->person());
}

std::vector<std::shared_ptr<KRAComposeSuggestionView>> KRAComposeSuggestionsGridView::tiles() const {
  std::vector<std::shared_ptr<KRAComposeSuggestionView>> out;
  for (const auto& sub : subviews())
    if (auto tile = std::dynamic_pointer_cast<KRAComposeSuggestionView>(sub)) out.push_back(tile);
  return out;
}

void KRAComposeSuggestionsGridView::layoutSubviews() {
  const auto all = tiles();
  const uint32_t n = static_cast<uint32_t>(all.size());
  // Also keeps the divisions below from dividing by zero.
  if (n == 0) return;
  const uint32_t rows = std::min(n, maxRows_);
  // Rounds up so that every tile gets a cell: 5 tiles in 2 rows make 3 columns, filled row by row
  // as 3 and 2. The order is that of the persons, as the tiles were added.
  const uint32_t columns = (n + rows - 1) / rows;
  const float height = std::floor((bounds().size.height - 4) / static_cast<float>(rows));
  const float width = std::floor(bounds().size.width / static_cast<float>(columns));
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t r = k / columns, c = k % columns;
    all[k]->setFrame(plat::Rect{{static_cast<float>(c) * (width + 1), static_cast<float>(r) * (height + 1)},
                                {width, height}});
    // One tile can hold several corners; a single tile is first and last in both directions and
    // gets all four.
    uint32_t corners = 0;
    if (r == 0 && c == 0) corners |= KRACornerTopLeft;
    if (r == 0 && c == columns - 1) corners |= KRACornerTopRight;
    if (r == rows - 1 && c == 0) corners |= KRACornerBottomLeft;
    if (r == rows - 1 && c == columns - 1) corners |= KRACornerBottomRight;
    all[k]->setRoundedCorners(corners);
  }
}

std::shared_ptr<KRAComposeSuggestionsTableCellView> KRAComposeSuggestionsTableCellView::initWithSuggestionsGridView(
    const std::shared_ptr<KRAComposeSuggestionsGridView>& grid) {
  auto cell = plat::View::make<KRAComposeSuggestionsTableCellView>(plat::Rect{});
  cell->configure(plat::TableViewCellStyle::Default, "KRAComposeSuggestionsTableCellView");
  cell->contentView()->setBackgroundColor(KRAColorForRole(KRAColorRole::kraComposeBackground));
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  cell->layer()->setMasksToBounds(true);
  cell->layer()->setCornerRadius(kCornerRadius);
  cell->suggestionsGridView_ = grid;
  cell->contentView()->addSubview(grid);
  return cell;
}

plat::Size KRAComposeSuggestionsTableCellView::sizeThatFits(plat::Size size) const {
  plat::Size fit = plat::TableViewCell::sizeThatFits(size);
  fit.height = suggestionsGridView_ ? suggestionsGridView_->suggestedHeight() : fit.height;
  return fit;
}

void KRAComposeSuggestionsTableCellView::layoutSubviews() {
  // The base class goes first because the grid is fitted to the content view that it lays out.
  plat::TableViewCell::layoutSubviews();
  if (suggestionsGridView_) suggestionsGridView_->setFrame(contentView()->bounds());
}
