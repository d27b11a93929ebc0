// The tour's call: a call held still in one state, with the tour's people
// in it or invited, for the call page's screens.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMTavlo.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"

class KRMPerson;

// One object plays both roles, the model's call and the call the page works with, so what a scene
// sets is what either side reads. The setters only store their value and tell no observer. A scene
// therefore fills the call before it builds the page.
class KRATourTavlo : public KRMTavlo, public KRATavloCall {
 public:
  // The constructor is private, which std::make_shared could not reach. Going through make() also
  // ensures a shared owner, which tavlo() needs for shared_from_this().
  static std::shared_ptr<KRATourTavlo> make() { return std::shared_ptr<KRATourTavlo>(new KRATourTavlo()); }
  void addParticipant(const std::shared_ptr<KRMPerson>& person);
  // Adds to the invited list only; an entity that is also a participant would stand in both lists.
  void invite(const KRMEntityRef& entity) { invited_.push_back(entity); }
  void setAudioMuted(bool muted) { audioMuted_ = muted; }
  void setConnectionState(int32_t state) { state_ = state; }
  void setDisplayName(std::string name) { name_ = std::move(name); }
  // The account's own person, whose picture the self view shows.
  void setSelfPerson(const std::shared_ptr<KRMPerson>& person);

  int32_t connectionState() const override { return state_; }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override { return self_; }
  bool isUsingFrontCamera() const override { return true; }
  std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t index) const override;
  // The observers of the video methods are neither stored nor called, so no frame arrives. That
  // fits participants who report that they send no video.
  void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>&, uint32_t, uint32_t, uint32_t,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>&,
                                                const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}

  std::shared_ptr<KRMTavlo> tavlo() const override;
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::shared_ptr<KRMConversation> conversation() const override { return nullptr; }
  std::string displayName() const override { return name_; }
  // Returns a copy of the list, so one taken earlier does not see participants added later.
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants() const override { return participants_; }
  std::vector<KRMEntityRef> invitedEntities() const override { return invited_; }
  int32_t ringMode() const override { return 0; }
  bool isTavloLite() const override { return false; }
  bool isVideoEnabled() const override { return false; }
  bool isOutgoingAudioMuted() const override { return audioMuted_; }
  bool isOutgoingVideoMuted() const override { return false; }
  // The tour only draws: the requests go nowhere.
  void setIsUsingFrontCamera(bool) override {}
  void enterAutoStartMediaConnection(bool) override {}
  void startMediaConnection() override {}
  void startOutgoingAudio() override {}
  void startOutgoingVideo() override {}
  void stopOutgoingVideo() override {}
  // A mute request from the page leaves audioMuted_ as it is; setAudioMuted() is what changes it.
  void muteOutgoingAudio(bool) override {}
  void muteOutgoingVideo(bool) override {}
  void exit() override {}
  // The tour's call only shows who is in it: an invitation changes nothing.
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>&, bool, bool,
                                                                      std::function<void(int32_t)> handler) override {
    // Answers with 0 before the call returns and leaves invited_ untouched. An empty handler is
    // skipped.
    if (handler) handler(0);
  }
  void remoteMuteParticipant(const std::shared_ptr<KRMTavloParticipant>&) override {}
  void mediaBlockParticipant(const std::shared_ptr<KRMTavloParticipant>&) override {}
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const override { return notices_; }
  // The notice stays in the list, so a page that asks again still finds it.
  void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>&) override {}
  // A notice of the call's own list, shown from the start.
  void addNotice(const std::shared_ptr<KRMTavloNotificationMessage>& notice) { notices_.push_back(notice); }

 private:
  KRATourTavlo();
  // A new call counts as connected from the start, since startMediaConnection() does nothing that
  // could bring it there.
  int32_t state_ = KRMTavloConnectionStateMediaConnected;
  std::string name_ = "Alex";
  // Set by the constructor to a participant without a person, so it is not null even before
  // setSelfPerson().
  std::shared_ptr<KRMTavloParticipant> self_;
  // In the order of addParticipant(), and a speaker index is a position in this list.
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants_;
  std::vector<KRMEntityRef> invited_;
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notices_;
  bool audioMuted_ = false;
};
