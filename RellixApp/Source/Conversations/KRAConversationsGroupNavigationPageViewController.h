// What the archived and the invitations pages share: a bar with a back
// button and the group's title over the group table, inset 5 points at
// the sides; a tapped conversation opens its page on this page's stack.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsGroupTableViewController.h"

// The bar: the group's title and the back arrow, whose `didSelectBack`
// goes up the page's chain.
class KRAConversationsGroupNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAConversationsGroupNavigationItem> initWithTitle_forViewController(
      const std::string& title, const std::shared_ptr<KRFViewController>& page);

 protected:
  KRAConversationsGroupNavigationItem() = default;
};

class KRAConversationsGroupNavigationPageViewController : public KRFNavigationPageViewController,
                                                          public KRAConversationsGroupTableDelegate {
 public:
  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  const std::shared_ptr<KRAConversationsGroupTableViewController>& groupTableViewController() const {
    return tableViewController_;
  }
  std::shared_ptr<KRFTableView> tableView() const { return tableViewController_->tableView(); }

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  const std::shared_ptr<KRAConversationsGroupNavigationItem>& groupNavigationItem();
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void showConversation_animated(const std::shared_ptr<KRMConversation>& conversation, bool animated);

  void conversationsGroupTable_didSelectConversation(KRAConversationsGroupTableViewController&,
                                                     const std::shared_ptr<KRMConversation>& conversation) override;

 protected:
  KRAConversationsGroupNavigationPageViewController() = default;
  // Keeps the account and hosts the table as a child, as its delegate.
  void initWithUserClient_title_tableViewController(std::shared_ptr<KRMUserClient> userClient, std::string title,
                                                    std::shared_ptr<KRAConversationsGroupTableViewController> table);

 private:
  std::shared_ptr<KRMUserClient> userClient_;
  std::string title_;
  std::shared_ptr<KRAConversationsGroupNavigationItem> navigationItem_;
  std::shared_ptr<KRAConversationsGroupTableViewController> tableViewController_;
};
