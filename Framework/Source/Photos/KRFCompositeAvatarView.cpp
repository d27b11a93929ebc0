/*
 * Builds one tiled picture of a group from up to four avatar views, with separating lines on top.
 * setEntities does the rebuilding: it removes the old tiles, puts persons with an image first,
 * makes new avatars and, from two tiles up, a fresh grid layer. Conversation participants are
 * first turned into persons and then take the same path. Layout only assigns frames and picks the
 * tiling by the number of subviews, so the avatars must remain the only subviews.
 */
#include "Framework/Source/Photos/KRFCompositeAvatarView.h"

#include <algorithm>
#include <cmath>

#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"

KRFEntitiesGridLayer::KRFEntitiesGridLayer(int entities) : entities_(entities), layer_(plat::Layer::layer()) {}

std::vector<std::pair<plat::Point, plat::Point>> KRFEntitiesGridLayer::linesForSize(plat::Size size) const {
  // Centred on whole points plus a half, so a 1-point line covers one
  // column of pixels without anti-aliasing.
  const float midX = std::floor(size.width / 2) + 0.5f, midY = std::floor(size.height / 2) + 0.5f;
  std::vector<std::pair<plat::Point, plat::Point>> lines;
  // One tile needs no divider, and other counts have no tiling.
  if (entities_ < 2 || entities_ > 4) return lines;
  lines.push_back({plat::Point{midX, 0}, plat::Point{midX, size.height}});
  // With three tiles the first fills the left half, so the horizontal line starts at the middle.
  // At 60 by 40 it runs from (30.5, 20.5) to (60, 20.5).
  if (entities_ == 3) lines.push_back({plat::Point{midX, midY}, plat::Point{size.width, midY}});
  if (entities_ == 4) lines.push_back({plat::Point{0, midY}, plat::Point{size.width, midY}});
  return lines;
}

void KRFEntitiesGridLayer::drawLayer_inContext(plat::Layer& layer, plat::GraphicsContext& context) {
  context.saveState();
  context.setStrokeColor(plat::Color::rgba(1, 1, 1, 1));
  context.setLineWidth(1);
  for (const auto& [from, to] : linesForSize(layer.bounds().size)) context.strokeLine(from, to);
  context.restoreState();
}

std::shared_ptr<KRFCompositeAvatarView> KRFCompositeAvatarView::compositeAvatarViewWithFrame(plat::Rect frame) {
  auto view = make<KRFCompositeAvatarView>(frame);
  view->layer()->setCornerRadius(kCornerRadius);
  view->layer()->setMasksToBounds(true);
  return view;
}

// Tiles that span the full height beside others use the half-width picture: both of two, and the
// first of three. The count is the number of tiles shown, not the size of the group.
int32_t KRFCompositeAvatarView::avatarTypeForSubviewIndex_subviewCount(size_t index, size_t count) {
  if (count == 2) return KRMAvatarTypeHalfWidth;
  if (count == 3) return index == 0 ? KRMAvatarTypeHalfWidth : KRMAvatarTypeNormal;
  return KRMAvatarTypeNormal;
}

void KRFCompositeAvatarView::setConversationParticipants(
    const std::vector<std::shared_ptr<KRMConversationParticipant>>& participants) {
  if (participants.empty()) {
    setEntities(std::nullopt);
    return;
  }
  std::vector<std::shared_ptr<KRMPerson>> persons;
  // A missing participant, or one whose person is not a KRMPerson, becomes a null entry. It still
  // takes a tile, which shows the default image.
  for (const auto& participant : participants)
    persons.push_back(participant ? std::dynamic_pointer_cast<KRMPerson>(participant->person()) : nullptr);
  setEntities(persons);
}

void KRFCompositeAvatarView::setEntities(std::optional<std::vector<std::shared_ptr<KRMPerson>>> entities) {
  // Compares the person pointers and their order, so the same persons in another order cause a
  // rebuild, while a change inside a person does not.
  if (entities == entities_) return;
  entities_ = entities;
  // Iterates over a copy, since removing a subview changes the list being walked.
  for (const auto& subview : std::vector<std::shared_ptr<plat::View>>(subviews())) subview->removeFromSuperview();
  std::vector<std::shared_ptr<KRMPerson>> sorted = entities ? *entities : std::vector<std::shared_ptr<KRMPerson>>{};
  // Persons with an image first; the others keep their order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const bool aHas = a && a->avatar() && a->avatar()->hasAvatar();
    const bool bHas = b && b->avatar() && b->avatar()->hasAvatar();
    return aHas && !bHas;
  });
  // Cut after sorting, so images win the places: of six persons where only the second and fifth
  // have one, the tiles show the second, fifth, first and third.
  const size_t count = std::min(sorted.size(), kMaximumAvatars);
  for (size_t i = 0; i < count; ++i) {
    auto avatar = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
    // A tile narrower than its picture shows the picture's middle: cropped,
    // never squeezed.
    avatar->setContentMode(plat::ContentMode::ScaleAspectFill);
    avatar->setClipsToBounds(true);
    avatar->setPerson_withAvatarType(sorted[i], avatarTypeForSubviewIndex_subviewCount(i, count));
    addSubview(avatar);
  }
  if (gridLayer_) gridLayer_->layer()->removeFromSuperlayer();
  gridLayer_.reset();
  if (count >= 2) {
    // The number of tiles is fixed when a grid is constructed, so each rebuild needs a new one.
    // Its layer is added after the avatars so that the lines lie over them.
    gridLayer_ = std::make_shared<KRFEntitiesGridLayer>(static_cast<int>(count));
    gridLayer_->layer()->setDelegate(gridLayer_);
    layer()->addSublayer(gridLayer_->layer());
  }
  setNeedsLayout();
}

// The first avatar answers for the whole box.
plat::Size KRFCompositeAvatarView::sizeThatFits(plat::Size size) const {
  if (!subviews().empty()) return subviews().front()->sizeThatFits(size);
  return plat::View::sizeThatFits(size);
}

void KRFCompositeAvatarView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Size b = bounds().size;
  const float W = b.width, H = b.height;
  // Rounding down keeps tile edges on whole points. At width 61 two tiles are 30 wide and start at
  // 0 and 31, and the divider centred on 30.5 fills the column between. At width 60 they touch,
  // and the line covers the first column of the right tile.
  const float w2 = std::floor(W / 2), h2 = std::floor(H / 2);
  const auto& views = subviews();
  std::vector<plat::Rect> frames;
  switch (views.size()) {
    case 1:
      frames = {plat::RectMake(0, 0, W, H)};
      break;
    case 2:
      frames = {plat::RectMake(0, 0, w2, H), plat::RectMake(W - w2, 0, w2, H)};
      break;
    case 3:
      frames = {plat::RectMake(0, 0, w2, H), plat::RectMake(w2, 0, W - w2, h2), plat::RectMake(w2, H - h2, W - w2, h2)};
      break;
    case 4:
      frames = {plat::RectMake(0, 0, w2, h2), plat::RectMake(W - w2, 0, w2, h2), plat::RectMake(0, H - h2, w2, h2),
                plat::RectMake(W - w2, H - h2, w2, h2)};
      break;
    default:
      break;
  }
  // Bounded by the frames, which stay empty when no tiling matches, so views are then left where
  // they are.
  for (size_t i = 0; i < frames.size(); ++i) views[i]->setFrame(frames[i]);
  if (gridLayer_) {
    gridLayer_->layer()->setFrame(plat::RectMake(0, 0, W, H));
    // The line positions depend on the size, so the grid is drawn again after each layout.
    gridLayer_->layer()->setNeedsDisplay();
  }
}
