/*
 * Chooses which of two prebuilt bars a chat page shows and carries out their buttons. Creation,
 * observer callbacks and the completions of the button requests lead to update(), which reads the
 * conversation afresh, sets the hidden flags and then tells the page through didChange_. The page
 * can then read view() and heightForWidth().
 */
#include "RellixApp/Source/People/KRAConversationNotificationBars.h"

#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

std::shared_ptr<KRAConversationNotificationBars> KRAConversationNotificationBars::barsForConversation_didChange(
    const std::shared_ptr<KRMConversation>& conversation, std::function<void()> didChange) {
  std::shared_ptr<KRAConversationNotificationBars> bars(new KRAConversationNotificationBars());
  bars->conversation_ = conversation;
  bars->didChange_ = std::move(didChange);
  // This object owns the bars and the bars own these handlers, so the handlers hold it weakly to
  // avoid a cycle.
  std::weak_ptr<KRAConversationNotificationBars> weak = bars;
  bars->blockedBar_ = KRAConversationBlockedNotificationBarView::initWithButtonHandler([weak] {
    if (auto self = weak.lock()) self->unblock();
  });
  bars->mutedBar_ = KRAConversationMutedNotificationBarView::initWithButtonHandler([weak] {
    if (auto self = weak.lock()) self->unmute();
  });
  if (conversation) {
    conversation->addObserver(bars);
    bars->userClient_ = std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient());
    if (bars->userClient_) bars->userClient_->addObserver(bars);
  }
  // This calls didChange_ before the caller has the returned pointer, so the callback must cope
  // with not having the object yet.
  bars->update();
  return bars;
}

KRAConversationNotificationBars::~KRAConversationNotificationBars() = default;

std::shared_ptr<KRAConversationNotificationBarView> KRAConversationNotificationBars::view() const {
  switch (kind_) {
    case Kind::Blocked: return blockedBar_;
    case Kind::Muted: return mutedBar_;
    case Kind::None: return nullptr;
  }
  return nullptr;
}

float KRAConversationNotificationBars::heightForWidth(float width) const {
  auto bar = view();
  return bar ? bar->heightForWidth(width) : 0;
}

void KRAConversationNotificationBars::update() {
  // The blocked bar goes before the muted one.
  Kind kind = Kind::None;
  if (KRAConversationBlockedNotificationBarView::shouldShowBarForConversation(conversation_))
    kind = Kind::Blocked;
  else if (KRAConversationMutedNotificationBarView::shouldShowBarForConversation(conversation_))
    kind = Kind::Muted;
  if (kind == Kind::Blocked) blockedBar_->updateWithConversation(conversation_);
  blockedBar_->setHidden(kind != Kind::Blocked);
  mutedBar_->setHidden(kind != Kind::Muted);
  // Stored before didChange_ runs, because view() and heightForWidth() answer from kind_ and the
  // page may call them inside the callback.
  kind_ = kind;
  if (didChange_) didChange_();
}

void KRAConversationNotificationBars::unblock() {
  if (!conversation_) return;
  const auto blocked = conversation_->blockedParticipants();
  // The button shows only for the one person of a one-to-one conversation.
  if (blocked.size() != 1 || !blocked.front()) return;
  auto person = std::dynamic_pointer_cast<KRMPerson>(blocked.front()->person());
  if (!person) return;
  std::weak_ptr<KRAConversationNotificationBars> weak = weak_from_this();
  // The result code is ignored: update() reads the blocked list again, so the bar follows what the
  // conversation reports and not the answer.
  person->block_completionHandler(false, [weak](int32_t) {
    if (auto self = weak.lock()) self->update();
  });
}

void KRAConversationNotificationBars::unmute() {
  if (!conversation_) return;
  std::weak_ptr<KRAConversationNotificationBars> weak = weak_from_this();
  // The muted bar requires the quiet level, so update() drops it once the conversation reports
  // ring.
  conversation_->setNotificationLevel_completionHandler(KRMNotificationLevelRing, [weak](int32_t) {
    if (auto self = weak.lock()) self->update();
  });
}
