// One group voice or video call of a signed-in account: it joins the call's
// multi-user chat room, keeps the connection state, tracks participants,
// invitees, notices and mutes, builds the media session once in the room,
// and reports all of it to its owner and observers.
//
// Threads: the public operations are called on the main queue and hop to
// the signaling thread, where the room, its requests, the participant map,
// pending members, invitees, timers and the media session live (the "sig"
// fields). What the screens read (participants, invitees,
// names shown and notices) is kept on the main queue; the public
// connection state and every observer message to the callback queue. No
// locks: each field has one owner and work crosses by posted closures.
// The signaling-thread entry points check their affinity (Debug builds).
//
// The session model's own steps live in KRMTavlos.cpp (room and state),
// KRMTavlosLeaving.cpp (exit, timeouts, the user client),
// KRMTavlosParticipants.cpp (people, invitees, invites) and
// KRMTavlosMutesAndNotices.cpp; the media steps in KRMTavlosVideoSession.cpp
// over the media side (KRMTavlosMediaSide: the media session's objects, their
// receivers and checker), incoming video and the speaker history in
// KRMTavlosIncomingVideo.cpp, their receivers in KRMTavlosMediaBridges.cpp
// and the request and stream objects in KRMTavlosVideoStreams.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosPersonsClient.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosValues.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Completion.h"
#include "Platform/Dispatch/ShortLock.h"
#include "Platform/Foundation/Date.h"
#include "libdrellmobile/xmpp/jid.h"

class KRMConversation;
class KRMTavloVideoRequest;
class KRMTavloVideoStream;
class KRMTavlosLocalVideoCapturer;
class KRMTavlosMediaEngine;
class KRMTavlosMediaSide;
class KRMXmppClient;

class XmppChatroomCallbackHandler;
class TavloPubSubSignalHandler;
class TavloStatsMonitor;
class CommonNotificationSignalHandler;
class TavloConversationIdSignalHandler;
class KRMVideoSessionCallbackHandler;
class KRMCallChangedHandler;
class SessionCreatedHandler;

namespace plat {
struct CameraFrame;
}  // namespace plat
struct TavloConnectionSample;

namespace drell_base {
class BasicNetworkManager;
}  // namespace drell_base

namespace corvid {
class BaseSession;
class BasicPortAllocator;
class Call;
class CurrentSpeakerMonitor;
class MediaSessionClient;
class RtpDataEngine;
class Session;
class SessionManager;
class SessionManagerTask;
struct AudioInfo;
struct MediaStreams;
}  // namespace corvid

namespace vesk {
class CommonNotificationPubSubClient;
class ConversationIdListenerTask;
class IqTask;
class TavloPubSubClient;
class XmppChatroomMember;
class XmppChatroomModule;
class XmppPresence;
}  // namespace vesk

namespace plat {
struct AudioRoute;
}  // namespace plat

namespace sigslot {
class has_slots_interface;
}  // namespace sigslot

// What the call's audio is doing, read from its voice channel: the sender's
// and every receiver's statistics, each receiver with the participant whose
// SSRC it is (null while unknown), and the participant the speaker monitor
// named last (audio-only participants too; null before it named one).
struct KRMTavloAudioFigures {
  struct Receiver {
    std::shared_ptr<KRMTavlosParticipant> participant;
    uint32_t ssrc = 0;
    int packetsReceived = 0;
    int packetsLost = 0;
    float fractionLost = 0.0f;
    int jitterMs = 0;
    int jitterBufferMs = 0;
    int audioLevel = 0;  // 0 to 9
  };
  bool hasVoiceChannel = false;
  int packetsSent = 0;
  int sendAudioLevel = 0;  // 0 to 9
  std::string sendCodec;
  std::vector<Receiver> receivers;
  std::shared_ptr<KRMTavlosParticipant> speaker;
};

// What the call's video is doing, read from its video channel: each sent
// stream (bytes, packets, losses the far end reported, the size sent) and
// each received stream with the participant whose SSRC it is (null while
// unknown) and the loss its reports give.
struct KRMTavloVideoFigures {
  struct Sender {
    uint32_t ssrc = 0;
    std::string codec;
    int64_t bytesSent = 0;
    int packetsSent = 0;
    int packetsLost = 0;
    float fractionLost = 0.0f;
    int rttMs = 0;
    int width = 0;
    int height = 0;
  };
  struct Receiver {
    std::shared_ptr<KRMTavlosParticipant> participant;
    uint32_t ssrc = 0;
    float fractionLost = 0.0f;
  };
  bool hasVideoChannel = false;
  std::vector<Sender> senders;
  std::vector<Receiver> receivers;
};

// The call's fixed times, in seconds. A process may shorten them (tests);
// set them before the first call is made.
struct KRMTavlosTimings {
  double enterTimeoutSeconds = 7.0;
  double mediaStartTimeoutSeconds = 7.0;
  double autoExitDelaySeconds = 4.0;
  double ringEmptyRoomCheckDelaySeconds = 2.0;
  double inviteeLifetimeSeconds = 30.0;
  double inviteeExpirySlackSeconds = 0.1;
};
void KRMTavlosSetTimings(const KRMTavlosTimings& timings);
KRMTavlosTimings KRMTavlosGetTimings();

// The settings the nickname and the phone-member test read: the
// ephemeral-identity domain inside every nickname, and the phone-conference
// gateway's domain. Any thread; set before the first call.
struct KRMTavlosSettings {
  std::string ephemeralIdentityDomain = "ephemeral.kavora.talk";
  std::string pstnGatewayDomain = "pstn.kavora.talk";
};
void KRMTavlosSetSettings(const KRMTavlosSettings& settings);
KRMTavlosSettings KRMTavlosGetSettings();

// Auto-exit reasons reported with the empty-room exit.
enum : int32_t {
  KRMTavloAutoExitReasonNone = 0,
  KRMTavloAutoExitReasonSomeoneJoined = 1,
  KRMTavloAutoExitReasonOutgoingRing = 2,
  KRMTavloAutoExitReasonAnsweredRing = 3,
};

// Ring modes, given at creation and never changed.
enum : int32_t {
  KRMTavloRingModeJoin = 0,
  KRMTavloRingModeAnswer = 1,
  KRMTavloRingModeStartRinging = 2,
};

class KRMTavlos : public KRMTavlo, public KRMTavloProtocol, public KRMUserClientObserver {
 public:
  using Entities = std::vector<KRMEntityRef>;

  // Main queue. A null or empty room JID is looked up when joining; an
  // empty nick id is made from the secure random source. `isVideoEnabled`
  // is accepted and not consulted: video starts allowed.
  static std::shared_ptr<KRMTavlos> initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
      const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMXmppClient>& xmppClient,
      const std::shared_ptr<KRMTavlosPersonsClient>& personsClient,
      const std::shared_ptr<KRMConversationsClient>& conversationsClient, const std::string& tavloId,
      const std::string& tavloJid, const std::string& nickId, int32_t ringMode, bool isVideoEnabled);
  ~KRMTavlos() override;

  // Once per process, at the model root's start.
  static void initializeMediaEngine();

  // The nick id a call makes when none is given: 32 random bits, "%X".
  static std::string randomNickId();

  // ---- Properties (main queue unless said) ----
  std::shared_ptr<KRMUserClient> userClient() const { return userClient_.lock(); }
  std::shared_ptr<KRMConversation> conversation() const { return conversation_; }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override;
  std::optional<std::string> subject() const { return mainSubject_; }
  std::string displayName() const;
  Entities displayEntities() const { return displayEntities_; }
  std::vector<std::shared_ptr<KRMTavlosParticipant>> participants() const { return participants_; }
  std::vector<std::shared_ptr<KRMPerson>> participantPersons() const;
  Entities invitedEntities() const { return invitedEntities_; }
  int32_t connectionState() const override { return connectionState_; }
  int32_t ringMode() const { return ringMode_; }
  bool isTavloLite() const { return isTavloLite_; }
  bool isOutgoingAudioMuted() const { return isOutgoingAudioMuted_; }
  bool isOutgoingVideoMuted() const { return isOutgoingVideoMuted_; }
  bool isVideoEnabled() const { return isVideoEnabled_; }
  bool isUsingFrontCamera() const override;
  void setIsUsingFrontCamera(bool useFrontCamera);
  int32_t audioRoute() const { return audioRoute_; }
  void setAudioRoute(int32_t route);
  std::optional<plat::Date> tavloStartTime() const;  // signaling thread
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const {
    return notificationMessages_;
  }
  std::string tavloId() const override { return tavloId_; }
  const std::string& tavloJid() const { return tavloJid_; }  // signaling thread
  const std::string& nickId() const { return nickId_; }
  int32_t sigConnectionState() const;  // signaling thread
  std::string description() const;
  std::string debugDescription() const;

  // ---- KRMTavloProtocol (main queue) ----
  std::shared_ptr<KRMTavlo> asTavlo() override;
  void setConversationIfNone(const std::shared_ptr<KRMConversation>& conversation) override;

  // ---- Public operations (main queue; each hops to the signaling thread) ----
  void enterAutoStartMediaConnection(bool autoStart);
  void exit() override;
  void startMediaConnection();
  void stopMediaConnection();
  void startOutgoingAudio();
  void stopOutgoingAudio();
  void startOutgoingVideo();
  void stopOutgoingVideo();
  void startInterruption() override;
  void endInterruption();
  void muteOutgoingAudio(bool mute);
  void muteOutgoingVideo(bool mute);
  void remoteMuteParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void mediaBlockParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  // The completion runs once on the callback queue with a public result
  // code: 0 sent, 4 refused or failed, 10 not in a room.
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const Entities& entities,
                                                                       bool synchronousInvite, bool ringInvitees,
                                                                       plat::Completion<> completion);
  void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message);
  // Incoming video (the media side).
  void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override;
  void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override;
  void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override;
  void updatePreferredWidth_preferredHeight_preferredFrameRate(uint32_t width, uint32_t height, uint32_t frameRate);
  void stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>& participant,
                                                const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override;
  std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t speakerIndex) const override;

  // ---- KRMUserClientObserver (main queue) ----
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& userClient, int32_t oldState) override;

  // ---- Received from the room bridges (signaling thread) ----
  void didEnterChatroomWithStatus_presence(int32_t status, const vesk::XmppPresence* presence);
  void didExitChatroomWithStatus(int32_t status);
  void memberEntered(const vesk::XmppChatroomMember* member);
  void memberChanged(const vesk::XmppChatroomMember* member);
  void memberExited(const vesk::XmppChatroomMember* member);
  // Also the property's setter; nullopt is no subject.
  void setSubject(const std::optional<std::string>& subject);
  void updateConversationWithId(const std::string& conversationId);
  void didRemoteMuteFor_from(const std::string& muteeNick, const std::string& muterNick);
  void didMediaBlockFor_from(const std::string& blockeeNick, const std::string& blockerNick);
  void didChangeAudioMuteState_forUser(bool isMuted, const std::string& nick);
  void didChangeVideoMuteState_forUser(bool isMuted, const std::string& nick);
  // Main queue.
  void didReceiveNotification_unsupportedMessageType_notificationType_message(const std::string& noticeId,
                                                                              int32_t type,
                                                                              const std::string& kindText,
                                                                              const std::string& message);
  void didRevokeNotification(const std::string& noticeId);

  // ---- Received from the media bridges (signaling thread) ----
  void didCreateCall(corvid::Call* call);
  void didDestroyCall(corvid::Call* call);
  void didRemoveSession_call(corvid::Session* session, corvid::Call* call);
  void jingleSession_didStateChange_call(corvid::BaseSession* session, int32_t state, corvid::Call* call);
  void mediaSourcesDidUpdate(const corvid::MediaStreams& streams);
  void currentSpeakerDidChangeTo(uint32_t ssrc);
  void audioMonitorForCall_didReceiveInfo(corvid::Call* call, const corvid::AudioInfo& info);
  // A connection sample of the running call, for the account's statistics.
  void logTavloConnectionSample(const TavloConnectionSample& sample);
  // The platform's audio-session notifications (main queue).
  void audioInterruptionNotification(int32_t interruptionType);
  void audioRouteChangeNotification(int32_t reason);
  // The same, with the route before the change as the platform reports it
  // (any thread).
  void audioRouteDidChangeFromRoute(const plat::AudioRoute& previousRoute);
  // Capture queue: one camera image, read through its planes and their
  // pitches, goes on to the engine from here while the call is connected
  // and its video not muted.
  void sendOutgoingVideoFrameWithData_ofSize_width_height_rotation(const plat::CameraFrame& data, size_t size,
                                                                   int32_t width, int32_t height, int32_t rotation);
  // The camera capturer of the call, null before its first outgoing video.
  std::shared_ptr<KRMTavlosLocalVideoCapturer> localVideoCapturer() const;  // signaling thread

  // ---- Steps of the session model (signaling thread unless said); public
  // for the bridges, the media side and the tests ----
  void sigEnterAutoStartMediaConnection(bool autoStart);
  void sigJoinTavlo();
  void lookupAndJoinTavlo();
  void sigJoinConfiguredTavlo();
  void sigExit();
  using DiscoveryCompletion = std::function<void(int32_t code, bool success, const std::string& name,
                                                 const std::string& conversationId,
                                                 const std::vector<std::string>& features)>;
  void lookupRoomFeaturesForRoomJid_completionHandler(const std::string& roomJid, DiscoveryCompletion completion);
  using OccupantsCompletion = std::function<void(int32_t code, const std::vector<std::string>& occupants)>;
  void lookupOccupantsWithCompletionHandler(OccupantsCompletion completion);
  void processRoomFeatures(const std::vector<std::string>& features);
  static std::string errorMessageFromPresence(const vesk::XmppPresence* presence);
  bool isXmppConnected() const;
  void setSigConnectionState(int32_t state);
  // An error found on the signaling thread, told to the observers after
  // every state change set before it (those are mirrored to the callback
  // queue first, then told from there).
  void sigTellError(int32_t code, const std::string& errorMessage = "");
  void didDisconnectWithResultCode_errorMessage(int32_t code, const std::string& errorMessage);
  void resetConnectedState();
  void enterTimedOut();
  void startEmptyRoomTimerIfNeeded();
  void stopEmptyRoomTimer();
  void setConnectionState(int32_t state);  // callback queue

  // People (signaling thread unless said).
  void processMemberEnter(const vesk::XmppChatroomMember* member);
  void processMemberExit(const vesk::XmppChatroomMember* member);
  void processPendingParticipantWithPerson_resultCode_memberJid(const std::shared_ptr<KRMPerson>& person,
                                                                int32_t code, const std::string& memberJid);
  void addParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void removeParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  std::shared_ptr<KRMTavlosParticipant> tavloParticipantFromJid(const std::string& jid) const;
  std::shared_ptr<KRMTavlosParticipant> tavloParticipantFromNickname(const std::string& nick) const;
  static std::string nickNameForParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  static bool isPSTNUserForMemberJid(const std::string& memberJid);
  void addInvitedEntitiesAndUpdateTimers(const Entities& entities);
  void addInvitedEntities(const Entities& entities);     // posts to the main queue
  void removeInvitedEntities(const Entities& entities);  // posts to the main queue
  void removeInviteeAndUpdateTimerForEntity(const KRMEntityRef& entity);
  std::shared_ptr<KRMTavloInvitedEntity> inviteeFromPerson(const std::shared_ptr<KRMPerson>& person) const;
  bool isInviteeInTavlo(const KRMEntityRef& entity) const;
  void startInviteeTimer(plat::Date expiry);
  void cancelInviteeTimer();
  void inviteTimerFired();
  void sigInviteEntities_synchronousInvite_ringInvitees_completionHandler(const Entities& entities,
                                                                          bool synchronousInvite, bool ringInvitees,
                                                                          plat::Completion<> completion);
  void sigSendInitialInvitesIfNeeded();
  void sigMuteOutgoingAudio(bool mute);
  void sigMuteOutgoingVideo(bool mute);
  void muteAudio(bool mute);
  void muteVideo(bool mute);
  void didChangeAudioMuteState_forParticipant(bool isMuted, const std::shared_ptr<KRMTavlosParticipant>& participant);
  void didChangeVideoMuteState_forParticipant(bool isMuted, const std::shared_ptr<KRMTavlosParticipant>& participant);
  void sigRemoteMuteParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void sigMediaBlockParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void updateDisplayProperties();  // main queue
  static std::optional<std::string> friendlyNameForEntity(const KRMEntityRef& entity);  // main queue
  void updateInterruptionsOnNotificationChange();  // main queue

  // The media session (the media side; signaling thread).
  void createMediaSession();
  void destroyMediaSession();
  void initializeCurrentAudioRoute();
  void videoSessionDidStart();
  void videoSessionWasTerminatedRemotely();
  void videoSessionHadStartError(int32_t code);
  void didChangeAudioRoute(int32_t route);
  void sigStartMediaConnection();
  void sigStopMediaConnection();
  void sigStartOutgoingAudio();
  void sigStopOutgoingAudio();
  void sigStartOutgoingVideo();
  void sigStopOutgoingVideo();
  void sigStartInterruption();
  void sigEndInterruption();
  // The bridges the media side owns, made with the call (signaling thread
  // not required: nothing is connected yet).
  void createMediaBridges();

  // Incoming video and the speaker history (the media side; signaling thread).
  void changeVideoStreamsIfNeeded();
  void removeRequestForObserver(const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer);
  // Main queue: hands a screen's request to the signaling thread, where it
  // takes the place of the observer's earlier one and the streams follow.
  void postVideoRequest(const std::shared_ptr<KRMTavloVideoRequest>& request);
  std::shared_ptr<KRMTavlosParticipant> participantForAudioSsrc(uint32_t ssrc) const;
  std::shared_ptr<KRMTavlosParticipant> participantForVideoSsrc(uint32_t ssrc) const;
  // The media is up: the self participant takes the SSRCs the call sends
  // under (the room lists only the others' streams), and its picture, the
  // self view, becomes a source shown from the local camera.
  void adoptLocalStreams();
  bool isInLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>& participant) const;
  uint32_t speakerIndexForParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) const;
  void removeFromLoudestSpeakerHistory(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void changeSpeakerIndexForParticipant_withJid(const std::shared_ptr<KRMTavlosParticipant>& participant,
                                                const std::string& jid);
  void dispatchCurrentSpeakerDidChangeTo(const std::shared_ptr<KRMTavlosParticipant>& participant);
  void terminateVideoStreams();
  // Drops the video stream of a room JID, if any (a member left).
  void removeVideoStreamForJid(const std::string& jid);

  // Main queue; the handler runs on the main queue (no voice channel yet:
  // hasVoiceChannel false and nothing else).
  void fetchAudioFiguresWithCompletionHandler(std::function<void(const KRMTavloAudioFigures&)> handler);
  // The video channel's figures, answered on the main queue.
  void fetchVideoFiguresWithCompletionHandler(std::function<void(const KRMTavloVideoFigures&)> handler);

  // Signaling thread: the room requests in flight (tests).
  size_t activeTaskCount() const;
  // Signaling thread: members whose person lookup runs (tests).
  size_t pendingParticipantCount() const;
  // Signaling thread: invitees still waiting (tests).
  size_t inviteeCount() const;

 private:
  // Media connecting or connected: the media session exists (signaling thread).
  bool sigInMedia() const {
    return sigConnectionState_ == KRMTavloConnectionStateMediaConnecting ||
           sigConnectionState_ == KRMTavloConnectionStateMediaConnected;
  }
  friend class KRMTavlosTestPeer;  // the media tests set the state they start from
  // The media side, which the call makes with itself and keeps.
  KRMTavlosMediaSide& media() const { return *mediaSide_; }
  KRMTavlos() = default;
  std::shared_ptr<KRMTavlos> self();
  std::weak_ptr<KRMTavlos> weakSelf();
  // Starts a room request and keeps it, with its receiver, until it answers
  // or the call leaves the room.
  void keepActiveTask(vesk::IqTask* task, std::unique_ptr<sigslot::has_slots_interface> receiver);
  // Forgets an answered request; its receiver goes after the signal that
  // delivered the answer has returned.
  void forgetActiveTask(vesk::IqTask* task);
  // Tells observers of the protocol.
  void tellTavloObservers(std::function<void(const std::shared_ptr<KRMTavloObserver>&)> block);
  // Main queue: the reset of the main-queue arrays.
  void resetMainQueueState();

  std::weak_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRMXmppClient> xmppClient_;
  std::shared_ptr<KRMTavlosPersonsClient> personsClient_;
  std::shared_ptr<KRMConversationsClient> conversationsClient_;
  std::string tavloId_;
  std::string tavloJid_;  // sig once joining began
  vesk::Jid tavloVeskJid_;
  std::string nickId_;
  std::optional<plat::Date> sigTavloStartTime_;
  std::set<std::string> pendingTavloParticipantsMucJid_;
  std::shared_ptr<KRCWeakMutableDictionary<std::string, KRMTavlosParticipant>> mucJidToTavloParticipantMap_;
  uint32_t enterTimeoutTaskId_ = 0;
  uint32_t startMediaConnectionTimeoutTaskId_ = 0;
  uint32_t autoExitTimeoutTaskId_ = 0;
  int32_t sigConnectionState_ = KRMTavloConnectionStateIdle;
  std::string selfParticipantJid_;
  // Written on the signaling thread; selfParticipant() reads it on the
  // main queue, under the lock.
  std::shared_ptr<KRMTavlosParticipant> selfParticipant_;
  mutable plat::ShortLock selfParticipantLock_;
  // Written on the signaling thread, read on the main queue too.
  std::atomic<bool> isOutgoingAudioMuted_{false};
  std::atomic<bool> isOutgoingVideoMuted_{false};
  bool isInterrupted_ = false;
  bool preInterruptAudioMuted_ = false;
  bool preInterruptVideoMuted_ = false;
  bool isVideoEnabled_ = true;
  int32_t audioRoute_ = 0;
  std::shared_ptr<KRMTavlosLocalVideoCapturer> videoCapturer_;
  std::vector<std::string> loudestSpeakerHistory_;
  std::vector<std::shared_ptr<KRMTavloVideoRequest>> requests_;
  std::map<std::string, std::shared_ptr<KRMTavloVideoStream>> sourceJidToStreamMap_;
  std::optional<std::string> subject_;                        // sig
  std::optional<std::string> mainSubject_;                    // main queue: the subject as the screens read it
  std::string displayName_;                                   // main queue
  Entities displayEntities_;                                  // main queue
  bool autoStartMediaConnection_ = false;                     // sig
  std::atomic<bool> isTavloLite_{false};  // written on the signaling thread
  // Set on the main queue, read on the callback queue and the signaling
  // thread, cleared by the reset there.
  std::atomic<bool> inManualExitMode_{false};
  bool isDisconnecting_ = false;  // sig
  // Written on the callback queue, read on the main queue.
  std::atomic<int32_t> connectionState_{KRMTavloConnectionStateIdle};
  int32_t ringMode_ = 0;
  std::shared_ptr<KRMConversation> conversation_;  // main queue
  bool sigInvitationSent_ = false;
  int32_t sigTavloAutoExitReason_ = 0;
  std::unique_ptr<vesk::XmppChatroomModule> mucModule_;
  std::unique_ptr<vesk::TavloPubSubClient> pubSubClient_;
  std::unique_ptr<vesk::CommonNotificationPubSubClient> notificationPubSubClient_;
  vesk::ConversationIdListenerTask* conversationIdListener_ = nullptr;  // owned by the XMPP task tree
  std::unique_ptr<XmppChatroomCallbackHandler> chatroomCallbackHandler_;
  std::unique_ptr<TavloPubSubSignalHandler> tavloPubSubSignalHandler_;
  std::unique_ptr<CommonNotificationSignalHandler> notificationSignalHandler_;
  std::unique_ptr<TavloConversationIdSignalHandler> conversationIdSignalHandler_;
  // Room requests in flight (owned by the task tree) with their receivers.
  std::map<vesk::IqTask*, std::unique_ptr<sigslot::has_slots_interface>> activeTasks_;
  std::vector<std::shared_ptr<KRMTavlosParticipant>> participants_;  // main queue
  Entities invitedEntities_;                                         // main queue
  std::vector<std::shared_ptr<KRMTavloInvitedEntity>> invitees_;     // sig
  uint32_t inviteeTimeoutTaskId_ = 0;
  std::vector<std::string> roomFeatures_;
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages_;  // main queue

  // The media side: the media session's objects and their receivers, the
  // audio-session observer, the camera capturer handed to the media engine,
  // the camera choice and the main queue's copy of the speaker history.
  // Made with the call and kept for its life (its state, its checker).
  std::shared_ptr<KRMTavlosMediaSide> mediaSide_;

  plat::AffinityChecker signalingThreadAffinity_;
};
