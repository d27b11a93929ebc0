// Joining a call's room: the room's address looked up from the call's id,
// its features discovered, the room entered under the call's nickname; and
// the room's answers: entry (with the pubsub clients and the conversation
// listener it starts), the room's own leave, the subject, the conversation.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "libdrellmobile/xmpp/xmppclient.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// The code a refused room entry ends the call with.
int32_t resultCodeForEnterStatus(int32_t status) {
  // ENTER_OK is not listed because didEnterChatroomWithStatus_presence deals with it before asking
  // for a code.
  switch (status) {
    case vesk::ENTER_FORBIDDEN: return KRMTavloResultCodeBanned;
    case vesk::ENTER_ROOM_FULL: return KRMTavloResultCodeRoomFull;
    case vesk::ENTER_BLOCKED_BY_MEMBER: return KRMTavloResultCodeBlockedByParticipant;
    case vesk::ENTER_BLOCKING_MEMBER: return KRMTavloResultCodeBlockingParticipant;
    case vesk::ENTER_CLIENT_REJECTED: return KRMTavloResultCodeClientTooOld;
    case vesk::ENTER_UNSPECIFIED: return KRMTavloResultCodeRoomEntryFailed;
    default: return KRMTavloResultCodeUnexpectedRoomStatus;
  }
}

// The code the room's own leave ends the call with.
int32_t resultCodeForExitStatus(int32_t status) {
  switch (status) {
    case 0: return KRMResultCodeSuccess;
    case 1: return KRMTavloResultCodeBannedForAbuse;
    case 2:
    case 3: return KRMTavloResultCodeRemovedFromCall;
    default: return KRMResultCodeGenericFailure;  // 4, 5 and anything unforeseen
  }
}

}  // namespace

// ---- Joining ----

void KRMTavlos::enterAutoStartMediaConnection(bool autoStart) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, autoStart] {
    if (auto tavlo = weak.lock()) tavlo->sigEnterAutoStartMediaConnection(autoStart);
  });
}

void KRMTavlos::sigEnterAutoStartMediaConnection(bool autoStart) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Only an idle call can enter, so a second request while entering or in the room has no effect.
  if (sigConnectionState_ != KRMTavloConnectionStateIdle) return;
  setSigConnectionState(KRMTavloConnectionStateEnteringRoom);
  sigTavloStartTime_ = plat::Date::now();
  // The timeout covers the whole way in: waiting for XMPP, the lookup, discovery and the room's
  // answer. The task holds the call strongly, so the call lives until the task fires or is
  // cancelled. A nonzero id means a timeout is already running.
  if (enterTimeoutTaskId_ == 0) {
    auto strong = self();
    enterTimeoutTaskId_ = queues()->dispatchAfterDelay_onSignalingThread(KRMTavlosGetTimings().enterTimeoutSeconds,
                                                                         [strong] { strong->enterTimedOut(); });
  }
  // Kept until the room lets the call in, when didEnterChatroomWithStatus_presence decides whether
  // to start media.
  autoStartMediaConnection_ = autoStart;
  // Without a connection the call stays in the entering state, which is what sigJoinTavlo checks
  // for when it is called again once XMPP is up.
  if (isXmppConnected()) sigJoinTavlo();
}

bool KRMTavlos::isXmppConnected() const {
  return xmppClient_ && xmppClient_->sigXmppState() == KRMXmppClient::kConnected;
}

void KRMTavlos::sigJoinTavlo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != KRMTavloConnectionStateEnteringRoom || !isXmppConnected()) return;
  // An address that is already known skips the lookup. Calls made through the factory start with
  // an empty one, and the first lookup stores it for any later attempt.
  if (!tavloJid_.empty()) return lookupAndJoinTavlo();
  auto weak = weakSelf();
  xmppClient_->sigTavloJidForTavloId(
      tavloId_, [weak](int32_t code, const std::string& /*name*/, const std::string& roomJid) {
        auto tavlo = weak.lock();
        if (!tavlo) return;
        if (code != 0) return tavlo->didDisconnectWithResultCode_errorMessage(code, "");
        // The lookup may answer after the call gave up.
        if (tavlo->sigConnectionState_ != KRMTavloConnectionStateEnteringRoom) return;
        // Both forms are set together: discovery uses the string, while the chatroom module and
        // the pubsub clients use the parsed JID.
        tavlo->tavloJid_ = roomJid;
        tavlo->tavloVeskJid_ = vesk::Jid(roomJid);
        tavlo->lookupAndJoinTavlo();
      });
}

void KRMTavlos::lookupAndJoinTavlo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto weak = weakSelf();
  lookupRoomFeaturesForRoomJid_completionHandler(
      tavloJid_, [weak](int32_t code, bool success, const std::string& name, const std::string& conversationId,
                        const std::vector<std::string>& features) {
        auto tavlo = weak.lock();
        if (!tavlo) return;
        if (code != 0) {
          KRCLogFailure("Discovery for Jid: %s and expected tavlo id: %s failed with error: %d",
                        tavlo->tavloJid_.c_str(), tavlo->tavloId_.c_str(), code);
          tavlo->sigTellError(code);
          return;
        }
        // The answer may arrive after the call has timed out, lost its connection or been told to
        // leave. It is then dropped without an error, since the join it belongs to is over.
        if (tavlo->sigConnectionState_ != KRMTavloConnectionStateEnteringRoom || !tavlo->isXmppConnected() ||
            tavlo->inManualExitMode_) {
          return;
        }
        // Cuts the name at the first @, so "room@host" gives "room". Without an @, find returns
        // npos and the whole name is kept. A name that starts with @ gives an empty result, which
        // counts as a failed discovery below.
        const std::string shortName = name.substr(0, name.find('@'));
        // Done before the name is checked, so the conversation is taken over even if discovery
        // then turns out to have failed.
        if (!conversationId.empty()) tavlo->updateConversationWithId(conversationId);
        if (!success || shortName.empty()) {
          tavlo->sigTellError(3);
          return;
        }
        // The features have to be in place before the room is entered, so that isTavloLite_ is
        // right from the first answer on.
        tavlo->processRoomFeatures(features);
        tavlo->sigJoinConfiguredTavlo();
      });
}

// The map owns the receiver of the task's answer, with the task as its key. The receiver is stored
// before the task starts, so forgetActiveTask finds it however soon the answer comes.
void KRMTavlos::keepActiveTask(vesk::IqTask* task, std::unique_ptr<sigslot::has_slots_interface> receiver) {
  activeTasks_[task] = std::move(receiver);
  task->Start();
}

void KRMTavlos::forgetActiveTask(vesk::IqTask* task) {
  auto it = activeTasks_.find(task);
  if (it == activeTasks_.end()) return;
  // The receiver is inside its own slot now: let it go once that returns.
  std::shared_ptr<sigslot::has_slots_interface> receiver(std::move(it->second));
  activeTasks_.erase(it);
  // The empty body is enough: the capture keeps the receiver alive until the signaling thread has
  // run and dropped this closure. A shared_ptr is used because it lets the closure be copied,
  // which a unique_ptr would not.
  queues()->dispatchOnSignalingThread([receiver] {});
}

void KRMTavlos::lookupRoomFeaturesForRoomJid_completionHandler(const std::string& roomJid,
                                                               DiscoveryCompletion completion) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  vesk::XmppClient* client = xmppClient_ ? xmppClient_->veskXmppClient() : nullptr;
  if (!client) {
    // Without a client the completion runs at once, before this method returns, so callers must be
    // ready for an answer during the call.
    if (completion) completion(11, false, "", "", {});
    return;
  }
  auto* task = new vesk::TavloDiscoveryTask(client, vesk::Jid(roomJid));
  auto weak = weakSelf();
  auto receiver = std::make_unique<TavloDiscoveryTaskCallbackHandler>(
      task, [weak, completion](int32_t code, vesk::IqTask* answered, bool success, const std::string& name,
                               const std::string& conversationId, const std::vector<std::string>& features) {
        auto tavlo = weak.lock();
        // Once the call has gone, the completion is not run at all.
        if (!tavlo) return;
        // Comes before the completion, which may end the call or start another task and should
        // find this one already forgotten.
        tavlo->forgetActiveTask(answered);
        if (completion) completion(code, success, name, conversationId, features);
      });
  keepActiveTask(task, std::move(receiver));
}

void KRMTavlos::lookupOccupantsWithCompletionHandler(OccupantsCompletion completion) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  vesk::XmppClient* client = xmppClient_ ? xmppClient_->veskXmppClient() : nullptr;
  if (!client) {
    if (completion) completion(11, {});
    return;
  }
  // Asks the room at tavloVeskJid_, so the address must have been looked up before this is called.
  auto* task = new vesk::MucRoomOccupantsQueryTask(client, tavloVeskJid_);
  auto weak = weakSelf();
  auto receiver = std::make_unique<RoomOccupantsLookupTaskCallbackHandler>(
      task, [weak, completion](int32_t code, vesk::IqTask* answered, const std::vector<std::string>& occupants) {
        auto tavlo = weak.lock();
        if (!tavlo) return;
        tavlo->forgetActiveTask(answered);
        if (completion) completion(code, occupants);
      });
  keepActiveTask(task, std::move(receiver));
}

void KRMTavlos::processRoomFeatures(const std::vector<std::string>& features) {
  roomFeatures_ = features;
  // Worked out afresh from the list each time, so a room that no longer names the feature clears
  // the flag on the next join.
  bool lite = false;
  for (const auto& feature : features) lite = lite || feature == "muc_lite";
  isTavloLite_ = lite;
}

// Builds the chatroom module, registers it with the XMPP engine and asks to enter. Any step that
// fails ends the call with code 11. Until all the setup steps have succeeded the module is a local
// object, so a failure frees it and leaves mucModule_ as it was.
void KRMTavlos::sigJoinConfiguredTavlo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!isXmppConnected()) return didDisconnectWithResultCode_errorMessage(11, "");
  auto userClient = userClient_.lock();
  const auto account = userClient ? userClient->userAccount() : nullptr;
  const std::string userId = account ? account->terrelId() : "";
  // With user id 123, domain "dom" and nick id "ab" the nickname is "tai123_dom^ab". Without an
  // account the id is empty and it becomes "tai_dom^ab".
  const std::string nickname = "tai" + userId + "_" + KRMTavlosGetSettings().ephemeralIdentityDomain + "^" + nickId_;
  std::unique_ptr<vesk::XmppChatroomModule> module(vesk::XmppChatroomModule::Create());
  int status = module->set_nickname(nickname);
  if (status != 0) {
    KRCLogFailure("set_nickname failed with %d", status);
    return didDisconnectWithResultCode_errorMessage(11, "");
  }
  // Set before the module is registered and before the room is entered, so that no answer arrives
  // without a handler.
  status = module->set_chatroom_handler(chatroomCallbackHandler_.get());
  if (status != 0) {
    KRCLogFailure("set_chatroom_handler failed with %d", status);
    return didDisconnectWithResultCode_errorMessage(11, "");
  }
  status = module->set_chatroom_jid(tavloVeskJid_);
  if (status != 0) {
    KRCLogFailure("set_chatroom_jid failed with %d", status);
    return didDisconnectWithResultCode_errorMessage(11, "");
  }
  status = module->RegisterEngine(xmppClient_->veskXmppClient()->engine());
  if (status != 0) {
    KRCLogFailure("RegisterEngine failed with %d", status);
    return didDisconnectWithResultCode_errorMessage(11, "");
  }
  std::unique_ptr<vesk::XmppChatroomModule> previous = std::move(mucModule_);
  mucModule_ = std::move(module);
  // Old and new modules share one handler. The old one is detached before it is destroyed, so
  // nothing it reports on the way out is taken for news of the new entry.
  if (previous) previous->set_chatroom_handler(nullptr);
  previous.reset();
  const std::string clientVersion = account ? std::to_string(account->clientVersion()) : "0";
  const std::string locale = account ? account->locale() : "";
  // Asked only after mucModule_ holds the new module, because the entry handler reads the member's
  // JID and nickname from it.
  status = mucModule_->RequestEnterChatroom("", clientVersion, locale);
  if (status != 0) {
    KRCLogFailure("RequestEnterChatroom failed with %d", status);
    didDisconnectWithResultCode_errorMessage(11, "");
  }
}

// ---- The room's answers ----

std::string KRMTavlos::errorMessageFromPresence(const vesk::XmppPresence* presence) {
  const vesk::XmlElement* stanza = presence ? presence->raw_xml() : nullptr;
  const vesk::XmlElement* error = stanza ? stanza->FirstNamed(vesk::QN_ERROR) : nullptr;
  if (!error) return "";
  // Returns the text of the first child that has any. An error with an empty condition element
  // followed by a text element saying "Room closed" gives "Room closed". Text placed directly in
  // the error element is not read.
  for (const vesk::XmlElement* child = error->FirstElement(); child; child = child->NextElement()) {
    const std::string text = child->BodyText();
    if (!text.empty()) return text;
  }
  return "";
}

void KRMTavlos::didEnterChatroomWithStatus_presence(int32_t status, const vesk::XmppPresence* presence) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The user left while the entry was still under way. The room is left again at once, and no
  // participant, pubsub client or media is set up.
  if (status == vesk::ENTER_OK && inManualExitMode_) {
    if (mucModule_) mucModule_->RequestExitChatroom();
    return;
  }
  if (status != vesk::ENTER_OK) {
    const int32_t code = resultCodeForEnterStatus(status);
    const std::string message = errorMessageFromPresence(presence);
    if (message.empty()) {
      KRCLogFailure("Failed to enter MUC with status %d errorCode: %d", status, code);
    } else {
      KRCLogFailure("Failed to enter MUC with status %d errorCode: %d and error message: %s", status, code,
                    message.c_str());
    }
    // The room's own message goes along with the code, and is empty when the presence carries
    // none.
    return didDisconnectWithResultCode_errorMessage(code, message);
  }
  if (!mucModule_) return;
  selfParticipantJid_ = mucModule_->member_jid().Str();
  auto selfPerson = personsClient_ ? personsClient_->selfPerson() : nullptr;
  {
    // The lock covers the write, while this thread reads the pointer without it, here and in
    // mediaSourcesDidUpdate. Writes must therefore stay on the signaling thread.
    std::lock_guard<plat::ShortLock> hold(selfParticipantLock_);
    selfParticipant_ = KRMTavlosParticipant::initWithParticipantJid_forPerson(selfParticipantJid_, selfPerson);
  }
  // Puts the user in the same map as everyone else, so the SSRC lookups find the user's own
  // streams too.
  mucJidToTavloParticipantMap_->setObject_forKey(selfParticipant_, selfParticipantJid_);
  if (vesk::XmppClient* client = xmppClient_ ? xmppClient_->veskXmppClient() : nullptr) {
    pubSubClient_ = std::make_unique<vesk::TavloPubSubClient>(client, tavloVeskJid_, mucModule_->nickname());
    // The handler is connected before anything is requested, so the first items can't be missed.
    // The same order holds for the notifications below.
    tavloPubSubSignalHandler_->connectToClient(pubSubClient_.get());
    pubSubClient_->RequestAll();
    notificationPubSubClient_ =
        std::make_unique<vesk::CommonNotificationPubSubClient>(client, tavloVeskJid_, mucModule_->nickname());
    notificationSignalHandler_->connectToClient(notificationPubSubClient_.get());
    notificationPubSubClient_->RequestItems();
    conversationIdListener_ = new vesk::ConversationIdListenerTask(client, tavloVeskJid_);
    conversationIdListener_->SignalConversationId.connect(conversationIdSignalHandler_.get(),
                                                          &TavloConversationIdSignalHandler::OnConversationId);
    // It listens from its construction on; started, it waits blocked, and
    // the task tree deletes it once it is aborted.
    conversationIdListener_->Start();
  }
  setSigConnectionState(KRMTavloConnectionStateInRoom);
  if (enterTimeoutTaskId_ != 0) {
    queues()->cancelDispatchOnSignalingThread(enterTimeoutTaskId_);
    // Cancelling also releases the strong reference the timeout held. Zero lets a later entry
    // start a new timeout.
    enterTimeoutTaskId_ = 0;
  }
  if (autoStartMediaConnection_) sigStartMediaConnection();
}

void KRMTavlos::didExitChatroomWithStatus(int32_t status) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Every exit ends the call, even status 0, which gives the success code. Status 2 and 3 both
  // give KRMTavloResultCodeRemovedFromCall.
  didDisconnectWithResultCode_errorMessage(resultCodeForExitStatus(status), "");
}

void KRMTavlos::setSubject(const std::optional<std::string>& subject) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // No subject and an empty subject are different values here, so going from one to the other is
  // announced.
  if (subject == subject_) return;
  auto old = subject_;
  subject_ = subject;
  auto weak = weakSelf();
  // mainSubject_ is the main queue's own copy. It is written only there, so readers on that queue
  // need no lock.
  queues()->dispatchOnMainQueue([weak, subject] {
    if (auto tavlo = weak.lock()) tavlo->mainSubject_ = subject;
  });
  tellTavloObservers([weak, old, subject](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didChangeFromSubject_toSubject(tavlo, old, subject);
  });
}

void KRMTavlos::setConversationIfNone(const std::shared_ptr<KRMConversation>& conversation) {
  // The room's own word comes later and, when it differs, replaces it.
  if (!conversation || conversation_) return;
  conversation_ = conversation;
  auto weak = weakSelf();
  tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto call = weak.lock()) observer->tavlo_didUpdateAssociatedConversation(call);
  });
}

// Looks up the conversation the room names and, if it differs from the present one, stores it and
// tells the observers. A failed lookup keeps what was there.
void KRMTavlos::updateConversationWithId(const std::string& conversationId) {
  auto weak = weakSelf();
  auto conversations = conversationsClient_;
  if (!conversations) return;
  queues()->dispatchOnMainQueue([weak, conversations, conversationId] {
    conversations->queryConversationFromConversationId_completionHandler(
        KRMConversationId(conversationId),
        [weak](int32_t code, const std::shared_ptr<KRMConversation>& conversation) {
          if (code != 0 || !conversation) return;
          // Hops to the main queue again so that conversation_ changes there whichever queue the
          // query answers on.
          queues()->dispatchOnMainQueue([weak, conversation] {
            auto tavlo = weak.lock();
            // Compares the objects, not their ids: the same object again is no change and isn't
            // announced.
            if (!tavlo || tavlo->conversation_ == conversation) return;
            tavlo->conversation_ = conversation;
            tavlo->tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
              if (auto call = weak.lock()) observer->tavlo_didUpdateAssociatedConversation(call);
            });
          });
        });
  });
}
