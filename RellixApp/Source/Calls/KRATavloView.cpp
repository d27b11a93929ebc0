/*
 * Arranges the in-call screen: background, remote picture, self view, strip, control bars, status
 * and notices. Setters and gestures record state such as the connection, the participant counts
 * and the hidden strip, then ask for a layout or move the self view at once. layoutSubviews turns
 * that state into hidden flags and frames, cutting bands off the bottom, and calls
 * updateSelfViewAnimateIfVisible midway, since the self view depends on the bar and the strip
 * depends on the self view. That method also remembers the area it last used, so that a dragged
 * self view keeps its relative place when the area changes.
 */
#include "RellixApp/Source/Calls/KRATavloView.h"

#include <algorithm>

#include "Platform/UI/Animation.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripView.h"

namespace {

constexpr float kSmallSelfWidth = 75, kSmallSelfHeight = 100;
constexpr float kDockedSelfPortraitWidth = 50;
constexpr float kDockedSelfLandscapeWidth = 800.0f / 9;
// Beside the strip the self view is one more of its tiles: the strip's
// right margin to the edge and the strip's gap to its last tile.
constexpr float kDockedSelfMargin = 2;
constexpr float kDockedSelfGap = 2;
constexpr float kDockedSelfMaxAspect = 2;
constexpr int kSingleTap = 1;

plat::Point centerOf(plat::Rect r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

// Height of the overlap, 0 when the two only touch or miss each other sideways. An area from y 0
// to 480 and a bar from 430 to 480 give 50.
float intersectionHeight(plat::Rect a, plat::Rect b) {
  const float top = std::max(a.origin.y, b.origin.y), bottom = std::min(a.maxY(), b.maxY());
  const float left = std::max(a.origin.x, b.origin.x), right = std::min(a.maxX(), b.maxX());
  return bottom > top && right > left ? bottom - top : 0;
}

// The shape (width / height) of a video view's picture; 0 for another view
// or a picture of no shape yet.
float pictureAspectRatio(const std::shared_ptr<plat::View>& view) {
  auto video = std::dynamic_pointer_cast<KRFVideoView>(view);
  return video ? video->contentAspectRatio() : 0;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// a shared border lies in one neighbour only.
bool contains(plat::Rect r, plat::Point p) {
  return p.x >= r.origin.x && p.x < r.maxX() && p.y >= r.origin.y && p.y < r.maxY();
}

}  // namespace

// Away from the strip the two sides swap with the orientation: 75 by 100 in portrait, 100 by 75 in
// landscape.
plat::Size KRATavloView::smallSelfViewSize(bool stripActive, bool landscape) {
  if (stripActive) return {landscape ? kDockedSelfLandscapeWidth : kDockedSelfPortraitWidth, kDockedSelfHeight};
  return landscape ? plat::Size{kSmallSelfHeight, kSmallSelfWidth} : plat::Size{kSmallSelfWidth, kSmallSelfHeight};
}

float KRATavloView::stripReserve(bool landscape) {
  return landscape ? kDockedSelfLandscapeWidth : kDockedSelfPortraitWidth;
}

// Width kept free at the strip's right. In a view 320 wide, a self view of 50 reserves 52: the
// strip is 268 wide and its last tile ends at 266, while the self view starts at 268, which leaves
// the gap of 2.
float KRATavloView::stripReserveBeside(float width) {
  // The strip's own right margin is part of the gap.
  return width + kDockedSelfMargin + kDockedSelfGap - KRATavloParticipantsStripView::kRightMargin;
}

// The height is fixed and the width follows the picture up to twice the height, so a shape of 3 is
// treated as 2. Until the picture has a shape, the fixed docked size stands in.
plat::Size KRATavloView::dockedSelfViewSize() {
  const float aspect = pictureAspectRatio(selfView_);
  if (aspect <= 0) return smallSelfViewSize(true, isLandscape());
  return {kDockedSelfHeight * std::min(aspect, kDockedSelfMaxAspect), kDockedSelfHeight};
}

// Keeps the full width and fits the height to the picture, at most the area's. In 320 by 480 a
// shape of 4:3 gives 320 by 240; a shape of 0.5 would need 640 and stays at 480. The first test
// also keeps a shape of 0 out of the division.
plat::Rect KRATavloView::topAlignedFrame(plat::Rect area, float aspectRatio) {
  if (aspectRatio <= 0) return area;
  return {area.origin, {area.size.width, std::min(area.size.height, area.size.width / aspectRatio)}};
}

// Which picture changed does not matter, as a layout pass works out both the self view and the
// remote one.
void KRATavloView::videoViewDidChangeContentAspectRatio(KRFVideoView&) { setNeedsLayout(); }

std::shared_ptr<KRATavloView>
KRATavloView::initWithTavloControlsView_selfView_notificationView_remoteSpeakerView_participantsListView_participantControlsView(
    std::shared_ptr<plat::View> tavloControlsView, std::shared_ptr<plat::View> selfView,
    std::shared_ptr<plat::View> notificationView, std::shared_ptr<plat::View> remoteSpeakerView,
    std::shared_ptr<plat::View> participantListView, std::shared_ptr<plat::View> participantControlsView) {
  auto view = plat::View::make<KRATavloView>(plat::Rect{});
  view->tavloControlsView_ = std::move(tavloControlsView);
  view->selfView_ = std::move(selfView);
  view->notificationView_ = std::move(notificationView);
  view->remoteSpeakerView_ = std::move(remoteSpeakerView);
  view->participantListView_ = std::move(participantListView);
  view->participantControlsView_ = std::move(participantControlsView);
  view->setBackgroundColor(plat::Color{0, 0, 0, 0});
  view->backgroundView_ = KRATavloBackgroundView::initWithFrame(plat::Rect{});
  view->statusLabel_ = KRATavloStatusMessageView::initWithFrame(plat::Rect{});
  view->statusLabel_->setHidden(true);
  // The order is the stacking order, back to front: the self view lies over the remote picture,
  // the bars over both, and notices on top. Reordering it changes what covers what.
  for (const auto& sub : {std::static_pointer_cast<plat::View>(view->backgroundView_), view->remoteSpeakerView_,
                          view->selfView_, view->participantListView_, view->tavloControlsView_,
                          view->participantControlsView_, std::static_pointer_cast<plat::View>(view->statusLabel_),
                          view->notificationView_})
    view->addSubview(sub);

  for (const auto& picture : {view->selfView_, view->remoteSpeakerView_})
    if (auto video = std::dynamic_pointer_cast<KRFVideoView>(picture)) video->addObserver(view);

  // The view owns the recognizers, so their actions must hold it weakly or neither would be freed.
  std::weak_ptr<KRATavloView> weak = view;
  view->selfPanGestureRecognizer_ = plat::PanGestureRecognizer::panGestureRecognizer();
  view->selfPanGestureRecognizer_->addTarget_action([weak](plat::GestureRecognizer& r) {
    if (auto me = weak.lock()) me->panSelfView(static_cast<plat::PanGestureRecognizer&>(r));
  });
  view->selfView_->addGestureRecognizer(view->selfPanGestureRecognizer_);
  auto swipe = [weak](uint32_t direction, bool show) {
    auto recognizer = plat::SwipeGestureRecognizer::swipeGestureRecognizer();
    recognizer->setDirection(direction);
    recognizer->addTarget_action([weak, show](plat::GestureRecognizer& r) {
      if (r.state() != plat::kGestureRecognizerStateRecognized) return;
      auto me = weak.lock();
      if (!me) return;
      if (show)
        me->showParticipantStrip();
      else
        me->hideParticipantStrip();
    });
    return recognizer;
  };
  view->remoteSwipeUpGestureRecognizer_ = swipe(plat::kSwipeGestureRecognizerDirectionUp, true);
  view->remoteSpeakerView_->addGestureRecognizer(view->remoteSwipeUpGestureRecognizer_);
  view->selfSwipeUpGestureRecognizer_ = swipe(plat::kSwipeGestureRecognizerDirectionUp, true);
  view->selfView_->addGestureRecognizer(view->selfSwipeUpGestureRecognizer_);
  view->selfSwipeDownGestureRecognizer_ = swipe(plat::kSwipeGestureRecognizerDirectionDown, false);
  // Off until setIsParticipantListEnabled turns it on, as there is no strip to hide before that.
  view->selfSwipeDownGestureRecognizer_->setEnabled(false);
  view->selfView_->addGestureRecognizer(view->selfSwipeDownGestureRecognizer_);
  view->stripSwipeDownGestureRecognizer_ = swipe(plat::kSwipeGestureRecognizerDirectionDown, false);
  view->participantListView_->addGestureRecognizer(view->stripSwipeDownGestureRecognizer_);
  return view;
}

void KRATavloView::setIsConnected(bool connected) {
  if (connected == isConnected_) return;
  isConnected_ = connected;
  updateSelfViewAnimateIfVisible(true);
}

void KRATavloView::setRoomState(int32_t state) {
  if (state == roomState_) return;
  roomState_ = state;
  updateSelfViewAnimateIfVisible(true);
}

void KRATavloView::setIsParticipantListEnabled(bool enabled) {
  if (enabled == isParticipantListEnabled_) return;
  isParticipantListEnabled_ = enabled;
  if (enabled) {
    // A strip that comes back starts out shown, even if the user had hidden it before it was
    // disabled.
    isParticipantListHidden_ = false;
    selfSwipeDownGestureRecognizer_->setEnabled(true);
  } else {
    selfSwipeDownGestureRecognizer_->setEnabled(false);
    showParticipantControls(false);
    updateSelfViewAnimateIfVisible(false);
  }
  setNeedsLayout();
}

void KRATavloView::setActiveParticipantCount_invitedParticipantCount(uint32_t active, uint32_t invited) {
  if (active == activeParticipantCount_ && invited == invitedParticipantCount_) return;
  activeParticipantCount_ = active;
  invitedParticipantCount_ = invited;
  // Exactly one of the two is on: an upward drag either moves the self view or brings up the
  // strip, never both.
  selfPanGestureRecognizer_->setEnabled(isSelfViewMoveEnabled());
  selfSwipeUpGestureRecognizer_->setEnabled(!isSelfViewMoveEnabled());
  if (active + invited == 0) {
    setIsParticipantListEnabled(false);
  } else if (active > 0) {
    // One participant alone already fills the remote picture, so the strip waits for a second
    // entry: 1 active with 0 invited is off, 1 with 1 or 2 with 0 is on. With nobody active, the
    // branch below turns it on even for a single invitee.
    setIsParticipantListEnabled(active + invited != 1);
    setControlVisibility_animated(true, true);
  } else {
    setIsParticipantListEnabled(true);
  }
  updateSelfViewAnimateIfVisible(true);
}

// With a bar already up, showing only swaps one bar for the other in the next layout. Hiding takes
// the whole bar away and does not bring the call controls back.
void KRATavloView::showParticipantControls(bool show) {
  if (show == areParticipantControlsVisible_) return;
  areParticipantControlsVisible_ = show;
  if (show && isControlUIVisible_)
    setNeedsLayout();
  else
    setControlVisibility_animated(show, true);
}

// Without a text the label is hidden and the spinner stays off, whatever the caller asked for.
void KRATavloView::setStatusLabelText_showSpinner(const std::optional<std::string>& text, bool spinner) {
  statusLabel_->setStatusText(text.value_or(""));
  statusLabel_->setHasSpinner(spinner && text.has_value());
  statusLabel_->setHidden(!text.has_value());
}

// The animated form calls itself unanimated inside the animation block. The forced layout there is
// what makes the frames move: left to a later pass, they would change outside the animation.
void KRATavloView::setControlVisibility_animated(bool visible, bool animated) {
  if (animated) {
    std::weak_ptr<KRATavloView> weak = weakSelf<KRATavloView>();
    plat::View::animateWithDuration_delay_options_animations_completion(
        isControlUIVisible_ ? kBarHideSeconds : kBarShowSeconds, 0, plat::kViewAnimationOptionAllowUserInteraction,
        [weak, visible] {
          if (auto me = weak.lock()) {
            me->setControlVisibility_animated(visible, false);
            me->layoutIfNeeded();
          }
        },
        nullptr);
    return;
  }
  isControlUIVisible_ = visible;
  if (!(visible && isParticipantListActive())) {
    // A selection lives only while the bar and the strip both show.
    if (auto responder = participantsStateResponder()) responder->changeSelectedEntity(KRATavloEntity{});
  }
  setNeedsLayout();
}

void KRATavloView::touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                          const plat::Event& event) {
  if (!touches.empty()) {
    const auto& touch = touches.front();
    // A tap on the strip is its tiles' (a selection), not the bar's.
    const auto touched = touch->view();
    const bool onStrip = touched && (touched == participantListView_ || touched->isDescendantOfView(participantListView_));
    // The move bounds end at the top of a visible bar, so a tap on the bar itself does not toggle
    // it.
    if (!onStrip && touch->tapCount() == kSingleTap && isConnected_ &&
        contains(selfViewMoveBounds(), touch->locationInView(self<plat::View>())))
      setControlVisibility_animated(!isControlUIVisible_, true);
  }
  plat::View::touchesEnded_withEvent(touches, event);
}

void KRATavloView::showParticipantStrip() {
  if (isParticipantListEnabled_ && !isParticipantListActive()) {
    isParticipantListHidden_ = false;
    setNeedsLayout();
  }
}

void KRATavloView::hideParticipantStrip() {
  if (isParticipantListEnabled_ && isParticipantListActive()) {
    isParticipantListHidden_ = true;
    // Passes the bar's present visibility, so the bar stays as it is. The call is made for its
    // other effects: dropping the selection that belonged to the strip, and running the new layout
    // in an animation.
    setControlVisibility_animated(isControlUIVisible_, true);
    setNeedsLayout();
  }
}

void KRATavloView::panSelfView(plat::PanGestureRecognizer& recognizer) {
  if (!isSelfViewMoveEnabled()) return;
  const plat::Point translation = recognizer.translationInView(selfView_);
  // Set back to zero after each reading, so the next one holds only the step since. Otherwise a
  // drag reported at 10 and then at 20 would move the view by 30.
  recognizer.setTranslation_inView(plat::Point{0, 0}, selfView_);
  moveSelfViewBy(translation);
}

void KRATavloView::moveSelfViewBy(plat::Point translation) {
  if (!isSelfViewMoveEnabled()) return;
  plat::Rect frame = selfView_->frame();
  frame.origin.x += translation.x;
  frame.origin.y += translation.y;
  // In an area 320 wide, a self view of width 75 at x 240 moved by 20 would reach 260 and is held
  // at 245.
  selfView_->setFrame(constrainRect_toRect(frame, selfViewMoveBounds()));
}

// The area above the visible bar. It subtracts the overlap, not the bar's height, so a bar placed
// outside the view takes nothing. It reads the bars' hidden flags and frames, which layoutSubviews
// must have set first.
plat::Rect KRATavloView::selfViewMoveBounds() const {
  plat::Rect move = bounds();
  std::shared_ptr<plat::View> bar;
  if (!tavloControlsView_->isHidden())
    bar = tavloControlsView_;
  else if (!participantControlsView_->isHidden())
    bar = participantControlsView_;
  if (bar) move.size.height -= intersectionHeight(bounds(), bar->frame());
  return move;
}

// Keeps the centre at the same fraction of the area. When 320 by 480 shrinks to 320 by 430, a
// centre of (160, 240) becomes (160, 215). The view may overhang afterwards, so the caller still
// constrains it.
plat::Point KRATavloView::selfViewCenterFromMoveBounds_toMoveBounds(plat::Rect o, plat::Rect n) const {
  const plat::Point c = selfView_->center();
  // An empty area has no proportions to map from.
  if (o.isEmpty()) return c;
  return {n.origin.x + n.size.width / o.size.width * (c.x - o.origin.x),
          n.origin.y + n.size.height / o.size.height * (c.y - o.origin.y)};
}

// Moves the rectangle and never resizes it.
plat::Rect KRATavloView::constrainRect_toRect(plat::Rect rect, plat::Rect area) {
  if (rect.origin.x < area.origin.x)
    rect.origin.x = area.origin.x;
  else
    rect.origin.x = std::min(rect.origin.x, area.maxX() - rect.size.width);
  if (rect.origin.y < area.origin.y)
    rect.origin.y = area.origin.y;
  else
    rect.origin.y = std::min(rect.origin.y, area.maxY() - rect.size.height);
  return rect;
}

// A reading that is none of the four keeps the last known orientation instead of resetting it.
int32_t KRATavloView::deviceOrientation() {
  switch (plat::Device::currentDevice()->orientation()) {
    case plat::DeviceOrientation::Portrait: deviceOrientation_ = KRATavloOrientationPortrait; break;
    case plat::DeviceOrientation::PortraitUpsideDown: deviceOrientation_ = KRATavloOrientationPortraitUpsideDown; break;
    case plat::DeviceOrientation::LandscapeLeft: deviceOrientation_ = KRATavloOrientationLandscapeLeft; break;
    case plat::DeviceOrientation::LandscapeRight: deviceOrientation_ = KRATavloOrientationLandscapeRight; break;
    default: break;
  }
  return deviceOrientation_;
}

// Picks one of three placements. Outside a call the self view shrinks to nothing in the bottom
// right corner; in a call with nobody connected and active it fills the top of the screen;
// otherwise it is small, either docked or where the user left it.
void KRATavloView::updateSelfViewAnimateIfVisible(bool animate) {
  const bool wasHidden = selfView_->isHidden();
  const plat::Rect b = bounds();
  plat::Rect target;
  if (roomState_ != KRATavloRoomStateInCall) {
    target = plat::Rect{{b.maxX(), b.maxY()}, {0, 0}};
    oldSelfViewMoveBounds_.reset();
  } else if (!isConnected_ || activeParticipantCount_ == 0) {
    target = topAlignedFrame(b, pictureAspectRatio(selfView_));
    // Forgets the area, as a full-size centre says nothing about where the small view belongs.
    oldSelfViewMoveBounds_.reset();
  } else {
    const plat::Rect move = selfViewMoveBounds();
    const bool strip = isParticipantListActive();
    const plat::Size size = strip ? dockedSelfViewSize() : smallSelfViewSize(false, isLandscape());
    // An empty area (the view had no size yet) is no place to keep: the
    // self view docks as at its first small placement.
    const bool emptyArea = oldSelfViewMoveBounds_ && oldSelfViewMoveBounds_->isEmpty();
    // isSelfViewZoomedOut_ still describes the previous placement here, so a self view that was
    // full size goes to the corner. In an area of 320 by 430 without the strip, 75 by 100 lands at
    // (245, 330).
    if (isSelfViewZoomedOut_ || strip || emptyArea) {
      target = plat::Rect{{move.maxX() - size.width - (strip ? kDockedSelfMargin : 0),
                           move.maxY() - size.height - (strip ? kStripArrowMargin : 0)},
                          size};
    } else {
      plat::Point c = selfView_->center();
      // An unchanged area leaves the centre alone, so repeated layouts do not shift a view the
      // user has dragged.
      if (oldSelfViewMoveBounds_ && *oldSelfViewMoveBounds_ != move)
        c = selfViewCenterFromMoveBounds_toMoveBounds(*oldSelfViewMoveBounds_, move);
      target = plat::Rect{{c.x - size.width / 2, c.y - size.height / 2}, size};
    }
    // Needed for the free placement too: a new size around the same centre can stick out over an
    // edge.
    target = constrainRect_toRect(target, move);
    oldSelfViewMoveBounds_ = move;
  }

  // A view that was hidden has no visible place to move from, so it is put straight at its target.
  if (!animate || wasHidden) {
    applySelfViewFrame(target);
    updateSelfViewZoomState();
    updateRemoteViewVisibility();
    selfView_->layoutIfNeeded();
    return;
  }
  std::weak_ptr<KRATavloView> weak = weakSelf<KRATavloView>();
  plat::View::animateWithDuration_delay_options_animations_completion(
      kSelfViewMoveSeconds, 0, plat::kViewAnimationOptionLayoutSubviews,
      [weak, target] {
        if (auto me = weak.lock()) {
          me->applySelfViewFrame(target);
          me->updateRemoteViewVisibility();
        }
      },
      [weak](bool) {
        // The flag changes at the end of the move, so an update that comes first still reads the
        // old value and docks the view in the corner.
        if (auto me = weak.lock()) me->updateSelfViewZoomState();
      });
}

// A frame of 75 by 100 at (245, 330) becomes a size plus the centre (282.5, 380).
void KRATavloView::applySelfViewFrame(plat::Rect frame) {
  selfView_->setBounds(plat::Rect{{0, 0}, frame.size});
  selfView_->setCenter(centerOf(frame));
}

// The condition is that of the full-size branch in updateSelfViewAnimateIfVisible; the two must
// change together, or the next small placement starts from the wrong case.
void KRATavloView::updateSelfViewZoomState() {
  isSelfViewZoomedOut_ = roomState_ == KRATavloRoomStateInCall && !(isConnected_ && activeParticipantCount_ > 0);
}

void KRATavloView::updateRemoteViewVisibility() {
  remoteSpeakerView_->setHidden(
      !(roomState_ == KRATavloRoomStateInCall && isConnected_ && activeParticipantCount_ > 0));
}

void KRATavloView::layoutSubviews() {
  const plat::Rect b = bounds();
  const float w = b.size.width, h = b.size.height;
  plat::Rect rest = b;
  // Each call takes its band off what is left, so the order of the calls stacks bar, strip and
  // status line upwards from the bottom.
  auto cutBottom = [&rest](float height) {
    const plat::Rect band{{rest.origin.x, rest.maxY() - height}, {rest.size.width, height}};
    rest.size.height -= height;
    return band;
  };
  backgroundView_->setFrame(b);
  // The flags and the bar's frame come before the self view is placed, because selfViewMoveBounds
  // reads them. At most one of the two bars is visible.
  tavloControlsView_->setHidden(!(isControlUIVisible_ && !areParticipantControlsVisible_));
  participantControlsView_->setHidden(!(isControlUIVisible_ && areParticipantControlsVisible_));
  // Hiding the strip hides the small self view with it, but not one that fills the screen.
  selfView_->setHidden(isParticipantListEnabled_ && isParticipantListHidden_ && !isSelfViewZoomedOut_);
  if (isControlUIVisible_) {
    const auto& bar = areParticipantControlsVisible_ ? participantControlsView_ : tavloControlsView_;
    bar->setFrame(cutBottom(kBarHeight));
  }
  notificationView_->setFrame(plat::Rect{{kNoticeInset, h / 8}, {w - 2 * kNoticeInset, kNoticeHeight}});
  participantListView_->setHidden(!isParticipantListActive());
  // Runs before the strip is framed, since the strip's width depends on the size the self view
  // gets here.
  updateSelfViewAnimateIfVisible(false);
  if (isParticipantListActive()) {
    const plat::Size self = selfView_->bounds().size;
    // A self view with a side above the threshold is not one of the strip's tiles, so the strip
    // keeps the full width.
    const float reserve =
        std::max(self.width, self.height) > kSelfViewThreshold ? 0 : stripReserveBeside(self.width);
    plat::Rect strip = cutBottom(kStripHeight);
    strip.size.width = w - reserve;
    participantListView_->setFrame(strip);
  }
  statusLabel_->setFrame(cutBottom(KRATavloStatusMessageView::bandHeight()));
  // Measured on the whole bounds, not on what the bands left, so the bar and strip lie over the
  // picture and it does not jump when they come and go.
  remoteSpeakerView_->setFrame(topAlignedFrame(b, pictureAspectRatio(remoteSpeakerView_)));
}
