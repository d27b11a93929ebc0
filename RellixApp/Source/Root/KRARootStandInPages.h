// A plain stand-in for the conversation list the root puts in front: its
// title and the selected account on a stand-in page.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RellixApp/Source/Pages/KRARootPages.h"
#include "RellixApp/Source/Pages/KRAStandInPage.h"

// Instances come from controller(): the constructor is protected, and only that method sets the
// list page the account setter needs.
class KRAConversationsStandInNavigationController : public KRAConversationsNavigation {
 public:
  static std::shared_ptr<KRAConversationsStandInNavigationController> controller();
  std::shared_ptr<KRMUserClient> selectedUserClient() const override { return selected_; }
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) override;
  // The conversation and the done URL are ignored; the animation flag alone is used, for the pop.
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL) override;
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated, const plat::URL& doneURL) override;
  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities, bool animated,
                                                        const plat::URL& doneURL) override;
  // Reports success even if the named conversation was not in front, as nothing here tracks what
  // is shown.
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                               KRADismissCompletion completion) override;
  std::shared_ptr<KRAStandInPage> listPage() const { return list_; }

 protected:
  KRAConversationsStandInNavigationController() = default;

 private:
  // Null while no account is selected; the list page text is then empty.
  std::shared_ptr<KRMUserClient> selected_;
  // Also the front page of the stack; kept here so that a new selection can change its text.
  std::shared_ptr<KRAStandInPage> list_;
};

