// The call screen's controller. It owns six children (self view, main
// speaker, strip, call controls, participant controls, notices) whose views
// the call view places; it watches the call, and each state change or event
// becomes something shown, a ring, join or leave sound, or a media request.
//
// Main queue only; the call tells its observers there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Framework/Source/Media/KRFVideoViewController.h"
#include "Platform/Application/Application.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloControlsViewController.h"
#include "RellixApp/Source/Calls/KRATavloNotificationViewController.h"
#include "RellixApp/Source/Calls/KRATavloParticipantControlsViewController.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripViewController.h"
#include "RellixApp/Source/Calls/KRATavloView.h"

class KRARootViewController;

// The two video tiles: the main speaker shows the blocked image while its
// speaker is blocked; the self view asks fewer frames of a one-core device.
std::shared_ptr<KRFVideoViewController> KRATavloIncomingVideoViewControllerWithTavlo(
    const std::shared_ptr<KRMTavlo>& tavlo);
std::shared_ptr<KRFVideoViewController> KRATavloOutgoingVideoViewControllerWithTavlo(
    const std::shared_ptr<KRMTavlo>& tavlo);

class KRATavloViewController : public KRFViewController,
                               public KRMTavloObserver,
                               public KRATavloParticipantsStateResponder {
 public:
  static std::shared_ptr<KRATavloViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);
  ~KRATavloViewController() override;

  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  int32_t connectionState() const { return connectionState_; }
  // Null while the view is not loaded.
  std::shared_ptr<KRATavloView> tavloView() const { return tavloView_; }
  const std::shared_ptr<KRFVideoViewController>& outgoingVideoViewController() const {
    return outgoingVideoViewController_;
  }
  const std::shared_ptr<KRFVideoViewController>& mainIncomingVideoViewController() const {
    return mainIncomingVideoViewController_;
  }
  const std::shared_ptr<KRATavloParticipantsStripViewController>& participantsController() const {
    return participantsController_;
  }
  const std::shared_ptr<KRATavloControlsViewController>& tavloControlsViewController() const {
    return tavloControlsViewController_;
  }
  const std::shared_ptr<KRATavloParticipantControlsViewController>& tavloParticipantControlsViewController() const {
    return tavloParticipantControlsViewController_;
  }
  const std::shared_ptr<KRATavloNotificationViewController>& notificationController() const {
    return notificationController_;
  }
  // Whether the page was asked to go (it goes once).
  bool isRemovingPage() const { return isRemovingPage_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didUnloadView() override;

  // KRMTavloObserver.
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>& tavlo, int32_t state) override;
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& tavlo,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool wasLocallyInvited) override;
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& tavlo,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                       const std::vector<KRMEntityRef>& entities) override;
  void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                        const std::vector<KRMEntityRef>& entities) override;
  void tavlo_willExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>& tavlo, int32_t reason) override;
  void tavlo_didExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>& tavlo, int32_t reason) override;
  void tavloCanceledPendingAutoExit(const std::shared_ptr<KRMTavlo>& tavlo) override;
  void observable_hadError(const std::shared_ptr<KRMObservable>& observable, int32_t publicResultCode) override;
  void observable_hadError_errorMessage(const std::shared_ptr<KRMObservable>& observable, int32_t publicResultCode,
                                        const std::string& errorMessage) override;

  // KRATavloParticipantsStateResponder.
  void changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void changeSelectedEntity(const KRATavloEntity& entity) override;

  void changeMainViewSpeaker(const std::shared_ptr<KRMTavloParticipant>& participant);
  void updateParticipantCount();
  void startRinging();
  void stopRinging();
  void updateViewsForConnectionState(int32_t state);
  void showErrorMessage(const std::string& text);
  void didEnterBackground();
  void willEnterForeground();

 protected:
  KRATavloViewController() = default;

 private:
  void setStatus(const std::optional<std::string>& text, bool spinner);
  // "Calling ..." while only invitees are in the call; none otherwise.
  std::optional<std::string> invitationStatusText() const;
  void setRoomState(int32_t state);
  void setConnected(bool connected);
  // Takes the page away, animated, the first time only.
  void removePage();
  void observeApplication();
  void stopObservingApplication();

  std::shared_ptr<KRATavloCall> tavlo_;
  int32_t connectionState_ = KRMTavloConnectionStateIdle;
  std::shared_ptr<KRFVideoViewController> outgoingVideoViewController_;
  std::shared_ptr<KRFVideoViewController> mainIncomingVideoViewController_;
  std::shared_ptr<KRATavloParticipantsStripViewController> participantsController_;
  std::shared_ptr<KRATavloControlsViewController> tavloControlsViewController_;
  std::shared_ptr<KRATavloParticipantControlsViewController> tavloParticipantControlsViewController_;
  std::shared_ptr<KRATavloNotificationViewController> notificationController_;
  std::weak_ptr<KRARootViewController> appRootViewController_;
  std::shared_ptr<KRATavloView> tavloView_;
  std::shared_ptr<plat::ApplicationObserver> applicationObserver_;
  // The state 0 and the empty-room exit that follows it both ask the page
  // to go; it goes once.
  bool isRemovingPage_ = false;
};
