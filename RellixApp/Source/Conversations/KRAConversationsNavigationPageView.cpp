/*
 * Lays out the list page as a top strip for the do-not-disturb bar with the table's view below it.
 * One flag, isDndNotificationBarShown_, decides the strip's height in layoutSubviews; the bar's
 * hidden state is separate, so the bar stays visible while the strip closes. The setter changes
 * both at once, while the show and hide methods change the flag inside an animation block and lay
 * out there, so that the frames move gradually.
 */
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageView.h"

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr float kContentSidePadding = 5;
}  // namespace

std::shared_ptr<KRAConversationsNavigationPageView> KRAConversationsNavigationPageView::initWithTarget_content_expiration(
    std::weak_ptr<KRFViewController> page, const std::shared_ptr<plat::View>& content,
    const std::optional<plat::Date>& expiration) {
  auto view = plat::View::make<KRAConversationsNavigationPageView>(plat::Rect{});
  view->setAutoresizesSubviews(false);
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  view->dndNotificationBarView_ = KRAConversationsDndBarView::initWithTarget_expiration(std::move(page), expiration);
  view->dndNotificationBarView_->setHidden(true);
  view->addSubview(view->dndNotificationBarView_);
  view->contentView_ = content;
  if (content) {
    content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
    view->addSubview(content);
  }
  return view;
}

void KRAConversationsNavigationPageView::setIsDndNotificationBarShown(bool shown) {
  if (shown == isDndNotificationBarShown_) return;
  isDndNotificationBarShown_ = shown;
  dndNotificationBarView_->setHidden(!shown);
  setNeedsLayout();
}

void KRAConversationsNavigationPageView::showDndNotificationBarView() {
  if (isDndNotificationBarShown_) return;
  dndNotificationBarView_->setHidden(false);
  // Lays out with the strip still closed, so the animation starts from that state and not from an
  // older layout that was still pending.
  layoutIfNeeded();
  std::weak_ptr<KRAConversationsNavigationPageView> weak =
      weakSelf<KRAConversationsNavigationPageView>();
  plat::View::animateWithDuration_animations(kDndBarAnimationSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->isDndNotificationBarShown_ = true;
    self->setNeedsLayout();
    self->layoutIfNeeded();
  });
}

void KRAConversationsNavigationPageView::hideDndNotificationBarView() {
  if (!isDndNotificationBarShown_) return;
  layoutIfNeeded();
  std::weak_ptr<KRAConversationsNavigationPageView> weak =
      weakSelf<KRAConversationsNavigationPageView>();
  plat::View::animateWithDuration_animations_completion(
      kDndBarAnimationSeconds,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->isDndNotificationBarShown_ = false;
        self->setNeedsLayout();
        self->layoutIfNeeded();
      },
      [weak](bool) {
        // Shown again while it closed: the bar stays.
        auto self = weak.lock();
        if (self && !self->isDndNotificationBarShown_) self->dndNotificationBarView_->setHidden(true);
      });
}

void KRAConversationsNavigationPageView::layoutSubviews() {
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(bounds(), kKIPSplitDirectionVertical);
  // The bar takes 40 from the top when shown and 0 when not, and the content gets the rest. With
  // bounds 480 high, the content's share is 440 or 480 before its padding.
  dndNotificationBarView_->setFrame(splitter->frameForLength_padding_align(
      isDndNotificationBarShown_ ? kDndBarHeight : 0, KIPPaddingZero, KIPAlignTopCenter));
  // The factory accepts a null content, and then the bar alone is laid out.
  if (contentView_)
    contentView_->setFrame(splitter->frameForRemainderWithPadding(KIPPadding{kContentSidePadding, kContentSidePadding, 0, 0}));
  plat::View::layoutSubviews();
}
