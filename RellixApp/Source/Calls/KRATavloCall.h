// What the call page reads of a call and asks of it: its state, people,
// ring mode, mutes and camera, and the media and exit requests. The call
// model's call stands behind it (KRATavloCallForTavlos); the page's tests
// put a call of their own in its place.
//
// Main queue only, as the call model's public side; the requests hop to the
// call's signaling thread themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosValues.h"

class KRMConversation;
class KRMTavlos;
class KRMUserClient;

class KRATavloCall {
 public:
  virtual ~KRATavloCall() = default;

  // The call as the video tiles and the root see it; it also carries the
  // observers.
  virtual std::shared_ptr<KRMTavlo> tavlo() const = 0;
  virtual std::shared_ptr<KRMUserClient> userClient() const = 0;
  virtual std::shared_ptr<KRMConversation> conversation() const = 0;
  virtual int32_t connectionState() const = 0;
  virtual std::string displayName() const = 0;
  // The remote participants.
  virtual std::vector<std::shared_ptr<KRMTavloParticipant>> participants() const = 0;
  virtual std::vector<KRMEntityRef> invitedEntities() const = 0;
  virtual std::shared_ptr<KRMTavloParticipant> selfParticipant() const = 0;
  virtual int32_t ringMode() const = 0;
  virtual bool isTavloLite() const = 0;
  virtual bool isVideoEnabled() const = 0;
  virtual bool isOutgoingAudioMuted() const = 0;
  virtual bool isOutgoingVideoMuted() const = 0;
  virtual bool isUsingFrontCamera() const = 0;

  virtual void setIsUsingFrontCamera(bool front) = 0;
  virtual void enterAutoStartMediaConnection(bool autoStart) = 0;
  virtual void startMediaConnection() = 0;
  virtual void startOutgoingAudio() = 0;
  virtual void startOutgoingVideo() = 0;
  virtual void stopOutgoingVideo() = 0;
  virtual void muteOutgoingAudio(bool mute) = 0;
  virtual void muteOutgoingVideo(bool mute) = 0;
  virtual void exit() = 0;
  // Invites more people (the completion's result code; nothing waits for it).
  virtual void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                              bool synchronousInvite, bool ringInvitees,
                                                                              std::function<void(int32_t)> handler) = 0;
  // Asks the room to mute this participant's microphone for everyone, or to
  // block their media; what follows comes back as call events.
  virtual void remoteMuteParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) = 0;
  virtual void mediaBlockParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) = 0;
  // The call's own notices, oldest first.
  virtual std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const = 0;
  virtual void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message) = 0;

  // Observers of the call (kept weakly by the call).
  void addObserver(const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto call = tavlo()) call->addObserver(observer);
  }
  void removeObserver(const std::shared_ptr<KRMTavloObserver>& observer) {
    if (auto call = tavlo()) call->removeObserver(observer);
  }
};

// The call model's call; null for a null call.
std::shared_ptr<KRATavloCall> KRATavloCallForTavlos(const std::shared_ptr<KRMTavlos>& tavlos);
// The same for a call the screens hold as a KRMTavlo: null unless it is the
// call model's or answers for itself.
std::shared_ptr<KRATavloCall> KRATavloCallForTavlo(const std::shared_ptr<KRMTavlo>& tavlo);

// Whether the device has more than one core and a front camera, as the
// call page asks them.
bool KRATavloDeviceHasMultipleCores();
bool KRATavloDeviceHasFrontCamera();
