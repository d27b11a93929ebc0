// What the screens use of a call: its connection state, its participants,
// its loudest-speaker positions and its incoming video requests, with the
// observer interfaces that drive the video tiles. The call model fills it
// in; the screens see a call only through this.
//
// Main queue, except where a message says it comes on the thread that
// delivers decoded video.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"

class KRMPerson;
class KRMTavlo;

// One participant of a call as the screens see them.
class KRMTavloParticipant {
 public:
  virtual ~KRMTavloParticipant() = default;
  virtual std::shared_ptr<KRMPerson> person() const = 0;
  // The call delivers this participant's video.
  virtual bool isReceivingVideo() const = 0;
  // The call hears this participant: their audio arrives and they have not
  // muted their microphone.
  virtual bool isReceivingAudio() const = 0;
  virtual bool isBlocked() const = 0;
};

// A decoded I420 picture. It never changes after construction, which is
// what makes it safe to pass from the decoding thread to the main thread
// without copying. Each chroma plane is width/2 by height/2 (integer
// division).
class KRMTavloIncomingVideoFrame {
 public:
  // Null for an empty size, when a plane is shorter than its pitch times
  // its rows, or when a pitch is smaller than its plane's width.
  static std::shared_ptr<KRMTavloIncomingVideoFrame> frameWithWidth_height_planes(
      uint32_t width, uint32_t height, std::vector<uint8_t> yPlane, int32_t yPitch, std::vector<uint8_t> uPlane,
      int32_t uPitch, std::vector<uint8_t> vPlane, int32_t vPitch);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int32_t yPitch() const { return yPitch_; }
  int32_t uPitch() const { return uPitch_; }
  int32_t vPitch() const { return vPitch_; }
  const uint8_t* yPlane() const { return yPlane_.data(); }
  const uint8_t* uPlane() const { return uPlane_.data(); }
  const uint8_t* vPlane() const { return vPlane_.data(); }

 private:
  KRMTavloIncomingVideoFrame() = default;
  uint32_t width_ = 0, height_ = 0;
  int32_t yPitch_ = 0, uPitch_ = 0, vPitch_ = 0;
  std::vector<uint8_t> yPlane_, uPlane_, vPlane_;
};

// The observer of one video request.
class KRMTavloIncomingVideoObserver : public virtual KRMObserver {
 public:
  // On the thread that delivers decoded frames.
  virtual void didReceiveVideoFrame_forParticipant_atSpeakerIndex(
      const std::shared_ptr<KRMTavloIncomingVideoFrame>& /*frame*/,
      const std::shared_ptr<KRMTavloParticipant>& /*participant*/, uint32_t /*speakerIndex*/) {}
  // The participant selected for the request changed (or their stream
  // started or stopped); the participant may be null.
  virtual void participantDidChange_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& /*participant*/,
                                                   uint32_t /*speakerIndex*/) {}
  virtual void didSampleAudioLevel_forParticipant_atSpeakerIndex(
      uint32_t /*level*/, const std::shared_ptr<KRMTavloParticipant>& /*participant*/, uint32_t /*speakerIndex*/) {}
};

class KRMTavloObserver : public virtual KRMObserver {
 public:
  virtual void tavlo_changedCurrentSpeaker(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                           const std::shared_ptr<KRMTavloParticipant>& /*participant*/) {}
  virtual void tavlo_didChangeVideoMuteState_forParticipant(
      const std::shared_ptr<KRMTavlo>& /*tavlo*/, bool /*isMuted*/,
      const std::shared_ptr<KRMTavloParticipant>& /*participant*/) {}
  virtual void tavlo_didReceiveMediaBlockFor_from(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                  const std::shared_ptr<KRMTavloParticipant>& /*blocked*/,
                                                  const std::shared_ptr<KRMTavloParticipant>& /*blocking*/) {}
  virtual void tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>& /*tavlo*/) {}
  virtual void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                          const std::shared_ptr<KRMTavloParticipant>& /*participant*/,
                                                          bool /*wasLocallyInvited*/) {}
  virtual void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                       const std::shared_ptr<KRMTavloParticipant>& /*participant*/) {}
  virtual void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                               const std::vector<KRMEntityRef>& /*entities*/) {}
  virtual void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                const std::vector<KRMEntityRef>& /*entities*/) {}
  // The state current at delivery.
  virtual void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>& /*tavlo*/, int32_t /*state*/) {}
  virtual void tavlo_didReceiveRemoteMuteFor_from(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                  const std::shared_ptr<KRMTavloParticipant>& /*mutee*/,
                                                  const std::shared_ptr<KRMTavloParticipant>& /*muter*/) {}
  virtual void tavlo_didChangeAudioMuteState_forParticipant(
      const std::shared_ptr<KRMTavlo>& /*tavlo*/, bool /*isMuted*/,
      const std::shared_ptr<KRMTavloParticipant>& /*participant*/) {}
  virtual void tavlo_didChangeAudioFromRoute_toRoute(const std::shared_ptr<KRMTavlo>& /*tavlo*/, int32_t /*oldRoute*/,
                                                     int32_t /*newRoute*/) {}
  // The room became empty; the call leaves after a delay unless someone comes.
  virtual void tavlo_willExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>& /*tavlo*/, int32_t /*reason*/) {}
  virtual void tavlo_didExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>& /*tavlo*/, int32_t /*reason*/) {}
  virtual void tavloCanceledPendingAutoExit(const std::shared_ptr<KRMTavlo>& /*tavlo*/) {}
  virtual void tavlo_didChangeFromSubject_toSubject(const std::shared_ptr<KRMTavlo>& /*tavlo*/,
                                                    const std::optional<std::string>& /*oldSubject*/,
                                                    const std::optional<std::string>& /*newSubject*/) {}
  virtual void tavloUpdatedNotifications(const std::shared_ptr<KRMTavlo>& /*tavlo*/) {}
};

// The speaker index that stands for no position.
inline constexpr uint32_t kKRMTavloNoSpeakerIndex = 0xFFFFFFFF;

enum : int32_t {
  KRMTavloConnectionStateIdle = 0,
  KRMTavloConnectionStateEnteringRoom = 1,
  KRMTavloConnectionStateInRoom = 2,
  KRMTavloConnectionStateMediaConnecting = 3,
  KRMTavloConnectionStateMediaConnected = 4,
};

// The call's own result codes, beside the shared ones (3, 4, 11): why a room
// refused the entry, or why the room let the call go.
enum : int32_t {
  KRMTavloResultCodeBanned = 24,
  KRMTavloResultCodeRoomFull = 25,
  KRMTavloResultCodeBlockedByParticipant = 26,
  KRMTavloResultCodeBlockingParticipant = 27,
  KRMTavloResultCodeClientTooOld = 28,
  KRMTavloResultCodeRoomEntryFailed = 29,
  KRMTavloResultCodeUnexpectedRoomStatus = 30,
  KRMTavloResultCodeBannedForAbuse = 31,
  KRMTavloResultCodeRemovedFromCall = 33,
};

class KRMTavlo : public KRMObservable {
 public:
  ~KRMTavlo() override = default;

  virtual int32_t connectionState() const = 0;
  // The participant standing for the local user, and the camera in use.
  // Both are also asked on the frame thread (whether a frame is mirrored),
  // so they answer from state safe to read there.
  virtual std::shared_ptr<KRMTavloParticipant> selfParticipant() const = 0;
  virtual bool isUsingFrontCamera() const = 0;
  // The participant at that position of the loudest-speaker history (0 is
  // the current speaker); null beyond it and for kKRMTavloNoSpeakerIndex.
  virtual std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t speakerIndex) const = 0;

  // The requests replace the observer's earlier one; sizes are in points.
  virtual void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) = 0;
  virtual void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) = 0;
  virtual void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) = 0;
  virtual void stopIncomingVideoForParticipant_observer(
      const std::shared_ptr<KRMTavloParticipant>& participant,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) = 0;

 protected:
  KRMTavlo() = default;
};
