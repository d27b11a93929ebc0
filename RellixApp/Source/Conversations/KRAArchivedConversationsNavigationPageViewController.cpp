/*
 * Builds the archived conversations page with its table, and carries a row's call button through
 * to a pushed Tavlo page. A tap cancels any earlier request, asks the user client for a Tavlo, and
 * on success goes to showTavlo_animated, which first asks about other Tavlos and then pushes the
 * page. Both steps finish in callbacks that hold the page weakly, so it may be destroyed in
 * between. The page tracks one request at a time in activeCreationRequest_. setModelRoot_pages has
 * to be called before a tap, or no Tavlo page can be shown.
 */
#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAJoinTavloFlow.h"

std::shared_ptr<KRAArchivedConversationsTableViewController>
KRAArchivedConversationsTableViewController::initWithUserClient_usingBackgroundImage(
    std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<plat::Image> image) {
  std::shared_ptr<KRAArchivedConversationsTableViewController> c(new KRAArchivedConversationsTableViewController());
  // The base name is spelled out because this class has a static function of the same name.
  // Unqualified, the call would find that one and recurse without end.
  c->KRAConversationsGroupTableViewController::initWithUserClient_usingBackgroundImage(std::move(userClient),
                                                                                      std::move(image));
  return c;
}

std::shared_ptr<KRFTableDataSource>
KRAArchivedConversationsTableViewController::createTableDataSourceWithMaximumResults_rowSelectionHandler(
    uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler) {
  // The data source gets the table only as a weak delegate, so it does not keep the table alive.
  return KRAArchivedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      userClient(), std::weak_ptr<KRFTableDataSourceDelegate>(self<KRAConversationsGroupTableViewController>()),
      maximumResults, std::move(handler));
}

std::shared_ptr<KRAArchivedConversationsNavigationPageViewController>
KRAArchivedConversationsNavigationPageViewController::initWithUserClient(const std::shared_ptr<KRMUserClient>& userClient) {
  return initWithUserClient_tableViewController(
      userClient, KRAArchivedConversationsTableViewController::initWithUserClient_usingBackgroundImage(
                      userClient, KRAImages::imageForId(134)));
}

std::shared_ptr<KRAArchivedConversationsNavigationPageViewController>
KRAArchivedConversationsNavigationPageViewController::initWithUserClient_tableViewController(
    const std::shared_ptr<KRMUserClient>& userClient,
    std::shared_ptr<KRAConversationsGroupTableViewController> tableViewController) {
  std::shared_ptr<KRAArchivedConversationsNavigationPageViewController> page(
      new KRAArchivedConversationsNavigationPageViewController());
  page->initWithUserClient_title_tableViewController(
      userClient, KRAStrings::stringForId(KRAStringId::conversations_archived_list_item_title),
      std::move(tableViewController));
  return page;
}

KRAArchivedConversationsNavigationPageViewController::~KRAArchivedConversationsNavigationPageViewController() {
  // Cancels a request still under way, so that it does not outlast the page that asked for it.
  clearCreationRequest();
}

void KRAArchivedConversationsNavigationPageViewController::setModelRoot_pages(
    const std::weak_ptr<KRMRoot>& root, const std::weak_ptr<KRAConversationsListPages>& pages) {
  modelRoot_ = root;
  pages_ = pages;
}

void KRAArchivedConversationsNavigationPageViewController::clearCreationRequest() {
  // Does nothing when no request is held, so it can be called at any time and repeatedly.
  if (activeCreationRequest_) activeCreationRequest_->cancel();
  activeCreationRequest_ = nullptr;
}

void KRAArchivedConversationsNavigationPageViewController::showTavlo_animated(const std::shared_ptr<KRMTavlo>& tavlo,
                                                                              bool animated) {
  std::weak_ptr<KRAArchivedConversationsNavigationPageViewController> weak =
      weakSelf<KRAArchivedConversationsNavigationPageViewController>();
  // The closure may run later, once the user has answered, so it holds the page weakly but the
  // Tavlo strongly.
  KRAShowTavloAskingToEndOtherTavlos(*this, modelRoot_.lock(), tavlo, [weak, tavlo, animated] {
    auto me = weak.lock();
    // Each link may be missing by now: the page destroyed, the pages object gone or never set, or
    // the page no longer in a navigation controller. Any null ends the step quietly.
    auto pages = me ? me->pages_.lock() : nullptr;
    auto nav = me ? me->navigationController() : nullptr;
    if (!pages || !nav) return;
    if (auto page = pages->tavloPage(tavlo, plat::URL())) nav->pushViewController_animated(page, animated);
  });
}

void KRAArchivedConversationsNavigationPageViewController::conversationsGroupTable_didSelectJoinTavloForConversation(
    KRAConversationsGroupTableViewController&, const std::shared_ptr<KRMConversation>& conversation) {
  // Done before the checks below, so even a tap that leads nowhere drops the earlier request.
  clearCreationRequest();
  // Gives null for a missing conversation and also for a client that is not a KRMUserClient.
  auto client = conversation ? std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient()) : nullptr;
  if (!client) return;
  const bool active = conversation->hasActiveTavlo();
  std::weak_ptr<KRAArchivedConversationsNavigationPageViewController> weak =
      weakSelf<KRAArchivedConversationsNavigationPageViewController>();
  // With an active Tavlo the call passes ring mode 0 and video false; without one it passes 2 and
  // true.
  activeCreationRequest_ = client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(
      conversation, active ? 0 : 2, !active, [weak](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
        auto me = weak.lock();
        if (!me) return;
        // Dropped before the result is used, so a later clearCreationRequest() does not cancel a
        // request that has already finished.
        me->activeCreationRequest_ = nullptr;
        if (code == 0 && tavlo && tavlo->asTavlo()) me->showTavlo_animated(tavlo->asTavlo(), true);
      });
}
