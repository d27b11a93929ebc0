// What the conversation list's table and a group page's table share about
// scrolling: following the newest conversations while the user is at the
// top with them loaded, pull to refresh only from the top, and the
// activity indicators refreshed as the table moves. The subclass says
// when the newest conversations are tracked and draws the indicators.
//
// Main queue only.
#pragma once

#include "Framework/Source/Tables/KRFTableViewController.h"

class KRAConversationsScrollingTableViewController : public KRFTableViewController {
 public:
  bool isTrackingLatestConversation() const { return isTrackingLatestConversation_; }
  bool isPullToRefreshEnabled() const { return isPullToRefreshEnabled_; }

  bool answersDidRequestRefresh() const override { return true; }
  void tableView_didCancelRefreshTop(KRFTableView&, bool top) override;
  void scrollViewDidScroll(plat::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(plat::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(plat::ScrollView& scrollView, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ScrollView& scrollView) override;

  virtual void updateLatestConversationTrackingFlag() = 0;
  virtual void updateActivityIndicators() = 0;

 protected:
  KRAConversationsScrollingTableViewController() = default;
  // Once scrolling stopped, after the tracking flag and before the
  // indicators.
  virtual void didStopScrolling() {}

  bool isTrackingLatestConversation_ = false;
  bool isPullToRefreshEnabled_ = false;
};
