// The archived conversations page, opened from the list's archived row: a
// back button, the row's title and the archived group's table, where a
// swipe (on the desktop a drag, a right-click or Delete) unarchives. A tap
// opens the conversation; a row's call button joins or starts its call,
// one request at a time.
//
// Main queue only.
#pragma once

#include <memory>

#include "Common/Source/KRCAsyncRequest.h"
#include "RellixApp/Source/Conversations/KRAConversationsGroupNavigationPageViewController.h"

class KRAConversationsListPages;
class KRMRoot;

class KRAArchivedConversationsTableViewController : public KRAConversationsGroupTableViewController {
 public:
  static std::shared_ptr<KRAArchivedConversationsTableViewController> initWithUserClient_usingBackgroundImage(
      std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<plat::Image> image);
  std::shared_ptr<KRFTableDataSource> createTableDataSourceWithMaximumResults_rowSelectionHandler(
      uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler) override;

 protected:
  KRAArchivedConversationsTableViewController() = default;
};

class KRAArchivedConversationsNavigationPageViewController : public KRAConversationsGroupNavigationPageViewController {
 public:
  static std::shared_ptr<KRAArchivedConversationsNavigationPageViewController> initWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // With another body: the tour draws the page over rows of its own.
  static std::shared_ptr<KRAArchivedConversationsNavigationPageViewController> initWithUserClient_tableViewController(
      const std::shared_ptr<KRMUserClient>& userClient,
      std::shared_ptr<KRAConversationsGroupTableViewController> tableViewController);
  ~KRAArchivedConversationsNavigationPageViewController() override;

  // The root whose other calls a join asks about, and the pages that show
  // a call (the list's).
  void setModelRoot_pages(const std::weak_ptr<KRMRoot>& root, const std::weak_ptr<KRAConversationsListPages>& pages);
  // The pages a joined call opens through (none: a call is joined but its
  // page never shown).
  std::shared_ptr<KRAConversationsListPages> pages() const { return pages_.lock(); }
  const std::shared_ptr<KRCAsyncRequest>& activeCreationRequest() const { return activeCreationRequest_; }

  void showTavlo_animated(const std::shared_ptr<KRMTavlo>& tavlo, bool animated);
  void clearCreationRequest();
  void conversationsGroupTable_didSelectJoinTavloForConversation(
      KRAConversationsGroupTableViewController&, const std::shared_ptr<KRMConversation>& conversation) override;

 protected:
  KRAArchivedConversationsNavigationPageViewController() = default;

 private:
  std::weak_ptr<KRMRoot> modelRoot_;
  std::weak_ptr<KRAConversationsListPages> pages_;
  std::shared_ptr<KRCAsyncRequest> activeCreationRequest_;
};
