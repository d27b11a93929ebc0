// The invitations page: the invitations the user has not answered, from
// known people and from others in two titled sections, newest first. A
// tap opens the conversation, where the strip at its foot accepts or
// declines; a swipe declines at once. Answered invitations leave the
// page when the model moves them out of their groups.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Conversations/KRAConversationsGroupNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableDataSource.h"

class KRAInvitedConversationsTableViewController : public KRAConversationsGroupTableViewController {
 public:
  static std::shared_ptr<KRAInvitedConversationsTableViewController> initWithUserClient_usingBackgroundImage(
      std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<plat::Image> image);
  std::shared_ptr<KRFTableDataSource> createTableDataSourceWithMaximumResults_rowSelectionHandler(
      uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler) override;

 protected:
  KRAInvitedConversationsTableViewController() = default;
};

class KRAInvitedConversationsNavigationPageViewController : public KRAConversationsGroupNavigationPageViewController {
 public:
  static std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> initWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // With another body: the tour draws the page over rows of its own.
  static std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> initWithUserClient_tableViewController(
      const std::shared_ptr<KRMUserClient>& userClient,
      std::shared_ptr<KRAConversationsGroupTableViewController> tableViewController);

  void conversationsGroupTable_didSelectJoinTavloForConversation(
      KRAConversationsGroupTableViewController&, const std::shared_ptr<KRMConversation>& conversation) override;

 protected:
  KRAInvitedConversationsNavigationPageViewController() = default;
};
