/*
 * Fills a strip showing one selected person out of a list, with the carousel's scroll position as
 * the source of the selection. A tap on an avatar merely scrolls; the scroll callback asks the
 * layout object which index the offset stands for and hands a changed one to selectIndex. From
 * there the cells are reloaded, the cover is swapped, the name is shown at once and a profile
 * request starts whose answer refines the text later. Cell creation, item sizes and avatar
 * alignment all read selectedIndex_, so it has to be set before any reload.
 */
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsInfoViewController.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Graphics/ImageContext.h"

namespace {
constexpr int32_t kFirstCoverImageId = 73;  // "conversations_invite_cover1" to 76
constexpr size_t kCoverCount = 4;
constexpr int32_t kAvatarTypePerson = 0;
constexpr float kCoverHeight = 110;
constexpr float kCarouselTop = 28;
constexpr float kSideMargin = 10;
constexpr float kButtonWidth = 128, kButtonHeight = 32;
// Cover tiles are drawn at their own size into a canvas with this many units per point of view
// width.
constexpr float kImageScale = 2;

std::shared_ptr<plat::Label> infoLabel(KRAFontRole font) {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setFont(KRAFonts::fontForRole(font));
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  return label;
}

// The tile repeated across `width` points.
std::shared_ptr<plat::Image> tiledAcross(const std::shared_ptr<plat::Image>& tile, float width) {
  // A missing tile or a view without width gives the tile back unchanged, so callers may pass a
  // null image through.
  if (!tile || width <= 0) return tile;
  const plat::Size size = tile->size();
  auto context = plat::ImageContext::contextWithSize(plat::Size{std::ceil(width * kImageScale), size.height});
  // The width check also protects the loop below, which would never advance with a tile of no
  // width.
  if (!context || size.width <= 0) return tile;
  // The last copy may run past the right edge. For a 320 point view the canvas is 640 wide, and a
  // 200 wide tile is drawn at 0, 200, 400 and 600.
  for (float x = 0; x < width * kImageScale; x += size.width) context->drawImage(*tile, plat::Rect{{x, 0}, size});
  return context->makeImage();
}
}  // namespace

std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController>
KRAConversationInvitationParticipantsInfoViewController::initWithConversation_entities(
    const std::shared_ptr<KRMConversation>& conversation, std::vector<std::shared_ptr<KRMPerson>> entities) {
  // The constructor is protected, so make_shared can't reach it and the object is created with
  // new.
  std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController> controller(
      new KRAConversationInvitationParticipantsInfoViewController());
  controller->conversation_ = conversation;
  controller->entities_ = std::move(entities);
  // One entry is pushed for each cover even when its image is missing, so coverImages_ can be
  // indexed with any value below kCoverCount; an entry may be null.
  for (size_t i = 0; i < kCoverCount; ++i)
    controller->coverImages_.push_back(horizontalTileImage(kFirstCoverImageId + static_cast<int32_t>(i)));
  // Default source, which setProfileSource can replace. An empty replacement turns profile
  // requests off, and the name then stays as the conversation or the person gives it.
  controller->profileSource_ = [](const std::shared_ptr<KRMPerson>& person, ProfileHandler handler) {
    return person->profileWithCompletionHandler(std::move(handler));
  };
  return controller;
}

KRAConversationInvitationParticipantsInfoViewController::~KRAConversationInvitationParticipantsInfoViewController() {
  if (currentProfileRequest_) currentProfileRequest_->cancel();
}

// Returns null when the image can't be found and the plain image when no canvas can be made.
// Otherwise the result is twice as wide as the source.
std::shared_ptr<plat::Image> KRAConversationInvitationParticipantsInfoViewController::horizontalTileImage(int32_t imageId) {
  auto image = KRAImages::imageForId(imageId);
  if (!image) return nullptr;
  const plat::Size size = image->size();
  auto context = plat::ImageContext::contextWithSize(plat::Size{size.width * 2, size.height});
  if (!context) return image;
  context->drawImage(*image, plat::Rect{{0, 0}, size});
  context->saveState();
  // After the shift and the flip a source point x lands at 2 * width - x. With a 100 wide image
  // its right edge falls on 100, against the first copy's right edge, and its left edge on 200,
  // where the next repeat starts with the same left edge.
  context->translate(size.width * 2, 0);
  context->scale(-1, 1);
  context->drawImage(*image, plat::Rect{{0, 0}, size});
  context->restoreState();
  return context->makeImage();
}

// Built afresh on each call from the carousel's current height, so no copy goes stale after a
// layout. The height counts as 0 until the view is loaded.
KRAConversationInvitationParticipantsListLayout KRAConversationInvitationParticipantsInfoViewController::listLayout() const {
  const float height = participantsSelectorView_ ? participantsSelectorView_->bounds().size.height : 0;
  return KRAConversationInvitationParticipantsListLayout(height, kCarouselSpacing);
}

void KRAConversationInvitationParticipantsInfoViewController::loadView() {
  auto view = plat::View::viewWithFrame(plat::Rect{{0, 0}, {320, kPreferredHeight}});
  view->setBackgroundColor(plat::colorFromRGB(0xffffff));
  view->setClipsToBounds(true);
  coverImageView_ = plat::ImageView::imageViewWithFrame(plat::Rect{});
  plat::CollectionViewFlowLayout flow;
  flow.scrollDirection = plat::CollectionViewScrollDirection::Horizontal;
  flow.minimumInteritemSpacing = kCarouselSpacing;
  flow.minimumLineSpacing = kCarouselSpacing;
  participantsSelectorView_ =
      plat::CollectionView::collectionViewWithFrame_layout(plat::Rect{{0, kCarouselTop}, {320, kCarouselHeight}}, flow);
  participantsSelectorView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  participantsSelectorView_->setShowsHorizontalScrollIndicator(false);
  participantsSelectorView_->registerClass_forCellWithReuseIdentifier(
      &KRAConversationInvitationAvatarViewCell::initWithReuseIdentifier,
      KRAConversationInvitationAvatarViewCell::kReuseIdentifier);
  auto self = this->self<KRAConversationInvitationParticipantsInfoViewController>();
  participantsSelectorView_->setDataSource(std::static_pointer_cast<plat::CollectionViewDataSource>(self));
  participantsSelectorView_->setDelegate(std::static_pointer_cast<plat::CollectionViewDelegate>(self));
  nameLabel_ = infoLabel(KRAFontRole::kraProfileHeaderName);
  subtextLabel1_ = infoLabel(KRAFontRole::kraProfileHeaderSubtitle);
  subtextLabel2_ = infoLabel(KRAFontRole::kraProfileHeaderSubtitle);
  addToCirclesButton_ = KRAAddToCirclesButton::initWithFrame(plat::Rect{});
  // The button's tap reaches the controller's handler of its action.
  std::weak_ptr<KRAConversationInvitationParticipantsInfoViewController> weak = self;
  // The handler is kept by the controller itself, so it holds a weak reference; a strong one would
  // keep the controller alive for good.
  setActionHandler("didSelectAddToCircles", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto controller = weak.lock()) controller->didSelectAddToCircles();
  });
  addToCirclesButton_->addTarget_action_forControlEvents(self, "didSelectAddToCircles", plat::kControlEventTouchUpInside);
  // Later subviews lie above earlier ones, so the cover comes first and the carousel is drawn over
  // it.
  for (const auto& subview : std::vector<std::shared_ptr<plat::View>>{
           coverImageView_, participantsSelectorView_, nameLabel_, subtextLabel1_, subtextLabel2_, addToCirclesButton_})
    view->addSubview(subview);
  // The view has to be set before the entities are shown, because selectIndex reads its bounds and
  // the name is filled in only once the view counts as loaded.
  setView(view);
  updateViewsWithEntities();
}

void KRAConversationInvitationParticipantsInfoViewController::viewDidLayoutSubviews() {
  const plat::Rect b = view()->bounds();
  const float width = b.size.width;
  coverImageView_->setFrame(plat::Rect{{0, 0}, {width, kCoverHeight}});
  participantsSelectorView_->setFrame(plat::Rect{{0, kCarouselTop}, {width, kCarouselHeight}});
  // Three margins: left of the text, between text and button, and right of the button. At a width
  // of 320 the text gets 320 - 30 - 128 = 162 points and ends at 172, and the button starts at
  // 182.
  const float textWidth = std::max(0.f, width - 3 * kSideMargin - kButtonWidth);
  nameLabel_->setFrame(plat::Rect{{kSideMargin, kCoverHeight + 4}, {textWidth, 22}});
  subtextLabel1_->setFrame(plat::Rect{{kSideMargin, kCoverHeight + 26}, {textWidth, 17}});
  subtextLabel2_->setFrame(plat::Rect{{kSideMargin, kCoverHeight + 43}, {textWidth, 17}});
  // As tall as its title and insets need: a shorter box draws no title.
  const float buttonHeight =
      std::max(kButtonHeight, addToCirclesButton_->sizeThatFits(plat::Size{kButtonWidth, 0}).height);
  addToCirclesButton_->setFrame(
      plat::Rect{{width - kSideMargin - kButtonWidth, kCoverHeight + 10}, {kButtonWidth, buttonHeight}});
  // Only a new width tiles the cover again and resets the carousel. Doing so on each layout pass
  // would throw the user's scroll position back to the last person. laidOutWidth_ starts at -1, so
  // the first pass always gets here.
  if (width != laidOutWidth_) {
    laidOutWidth_ = width;
    if (!entities_.empty()) coverImageView_->setImage(tiledAcross(coverImages_[coverIndex_], width));
    setInitialInsetAndOffset();
  }
  alignSmallAvatars();
}

void KRAConversationInvitationParticipantsInfoViewController::updateEntities(std::vector<std::shared_ptr<KRMPerson>> entities) {
  entities_ = std::move(entities);
  // Before the view exists the list is just stored; loadView shows it later.
  if (!isViewLoaded()) return;
  // The old index belongs to the old list, so it is cleared before the reload asks for sizes and
  // cells of the new one.
  selectedIndex_.reset();
  participantsSelectorView_->reloadData();
  updateViewsWithEntities();
  setInitialInsetAndOffset();
}

// Needs the outlets made by loadView. The last person is selected first, which matches
// setInitialInsetAndOffset putting the carousel at its right end.
void KRAConversationInvitationParticipantsInfoViewController::updateViewsWithEntities() {
  const bool any = !entities_.empty();
  participantsSelectorView_->setScrollEnabled(entities_.size() > 1);
  addToCirclesButton_->setHidden(!any);
  participantsSelectorView_->setHidden(!any);
  coverImageView_->setHidden(!any);
  // Leaving here also keeps size() - 1 below from wrapping round on an empty list.
  if (!any) {
    nameLabel_->setText({});
    subtextLabel1_->setText({});
    subtextLabel2_->setText({});
    return;
  }
  selectIndex(entities_.size() - 1);
}

// The index must be within entities_. It is stored before the reload because the size and cell
// callbacks compare their row with it.
void KRAConversationInvitationParticipantsInfoViewController::selectIndex(size_t index) {
  selectedIndex_ = index;
  participantsSelectorView_->reloadData();
  // Covers repeat every four people: index 5 gives cover 1, which is image id 74.
  coverIndex_ = index % kCoverCount;
  coverImageView_->setImage(tiledAcross(coverImages_[coverIndex_], view()->bounds().size.width));
  displayParticipantInfoForIndexPath(plat::IndexPath{0, static_cast<int>(index)});
  alignSmallAvatars();
}

void KRAConversationInvitationParticipantsInfoViewController::setInitialInsetAndOffset() {
  if (!isViewLoaded()) return;
  auto& carousel = *participantsSelectorView_;
  const auto layout = listLayout();
  // Room on the left so that even the first avatar can reach the right end.
  carousel.setContentInset(plat::EdgeInsets{0, std::max(0.f, carousel.bounds().size.width - layout.height()), 0, 0});
  // The content width is read next, so pending layout has to be finished first or the offset would
  // come from the old items.
  carousel.layoutIfNeeded();
  // Lines the content's right end up with the carousel's. With a carousel 320 wide and 72 high the
  // left inset is 248; content just 72 wide then gives an offset of 72 - 320 = -248, exactly the
  // start of that inset.
  carousel.setContentOffset(plat::Point{carousel.contentSize().width - carousel.bounds().size.width, 0});
}

void KRAConversationInvitationParticipantsInfoViewController::alignSmallAvatars() {
  if (!selectedIndex_) return;
  const auto layout = listLayout();
  for (int row = 0; row < static_cast<int>(entities_.size()); ++row) {
    auto cell = participantsSelectorView_->cellForItemAtIndexPath(plat::IndexPath{0, row});
    // Rows without a cell at the moment are skipped; the method runs again after each selection
    // and layout pass.
    if (!cell) continue;
    cell->setSelected(static_cast<size_t>(row) == *selectedIndex_);
    plat::Rect frame = cell->frame();
    // The selected avatar starts at the top, and the others are centred on the layout's line: with
    // a centre at 50 and a cell 40 high, y becomes 30. Only y changes, so the horizontal placing
    // stays with the flow layout.
    frame.origin.y = cell->isSelected() ? 0 : layout.smallAvatarCentreY() - frame.size.height / 2;
    cell->setFrame(frame);
  }
}

// Shows what is known at once, then asks for the profile. A path outside the list is ignored and
// leaves the running request alone.
void KRAConversationInvitationParticipantsInfoViewController::displayParticipantInfoForIndexPath(plat::IndexPath path) {
  if (path.row < 0 || static_cast<size_t>(path.row) >= entities_.size()) return;
  const auto person = entities_[static_cast<size_t>(path.row)];
  if (isViewLoaded()) {
    nameLabel_->setText(conversation_ ? conversation_->contextualNameForPerson_preferFirstName(person, false)
                                      : person->displayName());
    // Cleared now so that the previous person's lines don't stand under the new name while the
    // profile is on its way, or when it brings none.
    subtextLabel1_->setText({});
    subtextLabel2_->setText({});
    buttonPerson_ = person;
    // The button finds the person's social-network person and counts the circles.
    addToCirclesButton_->setPerson(person);
  }
  if (currentProfileRequest_) currentProfileRequest_->cancel();
  currentProfileRequest_.reset();
  if (!profileSource_) return;
  std::weak_ptr<KRAConversationInvitationParticipantsInfoViewController> weak =
      weakSelf<KRAConversationInvitationParticipantsInfoViewController>();
  // Shared with the handler, which may run after this method has returned. If the source answers
  // during the call, the handler clears currentProfileRequest_ before the request is even
  // returned, and storing it afterwards would leave a finished request looking active.
  auto answered = std::make_shared<bool>(false);
  auto request = profileSource_(person, ProfileHandler([weak, answered](int32_t, std::shared_ptr<KRMPersonProfile> profile) {
    *answered = true;
    auto self = weak.lock();
    if (!self) return;
    self->currentProfileRequest_.reset();
    self->showProfile(profile);
  }));
  // An answer given at once has already ended the request.
  if (!*answered) currentProfileRequest_ = request;
}

void KRAConversationInvitationParticipantsInfoViewController::showProfile(const std::shared_ptr<KRMPersonProfile>& profile) {
  // Without a profile, or with one that has no name, the name already displayed and the empty
  // lines stay.
  if (!isViewLoaded() || !profile || profile->displayName().empty()) return;
  nameLabel_->setText(profile->displayName());
  // Candidates in order of preference: the occupation, the first current job with any text, then
  // the first education if there is still room. An occupation and a current job fill both lines,
  // so the education is left out.
  std::vector<std::string> lines;
  if (!profile->occupation().empty()) lines.push_back(profile->occupation());
  for (const auto& job : profile->employments()) {
    if (!job || !job->isCurrent()) continue;
    std::string line;
    if (!job->title().empty() && !job->employer().empty())
      line = KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_employment),
                       {job->title(), job->employer()});
    else
      line = !job->title().empty() ? job->title() : job->employer();
    // A current job with neither title nor employer doesn't end the search; the next one is tried.
    if (line.empty()) continue;
    lines.push_back(line);
    break;
  }
  // Only the first education is looked at, even when it turns out to have no text.
  if (lines.size() < 2 && !profile->educations().empty() && profile->educations().front()) {
    const auto& school = profile->educations().front();
    std::string line;
    if (!school->majorConcentration().empty() && !school->school().empty())
      line = KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_education),
                       {school->majorConcentration(), school->school()});
    else
      line = !school->majorConcentration().empty() ? school->majorConcentration() : school->school();
    if (!line.empty()) lines.push_back(line);
  }
  if (!lines.empty()) subtextLabel1_->setText(lines[0]);
  if (lines.size() > 1) subtextLabel2_->setText(lines[1]);
}

// True tells the caller that the action was handled; other selectors go on to the base class.
bool KRAConversationInvitationParticipantsInfoViewController::performAction_withObject(const std::string& selector,
                                                                                      const KRFActionObject& object) {
  if (selector == "didSelectAddToCircles") {
    didSelectAddToCircles();
    return true;
  }
  return KRFViewController::performAction_withObject(selector, object);
}

void KRAConversationInvitationParticipantsInfoViewController::didSelectAddToCircles() {
  // A tap does nothing while another page is presented over this controller or before a person has
  // been shown.
  if (presentedViewController() || !buttonPerson_) return;
  // For a blocked person the tap only lifts the block; opening the circles page takes another tap.
  if (buttonPerson_->isBlocked()) {
    buttonPerson_->block_completionHandler(false, plat::Completion<>([](int32_t) {}));
    return;
  }
  if (!circlesPageOpener_) return;
  std::weak_ptr<KRAConversationInvitationParticipantsInfoViewController> weak =
      weakSelf<KRAConversationInvitationParticipantsInfoViewController>();
  // Kept for the completion, since the carousel may have moved to someone else by the time the
  // page saves. The comparison below then skips the update.
  auto person = buttonPerson_;
  circlesPageOpener_(person, [weak, person] {
    // The button's count follows the person's circles.
    if (auto self = weak.lock(); self && self->buttonPerson_ == person) self->addToCirclesButton_->updateCircles();
  });
}

int KRAConversationInvitationParticipantsInfoViewController::collectionView_numberOfItemsInSection(plat::CollectionView&,
                                                                                                  int) {
  return static_cast<int>(entities_.size());
}

std::shared_ptr<plat::CollectionViewCell> KRAConversationInvitationParticipantsInfoViewController::collectionView_cellForItemAtIndexPath(
    plat::CollectionView& view, plat::IndexPath path) {
  auto cell = std::dynamic_pointer_cast<KRAConversationInvitationAvatarViewCell>(
      view.dequeueReusableCellWithReuseIdentifier_forIndexPath(KRAConversationInvitationAvatarViewCell::kReuseIdentifier,
                                                                path));
  if (!cell) return nullptr;
  cell->setDelegate(std::static_pointer_cast<KRAConversationInvitationAvatarViewCellDelegate>(
      self<KRAConversationInvitationParticipantsInfoViewController>()));
  // Cells are reused, so the person, style and selected state are set again each time one is
  // handed out.
  if (path.row >= 0 && static_cast<size_t>(path.row) < entities_.size())
    cell->avatarView()->setPerson_withAvatarType(entities_[static_cast<size_t>(path.row)], kAvatarTypePerson);
  cell->avatarView()->setAvatarStyle(KRFAvatarStyleRounded);
  cell->setSelected(selectedIndex_ && static_cast<size_t>(path.row) == *selectedIndex_);
  return cell;
}

plat::Size KRAConversationInvitationParticipantsInfoViewController::collectionView_sizeForItemAtIndexPath(
    plat::CollectionView&, plat::IndexPath path) {
  // The selected item has its own size, which is why a change of selection has to reload the
  // carousel.
  return listLayout().itemSizeSelected(selectedIndex_ && static_cast<size_t>(path.row) == *selectedIndex_);
}

void KRAConversationInvitationParticipantsInfoViewController::collectionView_didSelectItemAtIndexPath(
    plat::CollectionView& view, plat::IndexPath path) {
  if (path.row < 0) return;
  // Selects nothing itself. The animated scroll reports its offsets to scrollViewDidScroll, which
  // changes the selection, so people passed on the way can be selected briefly too.
  view.setContentOffset_animated(
      plat::Point{listLayout().contentOffsetXForRow(static_cast<size_t>(path.row), entities_.size(),
                                                    view.contentSize().width, view.bounds().size.width),
                  view.contentOffset().y},
      true);
}

void KRAConversationInvitationParticipantsInfoViewController::scrollViewDidScroll(plat::ScrollView& scroll) {
  const auto index = listLayout().selectedIndexForContentOffset(scroll.contentOffset().x, scroll.contentSize().width,
                                                                scroll.bounds().size.width, entities_.size());
  // No index leaves the selection as it is. Comparing with the current one keeps each scroll step
  // from reloading the cells and restarting the profile request.
  if (index && index != selectedIndex_) selectIndex(*index);
}

void KRAConversationInvitationParticipantsInfoViewController::scrollViewWillEndDragging_withVelocity_targetContentOffset(
    plat::ScrollView& scroll, plat::Point, plat::Point* target) {
  // The target is both input and output: the proposed resting offset is replaced with the one the
  // layout picks, and the drag's velocity is not used.
  if (!target) return;
  *target = listLayout().targetContentOffsetForProposedContentOffset(*target, scroll.contentSize().width,
                                                                     scroll.bounds().size.width);
}

void KRAConversationInvitationParticipantsInfoViewController::conversationInvitationAvatarViewCell_didSelectViewProfileForPerson(
    KRAConversationInvitationAvatarViewCell&, const std::shared_ptr<KRMPerson>& person) {
  // The delegate is held weakly, so the tap is dropped once it is gone.
  if (auto d = delegate()) d->participantsInfoViewController_didSelectViewProfileForPerson(*this, person);
}
