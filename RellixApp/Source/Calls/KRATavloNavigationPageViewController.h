// The page of a running call: a framework navigation page with a dark bar of
// its own (back, switch to the chat, participants; the call's name, with the
// participant count below it once several are in) over the in-call screen.
// The conversation page makes it when it switches from a chat to its call.
// The participants page and the invitation page belong to other screens:
// the opener the conversation page hands over makes them.
//
// Main queue only; the call tells its observers there.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"

// Makes the pages the call page opens; null when there is none.
class KRATavloPageOpener {
 public:
  virtual ~KRATavloPageOpener() = default;
  // The participants list; the call page hears its "add participants" as
  // participantsDidSelectAddParticipants().
  virtual std::shared_ptr<plat::ViewController> participantsPageForTavlo(
      const std::shared_ptr<KRATavloCall>& tavlo, const std::weak_ptr<class KRATavloNavigationPageViewController>& delegate) = 0;
  virtual std::shared_ptr<plat::ViewController> inviteEntitiesPageForTavlo(const std::shared_ptr<KRATavloCall>& tavlo) = 0;
};

class KRATavloNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRATavloNavigationItem> initForViewController_withTavlo(
      const std::weak_ptr<KRFViewController>& viewController, std::shared_ptr<KRATavloCall> tavlo);
  bool isSwitchToChatEnabled() const { return isSwitchToChatEnabled_; }
  void setIsSwitchToChatEnabled(bool enabled);
  void updateNavigationTitle();
  void updateRightBarButtonItems();
  // Whether the title shows two rows (the name over the participant count).
  bool hasTwoRowTitle() const;

 protected:
  KRATavloNavigationItem() = default;

 private:
  std::shared_ptr<KRATavloCall> tavlo_;
  bool isSwitchToChatEnabled_ = false;
};

class KRATavloNavigationPageViewController : public KRFNavigationPageViewController, public KRMTavloObserver {
 public:
  static std::shared_ptr<KRATavloNavigationPageViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);
  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  const std::shared_ptr<KRATavloViewController>& tavloViewController() const { return tavloViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  std::shared_ptr<KRATavloNavigationItem> tavloNavigationItem();
  void setPageOpener(const std::weak_ptr<KRATavloPageOpener>& opener) { pageOpener_ = opener; }

  void loadView() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;

  void didSelectParticipants();
  void showTavloLiteAlert();
  void participantsDidSelectAddParticipants();

  void tavlo_didChangeFromSubject_toSubject(const std::shared_ptr<KRMTavlo>& tavlo,
                                            const std::optional<std::string>& oldSubject,
                                            const std::optional<std::string>& newSubject) override;
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& tavlo,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool wasLocallyInvited) override;
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& tavlo,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                       const std::vector<KRMEntityRef>& entities) override;
  void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                        const std::vector<KRMEntityRef>& entities) override;
  void tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>& tavlo) override;

 protected:
  KRATavloNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRATavloCall> tavlo_;
  std::shared_ptr<KRATavloViewController> tavloViewController_;
  std::shared_ptr<KRATavloNavigationItem> navigationItem_;
  std::weak_ptr<KRATavloPageOpener> pageOpener_;
};
