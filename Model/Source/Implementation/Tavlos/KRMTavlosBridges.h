// The small receivers that turn the call stack's callbacks and signals into
// messages of the call model. Each holds the call weakly (or just a
// completion block) and keeps no other state; they take no locks.
//
// Signaling thread only: every callback and signal arrives there, and the
// call model calls its own methods directly from them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/mucroomtasks.h"
#include "libdrellmobile/xmpp/tavlotasks.h"

class KRMTavlos;

namespace corvid {
class CurrentSpeakerMonitor;
class SessionManager;
}  // namespace corvid

namespace vesk {
class IqTask;
class TavloPubSubClient;
}  // namespace vesk

// The room module's callbacks.
class XmppChatroomCallbackHandler : public vesk::XmppChatroomHandler {
 public:
  explicit XmppChatroomCallbackHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void OnEnterResult(vesk::XmppChatroomModule* module, const vesk::XmppPresence* presence,
                     vesk::ChatroomEnterStatus status) override;
  void OnExitResult(vesk::XmppChatroomModule* module, vesk::ChatroomExitStatus status) override;
  void OnMemberEntered(vesk::XmppChatroomModule* module, const vesk::XmppChatroomMember* member) override;
  void OnMemberExited(vesk::XmppChatroomModule* module, const vesk::XmppChatroomMember* member) override;
  void OnMemberChanged(vesk::XmppChatroomModule* module, const vesk::XmppChatroomMember* member) override;
  void OnMessageReceived(vesk::XmppChatroomModule* module, const vesk::XmlElement* message) override;

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// The room's publish-subscribe client: mutes, remote mutes and media blocks.
class TavloPubSubSignalHandler : public sigslot::has_slots<> {
 public:
  explicit TavloPubSubSignalHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void connectToClient(vesk::TavloPubSubClient* client);
  void OnRemoteMute(const std::string& muteeNick, const std::string& muterNick, bool mutedIsUser);
  void OnMediaBlock(const std::string& blockeeNick, const std::string& blockerNick);
  void OnAudioMuteChange(const std::string& nick, bool wasMuted, bool isMuted);
  void OnVideoMuteChange(const std::string& nick, bool wasMuted, bool isMuted);
  // Error answers are not acted on.
  void OnRequestError(const std::string&, const vesk::XmlElement*) {}
  void OnPublishError(const std::string&, const vesk::XmlElement*) {}
  void OnTargetedError(const std::string&, const std::string&, const vesk::XmlElement*) {}

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// The room's notice client.
class CommonNotificationSignalHandler : public sigslot::has_slots<> {
 public:
  explicit CommonNotificationSignalHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void connectToClient(vesk::CommonNotificationPubSubClient* client);
  void OnNotification(const std::string& noticeId, vesk::UnsupportedNotificationType kind, const std::string& kindText,
                      const std::string& message);
  void OnNotificationRevoked(const std::string& noticeId);
  // The call model's notice type of a notice client kind.
  static int32_t notificationTypeForKind(vesk::UnsupportedNotificationType kind);

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// The room's conversation-id announcements.
class TavloConversationIdSignalHandler : public sigslot::has_slots<> {
 public:
  explicit TavloConversationIdSignalHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void OnConversationId(vesk::ConversationIdListenerTask* task, const std::string& conversationId);

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// One connection sample as the call's statistics log takes it: media type
// 1 voice or 2 video, candidate types 1 local, 2 stun, 3 relay (0 other),
// protocols 1 udp, 2 tcp, 3 ssltcp (0 unknown); the "bitrates" are bytes a
// second, as the connection counts them.
struct TavloConnectionSample {
  uint32_t mediaType = 0;
  int32_t localType = 0;
  std::string localAddress;
  int32_t localProtocol = 0;
  int32_t remoteType = 0;
  std::string remoteAddress;
  int32_t remoteProtocol = 0;
  int32_t receivedBytes = 0;
  int32_t receivedBitrate = 0;
  int32_t sentBytes = 0;
  int32_t sentBitrate = 0;
  int32_t rtt = 0;
  int32_t flags = 0;
};

// The call's connection-monitor samples, logged per media type.
class TavloStatsMonitor : public sigslot::has_slots<> {
 public:
  explicit TavloStatsMonitor(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void OnVoiceConnectionMonitor(corvid::Call* call, const corvid::ConnectionInfos& infos);
  void OnVideoConnectionMonitor(corvid::Call* call, const corvid::ConnectionInfos& infos);
  // The sample of the first best connection; none without one.
  static std::optional<TavloConnectionSample> sampleFromInfos(uint32_t mediaType,
                                                              const corvid::ConnectionInfos& infos);

 private:
  void log(uint32_t mediaType, const corvid::ConnectionInfos& infos);
  std::weak_ptr<KRMTavlos> tavlo_;
};

// The call's session state, media streams, audio levels and current speaker.
class KRMVideoSessionCallbackHandler : public sigslot::has_slots<> {
 public:
  explicit KRMVideoSessionCallbackHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void OnAudioMonitor(corvid::Call* call, const corvid::AudioInfo& info);
  void OnSpeakerUpdate(corvid::CurrentSpeakerMonitor* monitor, uint32_t ssrc);
  void OnMediaStreamsUpdate(corvid::Call* call, corvid::Session* session, const corvid::MediaStreams& added,
                            const corvid::MediaStreams& removed);
  void OnSessionState(corvid::Call* call, corvid::Session* session, corvid::BaseSession::State state);
  void OnRemoveSession(corvid::Call* call, corvid::Session* session);

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// The media session client's call created and destroyed signals.
class KRMCallChangedHandler : public sigslot::has_slots<> {
 public:
  explicit KRMCallChangedHandler(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void OnCallCreate(corvid::Call* call);
  void OnCallDestroy(corvid::Call* call);

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

// Switches every session the manager creates to standard Jingle signalling.
class SessionCreatedHandler : public sigslot::has_slots<> {
 public:
  void OnSessionCreate(corvid::Session* session, bool received);
};

// One invite's answer: (code, task); 0 done, 3 an error answer.
class TavloInviteTaskCallbackHandler : public sigslot::has_slots<> {
 public:
  using Block = std::function<void(int32_t code, vesk::IqTask* task)>;
  TavloInviteTaskCallbackHandler(vesk::TavloInviteTask* task, Block block);
  void OnInvited(vesk::TavloInviteTask* task);
  void OnError(vesk::IqTask* task, const vesk::XmlElement* stanza);

 private:
  Block block_;
};

// One feature discovery's answer: (code, task, success, identity name,
// conversation id, feature names); the texts only with success.
class TavloDiscoveryTaskCallbackHandler : public sigslot::has_slots<> {
 public:
  using Block = std::function<void(int32_t code, vesk::IqTask* task, bool success, const std::string& name,
                                   const std::string& conversationId, const std::vector<std::string>& features)>;
  TavloDiscoveryTaskCallbackHandler(vesk::TavloDiscoveryTask* task, Block block);
  void OnDiscovered(vesk::TavloDiscoveryTask* task, bool success, const std::string& name,
                    const std::string& conversationId, const std::set<std::string>& features,
                    const std::map<std::string, std::string>& fields);
  void OnError(vesk::IqTask* task, const vesk::XmlElement* stanza);

 private:
  Block block_;
};

// One occupants query's answer: (code, task, occupant user ids in order).
class RoomOccupantsLookupTaskCallbackHandler : public sigslot::has_slots<> {
 public:
  using Block = std::function<void(int32_t code, vesk::IqTask* task, const std::vector<std::string>& occupants)>;
  RoomOccupantsLookupTaskCallbackHandler(vesk::MucRoomOccupantsQueryTask* task, Block block);
  void OnOccupants(vesk::MucRoomOccupantsQueryTask* task, const std::vector<std::string>& occupants);
  void OnError(vesk::IqTask* task, const vesk::XmlElement* stanza);

 private:
  Block block_;
};
