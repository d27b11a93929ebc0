// The people lists as pages: a title that counts the entries from two on,
// a back button, and the table; a circle row opens the circle's members,
// a person row the person's profile. The two one-query lists are made
// here: the account's blocked people (each row with an Unblock button;
// the list is asked again after every unblock) and the members of a
// circle. The participants page builds on the same page and table.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationItem.h"
#include "RellixApp/Source/People/KRAEntitiesTableViewController.h"
#include "RellixApp/Source/People/KRAQueriedEntitiesTableViewController.h"

class KRAEntitiesNavigationPageViewController : public KRFNavigationPageViewController,
                                                public KRAEntitiesTableViewControllerDelegate {
 public:
  // `userClient` is the account whose people the table lists (the profile
  // of a social-network person is read through it).
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> initWithTitle_tableViewController(
      const std::string& title, std::shared_ptr<KRAEntitiesTableViewController> table,
      const std::shared_ptr<KRMUserClient>& userClient);
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> blockedUsersPageWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // `userClient` is the account the circle belongs to.
  static std::shared_ptr<KRAEntitiesNavigationPageViewController> circleMembersPageWithCircle_userClient(
      const std::shared_ptr<KRMKVexoCircle>& circle, const std::shared_ptr<KRMUserClient>& userClient);

  const std::shared_ptr<KRAEntitiesTableViewController>& tableViewController() const { return tableViewController_; }
  // The one-query table, when the page shows one.
  std::shared_ptr<KRAQueriedEntitiesTableViewController> queriedTableViewController() const {
    return std::dynamic_pointer_cast<KRAQueriedEntitiesTableViewController>(tableViewController_);
  }
  uint32_t entitiesCount() const { return tableViewController_ ? tableViewController_->entitiesCount() : 0; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  const std::shared_ptr<KRAEntitiesNavigationItem>& entitiesNavigationItem() const { return navigationItem_; }
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void updateNavigationItem();
  void didSelectBack();

  void entityTable_didSelectEntity(KRAEntitiesTableViewController& table, const KRAPeopleEntity& entity) override;
  void entityTable_didUpdateDataWithItemCount(KRAEntitiesTableViewController& table, uint32_t count) override;

 protected:
  KRAEntitiesNavigationPageViewController() = default;
  // For a subclass's factory: keeps the table, hears it, holds it as a child.
  void setUpWithTitle_tableViewController(const std::string& title, std::shared_ptr<KRAEntitiesTableViewController> table);
  void setTitle(const std::string& title) { title_ = title; }
  void setUserClient(const std::shared_ptr<KRMUserClient>& userClient) { userClient_ = userClient; }
  // The account the listed people belong to.
  virtual std::shared_ptr<KRMUserClient> userClient() const { return userClient_; }

 private:
  std::string title_;
  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRAEntitiesNavigationItem> navigationItem_;
  std::shared_ptr<KRAEntitiesTableViewController> tableViewController_;
};
