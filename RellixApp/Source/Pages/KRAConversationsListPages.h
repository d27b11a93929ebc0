// The pages the conversation list and the pages it opens make through a
// factory instead of naming each other: the conversation and call pages,
// compose, the invitations and the archived conversations.
//
// Main queue only.
#pragma once

#include <memory>

#include "Common/Source/KRMAppLaunchOptions.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/UI/ViewController.h"

// The pages the list opens whose screens live elsewhere.
class KRAConversationsListPages {
 public:
  virtual ~KRAConversationsListPages() = default;
  virtual std::shared_ptr<plat::ViewController> conversationPage(const std::shared_ptr<KRMConversation>& conversation,
                                                                 const plat::URL& doneURL) = 0;
  virtual std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>& tavlo,
                                                          const plat::URL& doneURL) = 0;
  virtual std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>& client,
                                                            const KRMAppLaunchOptions::Entities& entities,
                                                            const plat::URL& doneURL) = 0;
  virtual std::shared_ptr<plat::ViewController> invitedConversationsPage(const std::shared_ptr<KRMUserClient>& client) = 0;
  virtual std::shared_ptr<plat::ViewController> archivedConversationsPage(const std::shared_ptr<KRMUserClient>& client) = 0;
  // Whether `page` is a conversation page showing this very conversation.
  virtual bool isPage_showingConversation(const std::shared_ptr<plat::ViewController>& page,
                                          const std::shared_ptr<KRMConversation>& conversation) const = 0;
};
