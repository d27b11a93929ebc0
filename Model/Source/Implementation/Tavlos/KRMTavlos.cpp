// The call's settings and timings, its creation, and its teardown, which
// hands the room's and the media session's objects back to the signaling
// thread; its name and description. Joining the room is in
// KRMTavlosJoining.cpp, the connection state in KRMTavlosConnectionState.cpp.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

#include <cstdio>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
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
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"

namespace {

std::mutex settingsLock;
KRMTavlosTimings timings;
KRMTavlosSettings settings;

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
  // So does the media side, when the call went with its media still up
  // (the exit it was told had not run yet); its route changes stop here.
  std::shared_ptr<KRMTavlosMediaSide> media;
  if (mediaSide_) {
    mediaSide_->stopObservingAudioSession();
    if (mediaSide_->hasSessionObjects()) media = std::move(mediaSide_);
  }
  // The XMPP client's tasks live there too: when the call was its last
  // holder, it goes on that thread.
  auto xmppClient = std::move(xmppClient_);
  if (!room->module && !room->pubSub && !room->notices && !room->listener && room->tasks.empty() && !media &&
      !xmppClient)
    return;
  // Moved into the block, so that nothing of them is left to go here
  // should the block have run by the time this returns.
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([room = std::move(room), media = std::move(media),
                                                     xmppClient = std::move(xmppClient)]() mutable {
    if (media) media->tearDownLeftBehind(xmppClient);
    xmppClient.reset();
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
