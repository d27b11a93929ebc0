/*
 * Turns scroll events into the tracking and pull-to-refresh flags. Starting a drag drops tracking,
 * and both flags are settled again once the table rests.
 */
#include "RellixApp/Source/Conversations/KRAConversationsScrollingTableViewController.h"

#include "Framework/Source/Tables/KRFTableView.h"

void KRAConversationsScrollingTableViewController::tableView_didCancelRefreshTop(KRFTableView&, bool) {
  updateActivityIndicators();
}

void KRAConversationsScrollingTableViewController::scrollViewDidScroll(plat::ScrollView& scrollView) {
  KRFTableViewController::scrollViewDidScroll(scrollView);
  updateActivityIndicators();
}

void KRAConversationsScrollingTableViewController::scrollViewWillBeginDragging(plat::ScrollView& scrollView) {
  KRFTableViewController::scrollViewWillBeginDragging(scrollView);
  isTrackingLatestConversation_ = false;
}

void KRAConversationsScrollingTableViewController::scrollViewDidEndDragging_willDecelerate(
    plat::ScrollView& scrollView, bool decelerate) {
  KRFTableViewController::scrollViewDidEndDragging_willDecelerate(scrollView, decelerate);
  // While the table still glides, settling is left to scrollViewDidEndDecelerating; without a
  // glide it is called directly below.
  if (decelerate) return;
  scrollViewDidEndDecelerating(scrollView);
}

void KRAConversationsScrollingTableViewController::scrollViewDidEndDecelerating(plat::ScrollView&) {
  auto table = loadedTableView();
  if (!table) return;
  // Set before the two subclass hooks, so both see the flag for the new resting position.
  isPullToRefreshEnabled_ = table->hasScrolledToTop();
  updateLatestConversationTrackingFlag();
  didStopScrolling();
  updateActivityIndicators();
}
