// The event table's side facing the people: the user's focus and reading
// reported to the conversation, following the newest event, counting what
// arrives while the user reads older events, animating a newly arrived
// message in, and the row of others who have the conversation open.
#include <algorithm>

#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "RellixApp/Source/Conversations/KRAConversationActiveParticipantsViews.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "Platform/Dispatch/Queue.h"

void KRAConversationEventsTableViewController::markConversationRead() {
  if (model_) model_->markConversationRead();
}

void KRAConversationEventsTableViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  if (!model_) return;
  model_->setFocusState(1);
  updateTableIfDirty();
  // Reading older events marks nothing read.
  if (isTrackingLatestEvent_) markConversationRead();
}

void KRAConversationEventsTableViewController::viewWillDisappear(bool animated) {
  KRFViewController::viewWillDisappear(animated);
}

void KRAConversationEventsTableViewController::viewDidDisappear(bool animated) {
  if (model_) model_->setFocusState(0);
  KRFViewController::viewDidDisappear(animated);
}

void KRAConversationEventsTableViewController::scrollToNewestEventAnimated(bool animated) {
  if (!isViewLoaded() || !loadedTableView()) return;
  std::weak_ptr<KRAConversationEventsTableViewController> weak = self<KRAConversationEventsTableViewController>();
  loadedTableView()->scrollToBottomAnimated_completion(animated, [weak] {
    auto me = weak.lock();
    if (!me) return;
    me->isTrackingLatestEvent_ = true;
    me->updateTable();
  });
}

void KRAConversationEventsTableViewController::scrollViewDidScroll(plat::ScrollView& view) {
  KRFTableViewController::scrollViewDidScroll(view);
  if (view.isWheelScrolling()) followNewestEventByWheel();
  updateActivityIndicators();
  if (hasQueryFoundNewestEvent_ && isScrolledToBottom() && newEventsCount_ > 0) {
    newEventsCount_ = 0;
    if (auto delegate = this->delegate()) delegate->conversationEventsTableNewEventsCountChanged(*this);
  }
}

// The wheel is the desktop's finger: turned away from the bottom it stops
// following the newest event, as a drag's start does; reaching the bottom
// it follows again, as a drag ending there does, and fetches what arrived
// meanwhile (or the next newer page, as a drag reaching it would).
void KRAConversationEventsTableViewController::followNewestEventByWheel() {
  if (!isScrolledToBottom()) {
    isTrackingLatestEvent_ = false;
    return;
  }
  if (isTrackingLatestEvent_) return;
  // A window short of the newest events pages the newer ones in first.
  if (!hasQueryFoundNewestEvent_) return didScrollTableToBottom();
  isPullToRefreshEnabled_ = true;
  isTrackingLatestEvent_ = true;
  updateTable();
}

void KRAConversationEventsTableViewController::scrollViewWillBeginDragging(plat::ScrollView& view) {
  KRFTableViewController::scrollViewWillBeginDragging(view);
  // The wheel pushed on past the newest row still follows it.
  if (view.isWheelScrolling() && isScrolledToBottom()) return;
  isTrackingLatestEvent_ = false;
}

void KRAConversationEventsTableViewController::scrollViewDidEndDragging_willDecelerate(plat::ScrollView& view,
                                                                                      bool decelerate) {
  if (!decelerate) scrollViewDidEndDecelerating(view);
}

void KRAConversationEventsTableViewController::scrollViewDidEndDecelerating(plat::ScrollView&) {
  const bool atBottom = isScrolledToBottom();
  isPullToRefreshEnabled_ = atBottom;
  isTrackingLatestEvent_ = atBottom && hasQueryFoundNewestEvent_;
  updateActivityIndicators();
}

void KRAConversationEventsTableViewController::conversation_receivedNewEvent(const ConversationRef&,
                                                                            const KRMEventRef& event) {
  if (!event) return;
  const KRMPersonRef self = model_ ? model_->selfPerson() : nullptr;
  if (!isTrackingLatestEvent_ && !tableDisplayedData_.empty() && event->sender() && event->sender() == self &&
      event->eventState() == KRMEventStatePending) {
    // What the user sends here is shown being sent, wherever the user was
    // reading.
    if (std::dynamic_pointer_cast<KRMConversationChatEvent>(event)) latestChatEvent_ = event;
    scrollToNewestEventAnimated(true);
    return;
  }
  if (isTrackingLatestEvent_ || tableDisplayedData_.empty()) {
    if (std::dynamic_pointer_cast<KRMConversationChatEvent>(event)) latestChatEvent_ = event;
    dirtyTable();
    return;
  }
  const int32_t type = event->eventType();
  const bool counts = type == KRMConversationEventTypeUnknown || type == KRMConversationEventTypeChat ||
                      type == KRMConversationEventTypeMembershipJoin || type == KRMConversationEventTypeRename ||
                      type == KRMConversationEventTypeTavlo;
  if (counts && event->sender() != self) {
    ++newEventsCount_;
    if (auto delegate = this->delegate()) delegate->conversationEventsTableNewEventsCountChanged(*this);
  }
}

void KRAConversationEventsTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                         plat::TableViewCell& cell,
                                                                                         plat::IndexPath path) {
  if (path.section != 0 || !latestChatEvent_) return;
  const KRFDisplayItem* data = dataForTableRow(path.row);
  if (!data) return;
  const auto* event = std::get_if<KRMEventRef>(data);
  if (!event || *event != latestChatEvent_) return;
  latestChatEvent_.reset();
  if (!isTrackingLatestEvent_) return;
  auto* chat = dynamic_cast<KRAConversationEventChatMessageTableCellView*>(&cell);
  if (!chat) return;
  beginTransition();
  chat->setIsAvatarShown(false);
  chat->setIsChatBubbleShown(false);
  std::weak_ptr<KRAConversationEventsTableViewController> weak = self<KRAConversationEventsTableViewController>();
  std::weak_ptr<KRAConversationEventChatMessageTableCellView> weakCell =
      std::static_pointer_cast<KRAConversationEventChatMessageTableCellView>(chat->shared_from_this());
  // On the next turn, once the table has placed the cell: the avatar
  // slides in, then the bubble grows.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak, weakCell] {
    auto me = weak.lock();
    auto cell = weakCell.lock();
    if (!me) return;
    if (!cell) return me->endTransition();
    cell->showAvatar_animated_completion(true, true, [weak, weakCell] {
      auto me = weak.lock();
      auto cell = weakCell.lock();
      if (!me) return;
      if (!cell) return me->endTransition();
      cell->showChatBubble_animated_completion(true, true, [weak] {
        if (auto me = weak.lock()) me->endTransition();
      });
    });
  });
}

void KRAConversationEventsTableViewController::conversationChangedMetadata(const ConversationRef&) { updateWatermarks(); }
void KRAConversationEventsTableViewController::conversationWasPruned(const ConversationRef&) { dirtyTable(); }

void KRAConversationEventsTableViewController::conversationMerged(const ConversationRef& conversation) {
  if (!model_ || !conversation || conversation != model_->conversation()) return;
  KRMConversation::Ref merged = conversation;
  // Bounded, so that a chain that loops back cannot hold the main queue.
  for (int i = 0; merged && merged->mergedConversation() && merged->mergedConversation() != merged && i < 16; ++i)
    merged = merged->mergedConversation();
  if (!merged || merged == conversation) return;
  auto next = model_->modelForConversation(merged);
  if (!next) return;
  // Each face is opened and closed once: the merged one stays open while shown.
  auto previous = model_;
  next->openConversation();
  setModel(std::move(next));
  previous->closeConversation();
}
void KRAConversationEventsTableViewController::conversation_eventWasPruned(const ConversationRef&, const KRMEventRef&) {
  dirtyTable();
}

void KRAConversationEventsTableViewController::conversation_eventChanged(const ConversationRef&,
                                                                        const KRMEventRef& event) {
  if (!event) return;
  if (isViewLoaded())
    if (auto table = tableView())
      for (const auto& cell : table->visibleCells())
        if (auto chat = std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(cell);
            chat && chat->chatEvent() == event)
          chat->updateForEventState();
  dirtyTable();
}

void KRAConversationEventsTableViewController::conversation_receivedFocusState_forParticipant(
    const ConversationRef&, int32_t, const ParticipantRef& participant) {
  if (!isViewLoaded()) return;
  if (activeParticipantsViewController_) {
    activeParticipantsViewController_->view();  // loads the row on first use
    activeParticipantsViewController_->updateForParticipant(participant);
  }
  updateActiveParticipantsDisplay();
  updateWatermarks();
}

void KRAConversationEventsTableViewController::conversation_receivedTypingState_forParticipant(
    const ConversationRef&, int32_t, const ParticipantRef& participant) {
  // Typing changes the bubble inside the row; whether the row shows does
  // not depend on it.
  if (activeParticipantsViewController_ && activeParticipantsViewController_->isViewLoaded())
    activeParticipantsViewController_->updateForParticipant(participant);
}

bool KRAConversationEventsTableViewController::updateActiveParticipantsVisibility() {
  isPendingActiveParticipantsUpdate_ = false;
  const bool visible = activeParticipantsViewController_ && activeParticipantsTableCellView_ &&
                       activeParticipantsViewController_->isShowingActiveParticipants() && hasQueryFoundNewestEvent_;
  if (visible == areActiveParticipantsVisible_) return false;
  areActiveParticipantsVisible_ = visible;
  return true;
}

void KRAConversationEventsTableViewController::updateActiveParticipantsDisplay() {
  if (!isViewLoaded() || !loadedTableView()) return;
  if (areTableUpdatesPaused()) {
    isPendingActiveParticipantsUpdate_ = true;
    return;
  }
  const bool atBottom = isScrolledToBottom();
  if (!updateActiveParticipantsVisibility()) return;
  const float height = activeParticipantsCellHeight();
  if (!atBottom) {
    if (areActiveParticipantsVisible_)
      loadedTableView()->insertSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
    else
      loadedTableView()->deleteSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
    return;
  }
  // The bottom watermark's readers: when the one arriving was alone there,
  // the avatar takes the watermark's place without a visible scroll.
  std::vector<KRMPersonRef> watermarkPersons;
  bool watermarkAtBottom = false;
  if (!tableDisplayedData_.empty())
    if (const auto* watermark = std::get_if<std::shared_ptr<KRFConversationWatermark>>(&tableDisplayedData_.front())) {
      watermarkAtBottom = true;
      watermarkPersons = (*watermark)->participantPersons();
    }
  std::weak_ptr<KRAConversationEventsTableViewController> weak = self<KRAConversationEventsTableViewController>();
  const plat::Point offset = loadedTableView()->contentOffset();
  beginTransition();
  if (areActiveParticipantsVisible_) {
    loadedTableView()->insertSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
    const auto shown = activeParticipantsViewController_->activeShownParticipants();
    const bool replacesWatermark = watermarkAtBottom && watermarkPersons.size() <= 1 && !shown.empty() &&
                                   shown.front() &&
                                   (watermarkPersons.empty() || watermarkPersons.front() == shown.front()->person());
    loadedTableView()->setContentOffset_animated_completion(plat::Point{offset.x, offset.y + height}, !replacesWatermark, [weak] {
      if (auto me = weak.lock()) me->endTransition();
    });
  } else {
    loadedTableView()->setContentOffset_animated_completion(plat::Point{offset.x, offset.y - height}, watermarkAtBottom, [weak] {
      auto me = weak.lock();
      if (!me) return;
      if (me->loadedTableView()) me->loadedTableView()->deleteSections_withRowAnimation({1}, plat::TableViewRowAnimation::None);
      me->endTransition();
    });
  }
}
