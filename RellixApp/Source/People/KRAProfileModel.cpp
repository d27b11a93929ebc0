/*
 * Runs the requests behind a profile page and turns their answers into state and presenter calls.
 * The factory method fills in the persons, source and presenter and then starts the look-ups; each
 * answer clears its request, updates the state and tells the presenter. A block or unblock first
 * passes through the presenter's confirm dialog and reaches the source from there. A source may
 * answer inside the very call that asks, before it has returned its request, so flags are set
 * before such calls and a request is kept only while it is still pending.
 */
#include "RellixApp/Source/People/KRAProfileModel.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"

namespace {

// Forwards each call to the entity's person or to the user client. Where the object needed is
// missing, the handler gets a generic failure before the method returns, and the returned request
// is null, so callers must be ready for an answer inside the call.
class KRAModelProfileSource : public KRAProfileSource {
 public:
  KRAModelProfileSource(KRAPeopleEntity entity, std::shared_ptr<KRMUserClient> userClient)
      : entity_(std::move(entity)), userClient_(std::move(userClient)) {}
  std::shared_ptr<KRCAsyncRequest> fetchProfile(
      std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> handler) override {
    // The chat person comes first when the entity holds both.
    if (entity_.person) return entity_.person->profileWithCompletionHandler(std::move(handler));
    if (entity_.vexoPerson) return entity_.vexoPerson->profileWithCompletionHandler(std::move(handler));
    handler(KRMResultCodeGenericFailure, nullptr);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> fetchChatPerson(std::function<void(int32_t, std::shared_ptr<KRMPerson>)> handler) override {
    if (!userClient_) {
      handler(KRMResultCodeGenericFailure, nullptr);
      return nullptr;
    }
    return userClient_->personForVexoPerson_completionHandler(entity_.vexoPerson, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> blockPerson(const std::shared_ptr<KRMPerson>& person, bool block, Handler handler) override {
    // The person must not be null here; dispatchBlockUnblock checks that before it calls.
    return person->block_completionHandler(block, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> startChatWithPerson(
      const std::shared_ptr<KRMPerson>& person,
      std::function<void(int32_t, std::shared_ptr<KRMConversation>)> handler) override {
    if (!userClient_) {
      handler(KRMResultCodeGenericFailure, nullptr);
      return nullptr;
    }
    return userClient_->createConversationWithInvitedEntities_forceCreate_completionHandler({person}, false, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> startVideoCallWithPerson(
      const std::shared_ptr<KRMPerson>& person,
      std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) override {
    if (!userClient_) {
      handler(KRMResultCodeGenericFailure, nullptr);
      return nullptr;
    }
    return userClient_->tavloWithInvitedEntities_completionHandler({person}, std::move(handler));
  }

 private:
  KRAPeopleEntity entity_;
  std::shared_ptr<KRMUserClient> userClient_;
};

// A request the source answered at once has no part to keep.
std::shared_ptr<KRCAsyncRequest> pending(const std::shared_ptr<KRCAsyncRequest>& request) {
  return request && request->requestState() != KRCAsyncRequest::kRequestStateComplete ? request : nullptr;
}

// Takes the member by reference, so that it is emptied together with the cancelling and no
// finished request stays behind in it.
void cancel(std::shared_ptr<KRCAsyncRequest>& request) {
  if (request) request->cancel();
  request = nullptr;
}

}  // namespace

std::shared_ptr<KRAProfileSource> KRAProfileSource::sourceForEntity_userClient(const KRAPeopleEntity& entity,
                                                                               const std::shared_ptr<KRMUserClient>& userClient) {
  return std::make_shared<KRAModelProfileSource>(entity, userClient);
}

std::shared_ptr<KRAProfileModel> KRAProfileModel::modelWithEntity_source_presenter(
    const KRAPeopleEntity& entity, std::shared_ptr<KRAProfileSource> source, std::weak_ptr<KRAProfilePresenter> presenter) {
  // The constructor is private, so make_shared can't reach it. The look-ups are not started from
  // the constructor because weak_from_this gives an empty pointer until a shared_ptr owns the
  // model.
  std::shared_ptr<KRAProfileModel> model(new KRAProfileModel());
  model->person_ = entity.person;
  // With a chat person, only its cached social-network person is used, and the entity's own
  // vexoPerson is not consulted. Either may be null, which isSelf and displayName allow for.
  model->vexoPerson_ = entity.person ? entity.person->cachedVexoPerson() : entity.vexoPerson;
  model->source_ = std::move(source);
  model->presenter_ = std::move(presenter);
  // Must come last: an answer inside this call already uses the members set above, and it reaches
  // the presenter before the caller has received the model.
  model->startLookups();
  return model;
}

// The handlers hold only weak pointers, so an answer that still arrives during or after this finds
// no model and does nothing.
KRAProfileModel::~KRAProfileModel() {
  cancel(profileRequest_);
  cancel(personRequest_);
  cancel(startRequest_);
  cancel(blockRequest_);
}

void KRAProfileModel::startLookups() {
  std::weak_ptr<KRAProfileModel> weak = weak_from_this();
  // Settled before the first fetch, whose handler can run presenter code inside the call, so the
  // choice rests on the entity the page was opened for.
  const bool needsChatPerson = !person_;
  profileRequest_ = pending(source_->fetchProfile([weak](int32_t code, std::shared_ptr<KRMPersonProfile> profile) {
    auto self = weak.lock();
    if (!self) return;
    self->profileRequest_ = nullptr;
    // A success code without a profile counts as a failure, so the Shown state goes together with
    // a profile that is not null.
    const bool ok = KRMIsSuccessResultCode(code) && profile;
    self->profile_ = ok ? profile : nullptr;
    self->profileState_ = ok ? ProfileState::Shown : ProfileState::Failed;
    self->tellChange();
  }));
  if (!needsChatPerson) return;
  personRequest_ = pending(source_->fetchChatPerson([weak](int32_t code, std::shared_ptr<KRMPerson> person) {
    auto self = weak.lock();
    if (!self) return;
    self->personRequest_ = nullptr;
    // A failed look-up raises no alert. The person stays null, which keeps the settings button and
    // the bottom bar away.
    self->person_ = KRMIsSuccessResultCode(code) ? person : nullptr;
    self->tellChange();
  }));
}

bool KRAProfileModel::isSelf() const {
  if (person_) return person_->isSelfPerson();
  return vexoPerson_ && vexoPerson_->isSelfVexoPerson();
}

std::string KRAProfileModel::displayName() const {
  if (person_) return person_->displayName();
  return vexoPerson_ ? vexoPerson_->displayName() : std::string();
}

bool KRAProfileModel::hasBottomBar() const {
  // The profile can mark the user's own page too, so the bar goes away when either the person or
  // the fetched profile says so. While the chat person is still being looked up, there is no bar
  // either.
  if (isSelf() || (profile_ && profile_->isSelfProfile())) return false;
  return person_ && !person_->isBlocked();
}

void KRAProfileModel::confirmUnblockOrBlock(bool currentlyBlocked) {
  auto p = presenter();
  if (!p || !person_) return;
  const std::string title = KRAFormat(
      KRAStrings::stringForId(currentlyBlocked ? KRAStringId::unblock_participant_alert_title
                                               : KRAStringId::block_participant_alert_title),
      {displayName()});
  std::weak_ptr<KRAProfileModel> weak = weak_from_this();
  p->confirm(title,
             KRAStrings::stringForId(currentlyBlocked ? KRAStringId::unblock_participant_alert_message
                                                      : KRAStringId::block_participant_alert_message),
             KRAStrings::stringForId(currentlyBlocked ? KRAStringId::unblock_participant_alert_confirm_button_title
                                                      : KRAStringId::block_participant_alert_confirm_button_title),
             [weak, currentlyBlocked] {
               // The direction is fixed when the dialog opens, so confirming does what its title
               // said even if the state changed meanwhile: opened with true, it sends block =
               // false.
               if (auto self = weak.lock()) self->dispatchBlockUnblock(!currentlyBlocked);
             });
}

void KRAProfileModel::didSelectBlockOrUnblock() {
  // hasSettingsButton also guarantees that person_ is set, which the next line relies on.
  if (!hasSettingsButton()) return;
  confirmUnblockOrBlock(person_->isBlocked());
}

void KRAProfileModel::didSelectUnblockFromAddToCircles() {
  if (!person_ || !person_->isBlocked()) return;
  confirmUnblockOrBlock(true);
}

void KRAProfileModel::dispatchBlockUnblock(bool block) {
  if (!person_) return;
  // A new choice replaces one still under way: its request is cancelled before the next is sent.
  cancel(blockRequest_);
  std::weak_ptr<KRAProfileModel> weak = weak_from_this();
  auto request = source_->blockPerson(person_, block, [weak](int32_t code) {
    auto self = weak.lock();
    if (!self) return;
    self->blockRequest_ = nullptr;
    if (!KRMIsSuccessResultCode(code)) self->showBlockUnblockErrorAlert();
    self->tellChange();
  });
  // A handler that ran inside the call may have led the presenter to send another request. That
  // newer one is already in the member and must not be overwritten by this finished one.
  if (!blockRequest_) blockRequest_ = pending(request);
}

void KRAProfileModel::showBlockUnblockErrorAlert() {
  auto p = presenter();
  if (!p || !person_) return;
  // The wording follows the person's state at the time of the answer, not the action asked for: a
  // blocked person gets the unblock failure text, any other the block failure text.
  const bool blocked = person_->isBlocked();
  p->alert(KRAStrings::stringForId(blocked ? KRAStringId::unblock_person_failed_title : KRAStringId::block_person_failed_title),
           KRAStrings::stringForId(blocked ? KRAStringId::unblock_person_failed_message
                                           : KRAStringId::block_person_failed_message));
}

void KRAProfileModel::didSelectStartChat() {
  // Chat and video call share this flag, so a tap on either is ignored while the other is
  // starting.
  if (isStarting_ || !person_) return;
  isStarting_ = true;
  std::weak_ptr<KRAProfileModel> weak = weak_from_this();
  auto request = source_->startChatWithPerson(person_, [weak](int32_t code, std::shared_ptr<KRMConversation> conversation) {
    auto self = weak.lock();
    if (!self) return;
    self->startRequest_ = nullptr;
    // Cleared before the presenter is looked up, so that a missing presenter or a failure doesn't
    // hold up the next start.
    self->isStarting_ = false;
    auto p = self->presenter();
    if (!p) return;
    if (KRMIsSuccessResultCode(code) && conversation) return p->showConversation(conversation);
    p->alert(KRAStrings::stringForId(KRAStringId::profile_chat_error_title),
             KRAStrings::stringForId(KRAStringId::profile_chat_error_message));
  });
  // A false flag here means the handler has already run inside the call, and storing the request
  // would leave a finished one in the member.
  if (isStarting_) startRequest_ = pending(request);
}

void KRAProfileModel::didSelectStartVideoCall() {
  if (isStarting_ || !person_) return;
  isStarting_ = true;
  std::weak_ptr<KRAProfileModel> weak = weak_from_this();
  auto request = source_->startVideoCallWithPerson(person_, [weak](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
    auto self = weak.lock();
    if (!self) return;
    self->startRequest_ = nullptr;
    self->isStarting_ = false;
    auto p = self->presenter();
    if (!p) return;
    // Success without a call object is told as a failure, as with the conversation above.
    if (KRMIsSuccessResultCode(code) && tavlo) return p->showTavlo(tavlo);
    p->alert(KRAStrings::stringForId(KRAStringId::profile_video_call_error_title),
             KRAStrings::stringForId(KRAStringId::profile_video_call_error_message));
  });
  if (isStarting_) startRequest_ = pending(request);
}
