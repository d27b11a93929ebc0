// Plain stand-ins for the pages the root puts in front whose own screens
// are still to come: the conversation list (its title and the selected
// account). It is a titled navigation page that remembers what it was
// asked to show.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/Root/KRARootPages.h"

class KRAStandInPage : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<KRAStandInPage> pageWithTitle_text(const std::string& title, const std::string& text);
  void setText(const std::string& text);
  const std::string& text() const { return text_; }
  void loadContentView() override;

 protected:
  KRAStandInPage() = default;

 private:
  std::string text_;
  std::shared_ptr<plat::Label> label_;
};

class KRAConversationsStandInNavigationController : public KRAConversationsNavigation {
 public:
  static std::shared_ptr<KRAConversationsStandInNavigationController> controller();
  std::shared_ptr<KRMUserClient> selectedUserClient() const override { return selected_; }
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) override;
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL) override;
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated, const plat::URL& doneURL) override;
  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities, bool animated,
                                                        const plat::URL& doneURL) override;
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                               KRADismissCompletion completion) override;
  std::shared_ptr<KRAStandInPage> listPage() const { return list_; }

 protected:
  KRAConversationsStandInNavigationController() = default;

 private:
  std::shared_ptr<KRMUserClient> selected_;
  std::shared_ptr<KRAStandInPage> list_;
};

