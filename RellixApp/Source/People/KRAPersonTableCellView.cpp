/*
 * Shows one person with an avatar, a name and, below it, either the blocked note or the person's
 * circles. Setting an entity shows the name at once and then looks up the circles in up to two
 * steps, first the social-network person and then that person's circles, using cached values where
 * there are any. Both steps share one request field and one generation counter, which tell a
 * current answer from one meant for an earlier entity. Each result goes through applyContent,
 * which asks for a new layout.
 */
#include "RellixApp/Source/People/KRAPersonTableCellView.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"

namespace {
constexpr float kPadding = 8;
constexpr float kAvatarSide = 34;
}  // namespace

// Blocked wins over circles: the circles are then not even looked at. Circles not known and an
// empty list look the same, with no subtitle.
KRAPersonRowContent KRAPersonRowContent::contentForBlocked_circles(
    bool isBlocked, const std::optional<std::vector<std::shared_ptr<KRMKVexoCircle>>>& circles) {
  KRAPersonRowContent content;
  if (isBlocked) {
    content.isBlocked = true;
    content.subtitle = KRAStrings::stringForId(KRAStringId::person_blocked_subtitle);
    return content;
  }
  if (!circles) return content;
  for (const auto& circle : *circles) {
    // Null circles are skipped before either list grows, so the names and the circles keep
    // matching indexes.
    if (!circle) continue;
    content.circleNames.push_back(circle->displayName());
    content.circles.push_back(circle);
  }
  for (size_t i = 0; i < content.circleNames.size(); ++i) {
    // The separator goes before each name but the first: "Family" and "Work" give "Family, Work".
    content.subtitle += (i ? ", " : "") + content.circleNames[i];
  }
  return content;
}

std::shared_ptr<KRAPersonTableCellView> KRAPersonTableCellView::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = make<KRAPersonTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configureEntityCell(reuseIdentifier);
  cell->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  cell->avatarView_->setAvatarStyle(1);
  cell->nameLabel_ = rowLabel(KRAColorRole::kraEntityCellName, KRAFontRole::kraEntityCellName);
  cell->blockedLabel_ = rowLabel(KRAColorRole::kraEntityCellSubtitle, KRAFontRole::kraEntityCellSubtitle);
  cell->blockedLabel_->setText(KRAStrings::stringForId(KRAStringId::person_blocked_subtitle));
  cell->circlesListView_ = KRACirclesListView::listView();
  cell->contentView()->addSubview(cell->avatarView_);
  cell->contentView()->addSubview(cell->nameLabel_);
  cell->contentView()->addSubview(cell->circlesListView_);
  cell->contentView()->addSubview(cell->blockedLabel_);
  return cell;
}

KRAPersonTableCellView::~KRAPersonTableCellView() { clearQueryRequest(); }

void KRAPersonTableCellView::clearQueryRequest() {
  if (asyncQueryRequest_) asyncQueryRequest_->cancel();
  asyncQueryRequest_ = nullptr;
  // Handlers remember the generation they were started under. If a lookup began at 4 and the cell
  // has moved on to 5, its late answer is dropped, even if it still arrives after the cancel.
  ++lookupGeneration_;
}

void KRAPersonTableCellView::setEntity(const KRAPeopleEntity& entity) {
  // Setting the same entity again leaves a running lookup alone.
  if (entity == entity_) return;
  clearQueryRequest();
  entity_ = entity;
  updatePersonData();
  configureAccessory();
}

void KRAPersonTableCellView::updatePersonData() {
  const auto& person = entity_.person;
  const auto& vexoPerson = entity_.vexoPerson;
  if (person) {
    avatarView_->setPerson_withAvatarType(person, 0);
    nameLabel_->setText(person->displayName());
  } else {
    avatarView_->setAvatar_withAvatarType(vexoPerson ? vexoPerson->avatar() : nullptr, 0);
    nameLabel_->setText(vexoPerson ? vexoPerson->displayName() : std::string());
  }
  const bool blocked = person && person->isBlocked();
  // A blocked person or an empty entity needs no lookup, so the method ends here. Past this line
  // at least one of the two pointers is set.
  if (blocked || (!person && !vexoPerson)) return applyContent(KRAPersonRowContent::contentForBlocked_circles(blocked, {}));
  // Clears the circles of the previous person first. Otherwise a reused cell would show them until
  // the answer comes, or keep them if the lookup fails.
  applyContent(KRAPersonRowContent{});
  if (vexoPerson) return showCirclesOfVexoPerson(vexoPerson);
  if (person->cachedVexoPerson()) return showCirclesOfVexoPerson(person->cachedVexoPerson());
  const uint64_t generation = lookupGeneration_;
  std::weak_ptr<KRAPersonTableCellView> weak = weakSelf<KRAPersonTableCellView>();
  auto request = person->vexoPersonWithCompletionHandler(
      [weak, generation](int32_t code, std::shared_ptr<KRMKVexoPerson> found) {
        auto self = weak.lock();
        if (!self || self->lookupGeneration_ != generation) return;
        // Cleared before the next step, because showCirclesOfVexoPerson may store its own request
        // in the same field.
        self->asyncQueryRequest_ = nullptr;
        if (KRMIsSuccessResultCode(code) && found) self->showCirclesOfVexoPerson(found);
      });
  // The handler may have run inside the call already and started the circles request. Storing only
  // an unfinished request of the current generation keeps this one from overwriting it.
  if (generation == lookupGeneration_ && request && request->requestState() != KRCAsyncRequest::kRequestStateComplete)
    asyncQueryRequest_ = request;
}

void KRAPersonTableCellView::showCirclesOfVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
  if (vexoPerson->cachedCircles()) return applyContent(KRAPersonRowContent::contentForBlocked_circles(false, vexoPerson->cachedCircles()));
  const uint64_t generation = lookupGeneration_;
  std::weak_ptr<KRAPersonTableCellView> weak = weakSelf<KRAPersonTableCellView>();
  auto request = vexoPerson->circlesWithCompletionHandler(
      [weak, generation](int32_t code, std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
        auto self = weak.lock();
        if (!self || self->lookupGeneration_ != generation) return;
        self->asyncQueryRequest_ = nullptr;
        // On failure the row keeps the empty content set earlier and shows just the name.
        if (KRMIsSuccessResultCode(code)) self->applyContent(KRAPersonRowContent::contentForBlocked_circles(false, circles));
      });
  if (generation == lookupGeneration_ && request && request->requestState() != KRCAsyncRequest::kRequestStateComplete)
    asyncQueryRequest_ = request;
}

void KRAPersonTableCellView::applyContent(const KRAPersonRowContent& content) {
  content_ = content;
  circlesListView_->setCircles(content.circles);
  blockedLabel_->setHidden(!content.isBlocked);
  // At most one of the two subtitle views is visible, in line with the choice made in
  // layoutSubviews.
  circlesListView_->setHidden(content.isBlocked || content.circles.empty());
  setNeedsLayout();
}

void KRAPersonTableCellView::layoutSubviews() {
  KRAEntityTableCellView::layoutSubviews();
  const plat::Rect content = contentView()->bounds();
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(content, kKIPSplitDirectionHorizontal);
  // The order counts: the avatar's strip is taken off first, and the text gets what remains.
  avatarView_->setFrame(
      splitter->frameForLength_padding_align(kAvatarSide, KIPPadding{kPadding, kPadding, kPadding, kPadding}, KIPAlignCenterLeft));
  plat::Rect text = splitter->frameForRemainderWithPadding(KIPPadding{kPadding, 0, kPadding, kPadding});
  // With no subtitle the name is centred in the row.
  if (content_.subtitle.empty()) {
    nameLabel_->setFrame(text);
    return;
  }
  // The name over its subtitle, each at its own height, centred as a pair.
  const float nameHeight = nameLabel_->sizeThatFits(plat::Size{text.size.width, 0}).height;
  // The cast gives both branches a common type, which the conditional expression needs.
  const std::shared_ptr<plat::View> subtitle =
      content_.isBlocked ? std::static_pointer_cast<plat::View>(blockedLabel_) : circlesListView_;
  const float subHeight = subtitle->sizeThatFits(plat::Size{text.size.width, 0}).height;
  // With a text area 34 high, a name of 18 and a subtitle of 14, the pair starts 1 point down. A
  // taller pair starts at the top of the area and runs over at the bottom.
  const float top = text.origin.y + std::max(0.0f, (text.size.height - nameHeight - subHeight) / 2);
  nameLabel_->setFrame(plat::RectMake(text.origin.x, top, text.size.width, nameHeight));
  subtitle->setFrame(plat::RectMake(text.origin.x, top + nameHeight, text.size.width, subHeight));
}
