/*
 * Shows who is present in a conversation as a row of avatars, with a bubble beside those who are
 * typing. The controller hands a participant to the row, and the row reads the focus and typing
 * states from that participant, so a caller only says who changed. The row then adds, updates or
 * drops the matching view; its animation blocks hold weak references and do nothing once a view is
 * gone. The list of participant and view pairs decides order and layout, while a leaving view
 * stays a subview until its slide ends. Updates take effect only while the controller has a row,
 * from loadView to didUnloadView.
 */
#include "RellixApp/Source/Conversations/KRAConversationActiveParticipantsViews.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {

constexpr int32_t kTypingIdleImage = 67;
constexpr double kRowAnimationSeconds = 0.3;

// Measures the idle image once and keeps the ratio for the rest of the run, since each layout pass
// needs it. An image with no height gives 1, a square bubble, instead of a division by zero.
float typingBubbleAspectRatio() {
  static const float ratio = [] {
    auto view = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kTypingIdleImage));
    const plat::Size size = view->sizeThatFits(plat::Size{});
    return size.height > 0 ? size.width / size.height : 1.f;
  }();
  return ratio;
}

// The ids are in playing order, which is not numeric: 66 is followed by 56. An image that cannot
// be had is left out, which shortens the cycle rather than leaving a null frame in it.
std::vector<std::shared_ptr<plat::Image>> pulseImages() {
  std::vector<std::shared_ptr<plat::Image>> images;
  for (int32_t id : {55, 59, 60, 61, 62, 63, 64, 65, 66, 56, 57, 58})
    if (auto image = KRAImages::imageForId(id)) images.push_back(image);
  return images;
}

}  // namespace

std::shared_ptr<KRAConversationActiveParticipantView> KRAConversationActiveParticipantView::initWithParticipant(
    const std::shared_ptr<KRMConversationParticipant>& participant) {
  auto view = plat::View::make<KRAConversationActiveParticipantView>(plat::Rect{});
  view->setAutoresizesSubviews(false);
  view->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  // A null participant, or one whose person is not a KRMPerson, gives the avatar a null person.
  view->avatarView_->setPerson_withAvatarType(
      participant ? std::dynamic_pointer_cast<KRMPerson>(participant->person()) : nullptr, 0);
  view->typingStateImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kTypingIdleImage));
  view->addSubview(view->avatarView_);
  view->addSubview(view->typingStateImageView_);
  return view;
}

void KRAConversationActiveParticipantView::setTypingState(int32_t typingState) {
  if (typingState == typingState_) return;
  // Compared before typingState_ is overwritten; afterwards both sides would be the new state and
  // no change would show.
  const bool changed = isTypingStateVisibilityChangedFromState_toState(typingState_, typingState);
  typingState_ = typingState;
  switch (typingState) {
    case 1:
      typingStateImageView_->setAnimationImages(pulseImages());
      typingStateImageView_->setAnimationDuration(1.0);
      typingStateImageView_->setAnimationRepeatCount(0);
      typingStateImageView_->startAnimating();
      isCollapsed_ = false;
      break;
    // Both states hold the idle image still. They differ in the collapsed flag: 2 keeps the bubble
    // at full size, 0 shrinks it.
    case 2:
    case 0:
      typingStateImageView_->stopAnimating();
      typingStateImageView_->setAnimationImages({});
      typingStateImageView_->setImage(KRAImages::imageForId(kTypingIdleImage));
      isCollapsed_ = typingState == 0;
      break;
    default: break;
  }
  // A step between 1 and 2 alters neither the view's width nor the bubble's frame, so only a step
  // to or from 0 asks for layout.
  if (changed) setNeedsLayout();
}

bool KRAConversationActiveParticipantView::isTypingStateVisible() const { return !typingStateImageView_->isHidden(); }
void KRAConversationActiveParticipantView::setIsTypingStateVisible(bool visible) {
  typingStateImageView_->setHidden(!visible);
}
bool KRAConversationActiveParticipantView::isTypingBubblePulsing() const { return typingStateImageView_->isAnimating(); }

// Only the height offered counts: at 24 points an idle view is 24 by 24, and one with a bubble 48
// by 24.
plat::Size KRAConversationActiveParticipantView::sizeThatFits(plat::Size size) const {
  return typingState_ != 0 ? plat::Size{2 * size.height, size.height} : plat::Size{size.height, size.height};
}

void KRAConversationActiveParticipantView::layoutSubviews() {
  const plat::Rect b = bounds();
  const float h = b.size.height;
  avatarView_->setFrame(plat::Rect{{b.origin.x, b.origin.y}, {h, h}});
  // With h at 24 and a ratio of 1, the bubble is 24 wide and starts at 48 - 24 = 24, where the
  // avatar ends. Collapsed, it keeps that origin and measures 0.24 by 0.24.
  const float width = h * typingBubbleAspectRatio();
  // The bubble ends where a typing participant's view ends; collapsed, it
  // shrinks into its top-left corner.
  const plat::Rect bubble{{b.origin.x + 2 * h - width, b.origin.y}, {width, h}};
  typingStateImageView_->setFrame(isCollapsed_ ? plat::Rect{bubble.origin, {width * 0.01f, h * 0.01f}} : bubble);
}

std::shared_ptr<KRAConversationActiveParticipantsView> KRAConversationActiveParticipantsView::init() {
  auto row = plat::View::make<KRAConversationActiveParticipantsView>(plat::Rect{});
  row->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  return row;
}

// Lists participants in order of arrival, the order they stand in the row.
std::vector<std::shared_ptr<KRMConversationParticipant>> KRAConversationActiveParticipantsView::activeParticipants()
    const {
  std::vector<std::shared_ptr<KRMConversationParticipant>> out;
  for (const auto& entry : participantToView_) out.push_back(entry.first);
  return out;
}

// Matches by pointer, so a second object for the same person would count as someone else.
std::shared_ptr<KRAConversationActiveParticipantView> KRAConversationActiveParticipantsView::viewForParticipant(
    const std::shared_ptr<KRMConversationParticipant>& participant) const {
  for (const auto& entry : participantToView_)
    if (entry.first == participant) return entry.second;
  return nullptr;
}

// Brings the row in line with one participant's present state. A non-zero focus state adds the
// view if needed and then applies the typing state; zero removes it. Calling again with nothing
// changed is harmless.
void KRAConversationActiveParticipantsView::updateForParticipant(
    const std::shared_ptr<KRMConversationParticipant>& participant) {
  if (!participant) return;
  auto view = viewForParticipant(participant);
  std::weak_ptr<KRAConversationActiveParticipantsView> weakRow =
      weakSelf<KRAConversationActiveParticipantsView>();
  if (participant->focusState() != 0) {
    bool isNew = false;
    if (!view) {
      view = KRAConversationActiveParticipantView::initWithParticipant(participant);
      view->setIsTypingStateVisible(false);
      // The first to arrive takes the place of any leftover view at once.
      if (participantToView_.empty()) {
        // A copy, because removeFromSuperview changes the row's subviews while the loop runs.
        const auto leftovers = subviews();
        for (const auto& subview : leftovers) subview->removeFromSuperview();
      } else {
        isNew = true;
      }
      addSubview(view);
      participantToView_.emplace_back(participant, view);
      // Run at once, after the pair is in the list, to give the view its size and x. The code
      // below then changes only its height in the row.
      layoutSubviews();
      if (isNew) {
        // In a row 42 high the centre goes to 21 + 42 = 63, so a view 24 high starts at 51, below
        // the bottom edge, and slides up from there.
        view->setCenter(plat::Point{view->center().x, bounds().size.height / 2 + bounds().size.height});
        setNeedsLayout();
      }
    }
    const int32_t typing = participant->typingState();
    const bool changed = KRAConversationActiveParticipantView::isTypingStateVisibilityChangedFromState_toState(
        view->typingState(), typing);
    if (isNew || changed) {
      // The bubble shows during the animation only if it is growing or shrinking. Someone who
      // arrives without typing slides in with it hidden.
      view->setIsTypingStateVisible(changed);
      std::weak_ptr<KRAConversationActiveParticipantView> weakView = view;
      plat::View::animateWithDuration_animations_completion(
          kRowAnimationSeconds,
          [weakRow, weakView, typing] {
            auto row = weakRow.lock();
            auto v = weakView.lock();
            if (!row || !v) return;
            // The state goes first, because the row's layout asks sizeThatFits for a width that
            // depends on it.
            v->setTypingState(typing);
            row->layoutSubviews();
          },
          [weakView, typing](bool) {
            // Hiding waits for the end, so that a bubble going back to idle is seen to shrink.
            if (auto v = weakView.lock()) v->setIsTypingStateVisible(typing != 0);
          });
    } else {
      // Nothing changes size here, as between typing and paused, so the state is applied without
      // animation.
      view->setTypingState(typing);
      view->setIsTypingStateVisible(typing != 0);
    }
    return;
  }
  if (!view) return;
  // Taken off the list before the slide, so a layout pass meanwhile does not pull the leaving view
  // back up. Someone who returns during the slide gets a new view.
  participantToView_.erase(std::remove_if(participantToView_.begin(), participantToView_.end(),
                                          [&](const auto& entry) { return entry.first == participant; }),
                           participantToView_.end());
  // The last one stays in the row, hidden with it, until the next arrives.
  if (participantToView_.empty()) return;
  std::weak_ptr<KRAConversationActiveParticipantView> weakView = view;
  const float lowered = bounds().size.height / 2 + bounds().size.height;
  plat::View::animateWithDuration_animations_completion(
      kRowAnimationSeconds,
      [weakView, lowered] {
        if (auto v = weakView.lock()) v->setCenter(plat::Point{v->center().x, lowered});
      },
      [weakView](bool) {
        if (auto v = weakView.lock()) v->removeFromSuperview();
      });
}

void KRAConversationActiveParticipantsView::layoutSubviews() {
  // Insets top 8, left 7, bottom 10, right 7; 5 points between views.
  const plat::Rect b = bounds();
  // A row 42 high gives h = 24. The first view starts at 7; the second at 7 + 24 + 5 = 36, or at
  // 60 if the first has a bubble. A row with no height yet gives 0 rather than a negative size.
  const float h = std::max(0.f, b.size.height - 18);
  float x = 7;
  for (const auto& entry : participantToView_) {
    const plat::Size size = entry.second->sizeThatFits(plat::Size{h, h});
    entry.second->setFrame(plat::Rect{{x, 8}, size});
    x += size.width + 5;
  }
}

std::shared_ptr<KRAConversationActiveParticipantsViewController>
KRAConversationActiveParticipantsViewController::initWithConversation(std::shared_ptr<KRMConversation> conversation) {
  // Uses new because std::make_shared cannot reach the protected constructor.
  std::shared_ptr<KRAConversationActiveParticipantsViewController> controller(
      new KRAConversationActiveParticipantsViewController());
  controller->conversation_ = std::move(conversation);
  return controller;
}

void KRAConversationActiveParticipantsViewController::loadView() {
  // The row must exist before the loop, as updateForParticipant returns without one. The loop
  // picks up the states of people who were active before the view was loaded; those without focus
  // add nothing.
  row_ = KRAConversationActiveParticipantsView::init();
  setView(row_);
  if (conversation_)
    for (const auto& participant : conversation_->participants()) updateForParticipant(participant);
}

bool KRAConversationActiveParticipantsViewController::isShowingActiveParticipants() const {
  return row_ && row_->isShowingActiveParticipants();
}

std::vector<std::shared_ptr<KRMConversationParticipant>>
KRAConversationActiveParticipantsViewController::activeShownParticipants() const {
  return row_ ? row_->activeParticipants() : std::vector<std::shared_ptr<KRMConversationParticipant>>{};
}

void KRAConversationActiveParticipantsViewController::updateForParticipant(
    const std::shared_ptr<KRMConversationParticipant>& participant) {
  if (!row_ || !participant) return;
  // The user's own presence is never shown.
  if (conversation_ && participant == conversation_->selfParticipant()) return;
  row_->updateForParticipant(participant);
}

std::shared_ptr<KRAConversationActiveParticipantsTableCellView>
KRAConversationActiveParticipantsTableCellView::initWithViewController(
    std::shared_ptr<KRAConversationActiveParticipantsViewController> controller) {
  auto cell = plat::View::make<KRAConversationActiveParticipantsTableCellView>(plat::Rect{});
  cell->configure(plat::TableViewCellStyle::Default, "KRAConversationActiveParticipantsTableCellView");
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  // Stored before the frame is set, since layoutSubviews uses the controller without a check. It
  // must not be null.
  cell->viewController_ = std::move(controller);
  cell->contentView()->addSubview(cell->viewController_->view());
  cell->setFrame(plat::Rect{{0, 0}, {320, kHeight}});
  return cell;
}

void KRAConversationActiveParticipantsTableCellView::layoutSubviews() {
  // The base class goes first, because the content view's bounds are read right after.
  plat::TableViewCell::layoutSubviews();
  viewController_->view()->setFrame(contentView()->bounds());
}
