// The page that adds people to a group conversation or a running call:
// the compose picker with the people already in (and, for a call, those
// already invited) left out of the offers, and an add button in
// the bar, enabled while someone is chosen. Adding sends the invitation to
// the end of the conversation's merge chain and closes the page without
// waiting; a failure shows later in the conversation. A chosen token
// opens the circle's members or the person's profile on the page's stack.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAComposeConversationViewController.h"

// What the page sends: the real one invites into the conversation.
class KRAInviteEntitiesSink {
 public:
  virtual ~KRAInviteEntitiesSink() = default;
  virtual void inviteEntities(const std::shared_ptr<KRMConversation>& conversation,
                              const std::vector<KRMEntityRef>& entities) = 0;
};

// What the page needs of a running call: who is in it, who is invited,
// inviting more, and its account (whose circles a chosen circle opens).
// The call page hands its call over in this form.
class KRAInviteEntitiesTavlo {
 public:
  virtual ~KRAInviteEntitiesTavlo() = default;
  virtual std::shared_ptr<KRMUserClient> userClient() const = 0;
  virtual std::vector<KRMEntityRef> participantPersons() const = 0;
  virtual std::vector<KRMEntityRef> invitedEntities() const = 0;
  // Completion's result code; nothing waits for it.
  virtual void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                              bool synchronousInvite, bool ringInvitees,
                                                                              std::function<void(int32_t)> handler) = 0;
};

class KRAInviteEntitiesNavigationPageViewController : public KRFNavigationPageViewController,
                                                      public KRAComposeConversationDelegate {
 public:
  static std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> initWithConversation_model_sink(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAComposeModel> model,
      std::shared_ptr<KRAInviteEntitiesSink> sink);

  // Invites into the call, with the picker searching through `model`.
  static std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> initWithTavlo_model(
      std::shared_ptr<KRAInviteEntitiesTavlo> tavlo, std::shared_ptr<KRAComposeModel> model);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  const std::shared_ptr<KRAInviteEntitiesTavlo>& tavlo() const { return tavlo_; }
  const std::vector<KRMEntityRef>& entities() const { return composeConversationViewController_->entities(); }
  const std::shared_ptr<KRAComposeConversationViewController>& composeConversationViewController() const {
    return composeConversationViewController_;
  }
  bool isAddButtonEnabled() const;
  // Follows the merge chain to its end and keeps that conversation.
  std::shared_ptr<KRMConversation> updateConversation();

  void loadContentView() override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectCancel();
  void didSelectAddInvitees();
  void composeConversation_didChangeEntities(KRAComposeConversationViewController&,
                                             const std::vector<KRMEntityRef>& entities) override;
  // A chosen circle opens its members, a chosen person the profile.
  void composeConversation_didSelectEntity(KRAComposeConversationViewController&, const KRMEntityRef& entity) override;

 protected:
  KRAInviteEntitiesNavigationPageViewController() = default;

 private:
  void setupViewController();

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAInviteEntitiesTavlo> tavlo_;
  std::shared_ptr<KRAInviteEntitiesSink> sink_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<plat::BarButtonItem> addButton_;
  std::shared_ptr<KRAComposeConversationViewController> composeConversationViewController_;
};
