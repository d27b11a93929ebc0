// The bottom bar of the call screen while a tile of the strip is selected:
// the selected one's name, a pin that locks the main speaker on them, a
// microphone that mutes them for everyone and a block button that ignores
// their media and then offers to block the person. For an invitee, or a
// phone participant, the bar shows the name alone; mute and ignore act only
// on a participant of the call.
//
// Main queue only; the call's requests hop to its signaling thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"

class KRCAsyncRequest;
class KRMPerson;

class KRATavloParticipantControlsView : public KRFHorizontalLayout {
 public:
  static constexpr float kGap = 21;

  // `target` answers the buttons' actions.
  static std::shared_ptr<KRATavloParticipantControlsView> initWithTarget(const std::shared_ptr<plat::Responder>& target);
  void setIsParticipantAudioMuted(bool muted);
  bool showsParticipantAudioMuted() const { return showsParticipantAudioMuted_; }
  void setParticipantDisplayName(const std::optional<std::string>& name);
  void setAreControlsHidden(bool hidden);
  // Kept only: the pin and block buttons look the same either way.
  void setIsParticipantLockedSpeaker(bool locked) { isParticipantLockedSpeaker_ = locked; }
  bool isParticipantLockedSpeaker() const { return isParticipantLockedSpeaker_; }
  void setIsParticipantBlocked(bool blocked) { isParticipantBlocked_ = blocked; }
  bool isParticipantBlocked() const { return isParticipantBlocked_; }

  const std::shared_ptr<plat::Button>& blockButton() const { return blockButton_; }
  const std::shared_ptr<plat::Button>& audioMuteButton() const { return audioMuteButton_; }
  const std::shared_ptr<plat::Button>& lockButton() const { return lockButton_; }
  const std::shared_ptr<plat::Label>& displayNameLabel() const { return displayNameLabel_; }

 protected:
  KRATavloParticipantControlsView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Button> blockButton_, audioMuteButton_, lockButton_;
  std::shared_ptr<plat::Label> displayNameLabel_;
  bool showsParticipantAudioMuted_ = false;
  bool isParticipantLockedSpeaker_ = false;
  bool isParticipantBlocked_ = false;
};

class KRATavloParticipantControlsViewController : public KRFViewController, public KRMTavloObserver {
 public:
  static std::shared_ptr<KRATavloParticipantControlsViewController> initWithTavlo(
      std::shared_ptr<KRATavloCall> tavlo);

  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  const std::shared_ptr<KRMTavloParticipant>& lockedParticipant() const { return lockedParticipant_; }
  void setLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  const KRATavloEntity& selectedEntity() const { return selectedEntity_; }
  void setSelectedEntity(const KRATavloEntity& entity);
  std::shared_ptr<KRATavloParticipantsStateResponder> participantsStateResponder() const {
    return participantsStateResponder_.lock();
  }
  void setParticipantsStateResponder(const std::weak_ptr<KRATavloParticipantsStateResponder>& responder) {
    participantsStateResponder_ = responder;
  }
  // Null while the view is not loaded.
  std::shared_ptr<KRATavloParticipantControlsView> tavloParticipantControlsView() const { return controlsView_; }

  void loadView() override;
  void didUnloadView() override { controlsView_.reset(); }

  void didSelectLockSpeaker();
  void didSelectMuteParticipant();
  void didSelectBlockParticipant();

  void updateControlStates();
  std::optional<std::string> displayNameForSelectedEntity() const;
  void showIgnoreParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  void showBlockPerson(const std::shared_ptr<KRMPerson>& person);
  void showBlockError();

  // KRMTavloObserver.
  void tavlo_didReceiveMediaBlockFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& blocked,
                                          const std::shared_ptr<KRMTavloParticipant>& blocking) override;
  void tavlo_didReceiveRemoteMuteFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& mutee,
                                          const std::shared_ptr<KRMTavloParticipant>& muter) override;
  void tavlo_didChangeAudioMuteState_forParticipant(const std::shared_ptr<KRMTavlo>& tavlo, bool isMuted,
                                                    const std::shared_ptr<KRMTavloParticipant>& participant) override;

 protected:
  KRATavloParticipantControlsViewController() = default;

 private:
  void updateIfSelected(const std::shared_ptr<KRMTavloParticipant>& participant);

  std::shared_ptr<KRATavloCall> tavlo_;
  std::shared_ptr<KRMTavloParticipant> lockedParticipant_;
  KRATavloEntity selectedEntity_;
  std::weak_ptr<KRATavloParticipantsStateResponder> participantsStateResponder_;
  std::shared_ptr<KRATavloParticipantControlsView> controlsView_;
  // The block of a person on its way to the server.
  std::shared_ptr<KRCAsyncRequest> blockRequest_;
};
