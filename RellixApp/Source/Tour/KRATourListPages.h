// The pages the conversation list opens, in the tour: none, not even
// compose, which an empty list would open by itself over the switcher. The
// list's tests use it too, where the page's own behaviour is under test.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRAConversationsListPages.h"

class KRATourListPages : public KRAConversationsListPages {
 public:
  std::shared_ptr<plat::ViewController> conversationPage(const std::shared_ptr<KRMConversation>&,
                                                         const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>&, const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>&,
                                                    const KRMAppLaunchOptions::Entities&, const plat::URL&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> invitedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return nullptr;
  }
  std::shared_ptr<plat::ViewController> archivedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return nullptr;
  }
  bool isPage_showingConversation(const std::shared_ptr<plat::ViewController>&,
                                  const std::shared_ptr<KRMConversation>&) const override {
    return false;
  }
};
