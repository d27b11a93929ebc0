// The call's room and connection state: creation, joining (room lookup,
// feature discovery, room entry), the room's answers, and the state
// mirrored to the callback queue with the disconnect and reset.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

#include <cstdio>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/media/rtpdataengine.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/xmppclient.h"

namespace {

std::mutex settingsLock;
KRMTavlosTimings timings;
KRMTavlosSettings settings;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// The code a refused room entry ends the call with.
int32_t resultCodeForEnterStatus(int32_t status) {
  switch (status) {
    case vesk::ENTER_FORBIDDEN: return 24;
    case vesk::ENTER_ROOM_FULL: return 25;
    case vesk::ENTER_BLOCKED_BY_MEMBER: return 26;
    case vesk::ENTER_BLOCKING_MEMBER: return 27;
    case vesk::ENTER_CLIENT_REJECTED: return 28;
    case vesk::ENTER_UNSPECIFIED: return 29;
    default: return 30;
  }
}

// The code the room's own leave ends the call with.
int32_t resultCodeForExitStatus(int32_t status) {
  switch (status) {
    case 0: return 0;
    case 1: return 31;
    case 2:
    case 3: return 33;
    default: return 3;  // 4, 5 and anything unforeseen
  }
}

}  // namespace

void KRMTavlosSetTimings(const KRMTavlosTimings& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  timings = value;
}

KRMTavlosTimings KRMTavlosGetTimings() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return timings;
}

void KRMTavlosSetSettings(const KRMTavlosSettings& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  settings = value;
}

KRMTavlosSettings KRMTavlosGetSettings() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return settings;
}

// ---- Creation ----

std::string KRMTavlos::randomNickId() {
  // The secure random source: an unseeded rand() gives every process the
  // same value, and two devices of one account would take each other's
  // room nickname.
  char text[16];
  std::snprintf(text, sizeof text, "%X", drell_base::CreateRandomId());
  return text;
}

std::shared_ptr<KRMTavlos>
KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMXmppClient>& xmppClient,
    const std::shared_ptr<KRMTavlosPersonsClient>& personsClient,
    const std::shared_ptr<KRMConversationsClient>& conversationsClient, const std::string& tavloId,
    const std::string& tavloJid, const std::string& nickId, int32_t ringMode, bool /*isVideoEnabled*/) {
  std::shared_ptr<KRMTavlos> tavlo(new KRMTavlos());
  tavlo->userClient_ = userClient;
  tavlo->xmppClient_ = xmppClient;
  tavlo->personsClient_ = personsClient;
  tavlo->conversationsClient_ = conversationsClient;
  tavlo->tavloId_ = tavloId;
  tavlo->tavloJid_ = tavloJid;
  tavlo->nickId_ = nickId.empty() ? randomNickId() : nickId;
  tavlo->ringMode_ = ringMode;
  tavlo->isVideoEnabled_ = true;
  if (!tavloJid.empty()) tavlo->tavloVeskJid_ = vesk::Jid(tavloJid);
  tavlo->mucJidToTavloParticipantMap_ =
      KRCWeakMutableDictionary<std::string, KRMTavlosParticipant>::dictionaryWithThreadAffinity(
          KRCThreadAffinitySignalingThread);
  std::weak_ptr<KRMTavlos> weak = tavlo;
  tavlo->chatroomCallbackHandler_ = std::make_unique<XmppChatroomCallbackHandler>(weak);
  tavlo->tavloPubSubSignalHandler_ = std::make_unique<TavloPubSubSignalHandler>(weak);
  tavlo->notificationSignalHandler_ = std::make_unique<CommonNotificationSignalHandler>(weak);
  tavlo->conversationIdSignalHandler_ = std::make_unique<TavloConversationIdSignalHandler>(weak);
  tavlo->createMediaBridges();
  if (userClient) userClient->addObserver(std::static_pointer_cast<KRMUserClientObserver>(tavlo));
  return tavlo;
}

namespace {

// A media session left behind by a call object that is gone.
struct MediaObjects {
  std::unique_ptr<corvid::CurrentSpeakerMonitor> speakerMonitor;
  std::unique_ptr<corvid::MediaSessionClient> client;
  corvid::SessionManagerTask* task = nullptr;  // owned by the XMPP task tree
  std::unique_ptr<corvid::SessionManager> manager;
  std::unique_ptr<corvid::BasicPortAllocator> allocator;
  std::unique_ptr<drell_base::BasicNetworkManager> network;
  std::unique_ptr<SessionCreatedHandler> created;
  std::unique_ptr<KRMCallChangedHandler> changed;
  std::unique_ptr<KRMVideoSessionCallbackHandler> videoSession;
  std::unique_ptr<TavloStatsMonitor> stats;
  std::shared_ptr<KRMXmppClient> xmppClient;
  // The engine's camera: it goes after the client that holds the engine.
  std::unique_ptr<corvid::VideoCapturer> capturer;
  // Signaling thread.
  void tearDown() {
    if (client) client->SetFocus(nullptr);
    speakerMonitor.reset();
    // The sessions' ends still go out, so the room's endpoint lets go too;
    // then the call goes and the session task stops.
    if (manager) manager->TerminateAll();
    client.reset();
    if (task != nullptr && xmppClient && xmppClient->sigXmppState() == KRMXmppClient::kConnected) task->Abort();
    task = nullptr;
    manager.reset();
    allocator.reset();
    network.reset();
    created.reset();
    changed.reset();
    videoSession.reset();
    stats.reset();
    capturer.reset();
  }
};

}  // namespace

KRMTavlos::~KRMTavlos() {
  // The room's objects and their receivers belong to the signaling thread,
  // and the last reference may go on another queue: they are let go there.
  struct RoomObjects {
    std::unique_ptr<vesk::XmppChatroomModule> module;
    std::unique_ptr<vesk::TavloPubSubClient> pubSub;
    std::unique_ptr<vesk::CommonNotificationPubSubClient> notices;
    vesk::ConversationIdListenerTask* listener = nullptr;
    std::map<vesk::IqTask*, std::unique_ptr<sigslot::has_slots_interface>> tasks;
    std::unique_ptr<XmppChatroomCallbackHandler> roomHandler;
    std::unique_ptr<TavloPubSubSignalHandler> pubSubHandler;
    std::unique_ptr<CommonNotificationSignalHandler> noticeHandler;
    std::unique_ptr<TavloConversationIdSignalHandler> listenerHandler;
  };
  auto room = std::make_shared<RoomObjects>();
  room->module = std::move(mucModule_);
  room->pubSub = std::move(pubSubClient_);
  room->notices = std::move(notificationPubSubClient_);
  room->listener = std::exchange(conversationIdListener_, nullptr);
  room->tasks = std::move(activeTasks_);
  room->roomHandler = std::move(chatroomCallbackHandler_);
  room->pubSubHandler = std::move(tavloPubSubSignalHandler_);
  room->noticeHandler = std::move(notificationSignalHandler_);
  room->listenerHandler = std::move(conversationIdSignalHandler_);
  // So do the media session's, when the call went with its media still up
  // (the exit it was told had not run yet): in the order the media
  // teardown takes them, the speaker monitor before the call it watches.
  auto media = std::make_shared<MediaObjects>();
  media->speakerMonitor = std::move(currentSpeakerMonitor_);
  media->client = std::move(mediaSessionClient_);
  media->task = std::exchange(sessionManagerTask_, nullptr);
  media->manager = std::move(sessionManager_);
  media->allocator = std::move(portAllocator_);
  media->network = std::move(networkManager_);
  media->created = std::move(sessionCreatedHandler_);
  media->changed = std::move(callChangedHandler_);
  media->xmppClient = xmppClient_;
  if (mediaSide_) media->capturer = std::move(mediaSide_->cameraCapturer);
  const bool hasMedia = media->client || media->manager || media->capturer;
  if (hasMedia) {
    media->videoSession = std::move(videoSessionHandler_);
    media->stats = std::move(tavloStatsMonitor_);
  }
  if (!room->module && !room->pubSub && !room->notices && !room->listener && room->tasks.empty() && !hasMedia) return;
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([room, media] {
    media->tearDown();
    if (room->module) room->module->set_chatroom_handler(nullptr);
    for (auto& [task, receiver] : room->tasks) task->Abort(false);
    if (room->listener) room->listener->Abort(false);
    room->tasks.clear();
    room->pubSub.reset();
    room->notices.reset();
    room->module.reset();
  });
}

std::shared_ptr<KRMTavlos> KRMTavlos::self() { return std::static_pointer_cast<KRMTavlos>(shared_from_this()); }

std::weak_ptr<KRMTavlos> KRMTavlos::weakSelf() {
  auto strong = std::static_pointer_cast<KRMTavlos>(weak_from_this().lock());
  return strong;
}

std::shared_ptr<KRMTavlo> KRMTavlos::asTavlo() { return self(); }

std::shared_ptr<KRMTavloParticipant> KRMTavlos::selfParticipant() const {
  std::lock_guard<plat::ShortLock> hold(selfParticipantLock_);
  return selfParticipant_;
}

std::optional<plat::Date> KRMTavlos::tavloStartTime() const { return sigTavloStartTime_; }

int32_t KRMTavlos::sigConnectionState() const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return sigConnectionState_;
}

std::string KRMTavlos::displayName() const {
  if (mainSubject_ && !mainSubject_->empty()) return *mainSubject_;
  if (conversation_ && !conversation_->displayName().empty()) return conversation_->displayName();
  return displayName_;
}

std::string KRMTavlos::description() const {
  if (conversation_) return "KRMTavlos conv(" + conversation_->conversationId().value() + ")";
  return "KRMTavlos(" + tavloId_ + ")";
}

std::string KRMTavlos::debugDescription() const {
  return description() + " state-" + std::to_string(connectionState_.load());
}

void KRMTavlos::tellTavloObservers(std::function<void(const std::shared_ptr<KRMTavloObserver>&)> block) {
  dispatchToObserversWithProtocol<KRMTavloObserver>(std::move(block));
}

// ---- Joining ----

void KRMTavlos::enterAutoStartMediaConnection(bool autoStart) {
  auto weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, autoStart] {
    if (auto tavlo = weak.lock()) tavlo->sigEnterAutoStartMediaConnection(autoStart);
  });
}

void KRMTavlos::sigEnterAutoStartMediaConnection(bool autoStart) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != 0) return;
  setSigConnectionState(1);
  sigTavloStartTime_ = plat::Date::now();
  if (enterTimeoutTaskId_ == 0) {
    auto strong = self();
    enterTimeoutTaskId_ = queues()->dispatchAfterDelay_onSignalingThread(KRMTavlosGetTimings().enterTimeoutSeconds,
                                                                         [strong] { strong->enterTimedOut(); });
  }
  autoStartMediaConnection_ = autoStart;
  if (isXmppConnected()) sigJoinTavlo();
}

bool KRMTavlos::isXmppConnected() const {
  return xmppClient_ && xmppClient_->sigXmppState() == KRMXmppClient::kConnected;
}

void KRMTavlos::sigJoinTavlo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != 1 || !isXmppConnected()) return;
  if (!tavloJid_.empty()) return lookupAndJoinTavlo();
  auto weak = weakSelf();
  xmppClient_->sigTavloJidForTavloId(
      tavloId_, [weak](int32_t code, const std::string& /*name*/, const std::string& roomJid) {
        auto tavlo = weak.lock();
        if (!tavlo) return;
        if (code != 0) return tavlo->didDisconnectWithResultCode_errorMessage(code, "");
        // The lookup may answer after the call gave up.
        if (tavlo->sigConnectionState_ != 1) return;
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
          tavlo->dispatchErrorToObservers(code);
          return;
        }
        if (tavlo->sigConnectionState_ != 1 || !tavlo->isXmppConnected() || tavlo->inManualExitMode_) return;
        const std::string shortName = name.substr(0, name.find('@'));
        if (!conversationId.empty()) tavlo->updateConversationWithId(conversationId);
        if (!success || shortName.empty()) {
          tavlo->dispatchErrorToObservers(3);
          return;
        }
        tavlo->processRoomFeatures(features);
        tavlo->sigJoinConfiguredTavlo();
      });
}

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
  queues()->dispatchOnSignalingThread([receiver] {});
}

void KRMTavlos::lookupRoomFeaturesForRoomJid_completionHandler(const std::string& roomJid,
                                                               DiscoveryCompletion completion) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  vesk::XmppClient* client = xmppClient_ ? xmppClient_->veskXmppClient() : nullptr;
  if (!client) {
    if (completion) completion(11, false, "", "", {});
    return;
  }
  auto* task = new vesk::TavloDiscoveryTask(client, vesk::Jid(roomJid));
  auto weak = weakSelf();
  auto receiver = std::make_unique<TavloDiscoveryTaskCallbackHandler>(
      task, [weak, completion](int32_t code, vesk::IqTask* answered, bool success, const std::string& name,
                               const std::string& conversationId, const std::vector<std::string>& features) {
        auto tavlo = weak.lock();
        if (!tavlo) return;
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
  bool lite = false;
  for (const auto& feature : features) lite = lite || feature == "muc_lite";
  isTavloLite_ = lite;
}

void KRMTavlos::sigJoinConfiguredTavlo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!isXmppConnected()) return didDisconnectWithResultCode_errorMessage(11, "");
  auto userClient = userClient_.lock();
  const auto account = userClient ? userClient->userAccount() : nullptr;
  const std::string userId = account ? account->terrelId() : "";
  const std::string nickname = "tai" + userId + "_" + KRMTavlosGetSettings().ephemeralIdentityDomain + "^" + nickId_;
  std::unique_ptr<vesk::XmppChatroomModule> module(vesk::XmppChatroomModule::Create());
  int status = module->set_nickname(nickname);
  if (status != 0) {
    KRCLogFailure("set_nickname failed with %d", status);
    return didDisconnectWithResultCode_errorMessage(11, "");
  }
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
  if (previous) previous->set_chatroom_handler(nullptr);
  previous.reset();
  const std::string clientVersion = account ? std::to_string(account->clientVersion()) : "0";
  const std::string locale = account ? account->locale() : "";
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
  for (const vesk::XmlElement* child = error->FirstElement(); child; child = child->NextElement()) {
    const std::string text = child->BodyText();
    if (!text.empty()) return text;
  }
  return "";
}

void KRMTavlos::didEnterChatroomWithStatus_presence(int32_t status, const vesk::XmppPresence* presence) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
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
    return didDisconnectWithResultCode_errorMessage(code, message);
  }
  if (!mucModule_) return;
  selfParticipantJid_ = mucModule_->member_jid().Str();
  auto selfPerson = personsClient_ ? personsClient_->selfPerson() : nullptr;
  {
    std::lock_guard<plat::ShortLock> hold(selfParticipantLock_);
    selfParticipant_ = KRMTavlosParticipant::initWithParticipantJid_forPerson(selfParticipantJid_, selfPerson);
  }
  mucJidToTavloParticipantMap_->setObject_forKey(selfParticipant_, selfParticipantJid_);
  if (vesk::XmppClient* client = xmppClient_ ? xmppClient_->veskXmppClient() : nullptr) {
    pubSubClient_ = std::make_unique<vesk::TavloPubSubClient>(client, tavloVeskJid_, mucModule_->nickname());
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
  setSigConnectionState(2);
  if (enterTimeoutTaskId_ != 0) {
    queues()->cancelDispatchOnSignalingThread(enterTimeoutTaskId_);
    enterTimeoutTaskId_ = 0;
  }
  if (autoStartMediaConnection_) sigStartMediaConnection();
}

void KRMTavlos::didExitChatroomWithStatus(int32_t status) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  didDisconnectWithResultCode_errorMessage(resultCodeForExitStatus(status), "");
}

void KRMTavlos::setSubject(const std::optional<std::string>& subject) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (subject == subject_) return;
  auto old = subject_;
  subject_ = subject;
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak, subject] {
    if (auto tavlo = weak.lock()) tavlo->mainSubject_ = subject;
  });
  tellTavloObservers([weak, old, subject](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto tavlo = weak.lock()) observer->tavlo_didChangeFromSubject_toSubject(tavlo, old, subject);
  });
}

void KRMTavlos::updateConversationWithId(const std::string& conversationId) {
  auto weak = weakSelf();
  auto conversations = conversationsClient_;
  if (!conversations) return;
  queues()->dispatchOnMainQueue([weak, conversations, conversationId] {
    conversations->queryConversationFromConversationId_completionHandler(
        KRMConversationId(conversationId),
        [weak](int32_t code, const std::shared_ptr<KRMConversation>& conversation) {
          if (code != 0 || !conversation) return;
          queues()->dispatchOnMainQueue([weak, conversation] {
            auto tavlo = weak.lock();
            if (!tavlo || tavlo->conversation_ == conversation) return;
            tavlo->conversation_ = conversation;
            tavlo->tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
              if (auto call = weak.lock()) observer->tavlo_didUpdateAssociatedConversation(call);
            });
          });
        });
  });
}

// ---- State ----

void KRMTavlos::setSigConnectionState(int32_t state) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (state == sigConnectionState_) return;
  sigConnectionState_ = state;
  auto weak = weakSelf();
  queues()->dispatchOnCallbackQueue([weak, state] {
    if (auto tavlo = weak.lock()) tavlo->setConnectionState(state);
  });
  switch (state) {
    case 0:
    case 1:
      stopEmptyRoomTimer();
      break;
    case 2:
      if (ringMode_ == KRMTavloRingModeStartRinging) sigTavloAutoExitReason_ = KRMTavloAutoExitReasonOutgoingRing;
      if (ringMode_ == KRMTavloRingModeAnswer) sigTavloAutoExitReason_ = KRMTavloAutoExitReasonAnsweredRing;
      break;
    case 4:
      if (ringMode_ == KRMTavloRingModeStartRinging) {
        sigSendInitialInvitesIfNeeded();
        queues()->dispatchAfterDelay_onSignalingThread(KRMTavlosGetTimings().ringEmptyRoomCheckDelaySeconds, [weak] {
          if (auto tavlo = weak.lock()) tavlo->startEmptyRoomTimerIfNeeded();
        });
      } else if (ringMode_ == KRMTavloRingModeAnswer) {
        startEmptyRoomTimerIfNeeded();
      }
      break;
    default:
      break;
  }
}

void KRMTavlos::setConnectionState(int32_t state) {
  if (state == connectionState_ || inManualExitMode_) return;
  connectionState_ = state;
  auto tavlo = self();
  if (auto userClient = userClient_.lock()) userClient->receivedTavlo_connectionStateChange(tavlo, state);
  std::weak_ptr<KRMTavlos> weak = tavlo;
  tellTavloObservers([weak](const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto call = weak.lock()) observer->tavlo_changedConnectionState(call, call->connectionState_);
  });
}

void KRMTavlos::didDisconnectWithResultCode_errorMessage(int32_t code, const std::string& errorMessage) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (isDisconnecting_ || sigConnectionState_ == 0) return;
  isDisconnecting_ = true;
  if (code != 0) {
    if (errorMessage.empty()) {
      dispatchErrorToObservers(code);
    } else {
      dispatchErrorToObservers_errorMessage(code, errorMessage);
    }
  }
  if (!tavloJid_.empty()) {
    auto userClient = userClient_.lock();
    if (auto analytics = userClient ? userClient->modelAnalytics() : nullptr) {
      analytics->endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
          tavloJid_, xmppClient_ ? xmppClient_->userLocalResource() : "", selfParticipantJid_, code, true);
    }
  }
  resetConnectedState();
  isDisconnecting_ = false;
}

void KRMTavlos::resetConnectedState() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  stopEmptyRoomTimer();
  if (enterTimeoutTaskId_ != 0) {
    queues()->cancelDispatchOnSignalingThread(enterTimeoutTaskId_);
    enterTimeoutTaskId_ = 0;
  }
  sigStopMediaConnection();
  auto tasks = std::move(activeTasks_);
  activeTasks_.clear();
  for (auto& [task, receiver] : tasks) task->Abort(false);
  tasks.clear();  // the receivers go with their completions, which answer their drop codes
  autoStartMediaConnection_ = false;
  mucJidToTavloParticipantMap_->removeAllObjects();
  pendingTavloParticipantsMucJid_.clear();
  cancelInviteeTimer();
  invitees_.clear();
  // The arrays the screens read belong to the main queue: they are emptied there.
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak] {
    if (auto tavlo = weak.lock()) tavlo->resetMainQueueState();
  });
  roomFeatures_.clear();
  selfParticipantJid_.clear();
  {
    std::lock_guard<plat::ShortLock> hold(selfParticipantLock_);
    selfParticipant_.reset();
  }
  sigInvitationSent_ = false;
  sigTavloStartTime_.reset();
  sigTavloAutoExitReason_ = KRMTavloAutoExitReasonNone;
  pubSubClient_.reset();
  notificationPubSubClient_.reset();
  if (conversationIdListener_) {
    conversationIdListener_->SignalConversationId.disconnect(conversationIdSignalHandler_.get());
    conversationIdListener_->Abort(false);
    conversationIdListener_ = nullptr;
  }
  if (mucModule_) mucModule_->set_chatroom_handler(nullptr);
  mucModule_.reset();
  inManualExitMode_ = false;
  setSigConnectionState(0);
}

void KRMTavlos::resetMainQueueState() {
  notificationMessages_.clear();
  participants_.clear();
  invitedEntities_.clear();
  updateDisplayProperties();
}
