// The small value objects of a call: a participant (a room member whose
// person is known), an invitee with its expiry, an in-call notice, and an
// incoming call invite.
//
// A participant is made on the signaling thread and then read on the main
// queue and the frame thread too: its flags and SSRCs are atomics, written
// on the signaling thread (the video stream sets isReceivingVideo there).
// The other values never change after construction, except an invitee's
// expiry, which only the signaling thread touches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "Model/Source/Implementation/KRMTavloInvite.h"
#include "Platform/Foundation/Date.h"

class KRMConversation;
class KRMPerson;

class KRMTavlosParticipant : public KRMTavloParticipant {
 public:
  static std::shared_ptr<KRMTavlosParticipant> initWithParticipantJid_forPerson(const std::string& jid,
                                                                              const std::shared_ptr<KRMPerson>& person);

  const std::string& jid() const { return jid_; }
  std::shared_ptr<KRMPerson> person() const override { return person_; }

  // Received audio: an SSRC is known and the member has not muted.
  bool isReceivingAudio() const override { return audioSsrc_.load() != 0 && !isAudioMuted_.load(); }
  // A video stream is being received and the member has not muted its camera.
  bool isReceivingVideo() const override { return isReceivingVideo_.load() && !isVideoMuted_.load(); }
  void setIsReceivingVideo(bool value) { isReceivingVideo_ = value; }
  bool isBlocked() const override { return isBlocked_.load(); }
  void setIsBlocked(bool value) { isBlocked_ = value; }
  bool isAudioMuted() const { return isAudioMuted_.load(); }
  void setIsAudioMuted(bool value) { isAudioMuted_ = value; }
  bool isVideoMuted() const { return isVideoMuted_.load(); }
  void setIsVideoMuted(bool value) { isVideoMuted_ = value; }
  uint32_t audioSsrc() const { return audioSsrc_.load(); }
  void setAudioSsrc(uint32_t ssrc) { audioSsrc_ = ssrc; }
  uint32_t videoSsrc() const { return videoSsrc_.load(); }
  void setVideoSsrc(uint32_t ssrc) { videoSsrc_ = ssrc; }

  std::string description() const;
  std::string debugDescription() const;

 private:
  KRMTavlosParticipant(std::string jid, std::shared_ptr<KRMPerson> person)
      : jid_(std::move(jid)), person_(std::move(person)) {}

  const std::string jid_;
  const std::shared_ptr<KRMPerson> person_;
  std::atomic<bool> isReceivingVideo_{false};
  std::atomic<bool> isVideoMuted_{false};
  std::atomic<bool> isAudioMuted_{false};
  std::atomic<bool> isBlocked_{false};
  std::atomic<uint32_t> audioSsrc_{0};
  std::atomic<uint32_t> videoSsrc_{0};
};

// A person or circle invited to the call, until it joins, leaves or expires.
class KRMTavloInvitedEntity {
 public:
  static std::shared_ptr<KRMTavloInvitedEntity> initWithEntity_expirationTime(const KRMEntityRef& entity,
                                                                             plat::Date expirationTime) {
    return std::shared_ptr<KRMTavloInvitedEntity>(new KRMTavloInvitedEntity(entity, expirationTime));
  }
  const KRMEntityRef& entity() const { return entity_; }
  plat::Date expirationTime() const { return expirationTime_; }
  void setExpirationTime(plat::Date time) { expirationTime_ = time; }

 private:
  KRMTavloInvitedEntity(KRMEntityRef entity, plat::Date expirationTime)
      : entity_(std::move(entity)), expirationTime_(expirationTime) {}
  const KRMEntityRef entity_;
  plat::Date expirationTime_;
};

// Notice types as the call model keeps them.
enum : int32_t {
  KRMTavloNotificationTypeInformation = 0,
  KRMTavloNotificationTypeStays = 1,
  KRMTavloNotificationTypeInterrupts = 2,
};

class KRMTavloNotificationMessage {
 public:
  static std::shared_ptr<KRMTavloNotificationMessage> initWithMessage_messageId_messageType(const std::string& message,
                                                                                          const std::string& messageId,
                                                                                          int32_t messageType) {
    return std::shared_ptr<KRMTavloNotificationMessage>(new KRMTavloNotificationMessage(message, messageId, messageType));
  }
  const std::string& message() const { return message_; }
  const std::string& messageId() const { return messageId_; }
  int32_t messageType() const { return messageType_; }

 private:
  KRMTavloNotificationMessage(std::string message, std::string messageId, int32_t messageType)
      : message_(std::move(message)), messageId_(std::move(messageId)), messageType_(messageType) {}
  const std::string message_;
  const std::string messageId_;
  const int32_t messageType_;
};

