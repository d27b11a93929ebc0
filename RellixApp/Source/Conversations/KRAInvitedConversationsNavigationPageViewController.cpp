/*
 * Builds the invitations page by plugging its own parts into the general conversations-group page
 * and table. The page's initializer creates a table controller bound to the same client, and the
 * table in turn overrides the factory for its data source, so the rows come from the two
 * invitation groups. Any other group table controller can be passed as the body through the second
 * initializer.
 */
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

std::shared_ptr<KRAInvitedConversationsTableViewController>
KRAInvitedConversationsTableViewController::initWithUserClient_usingBackgroundImage(
    std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<plat::Image> image) {
  // The constructor is protected, so std::make_shared could not reach it; a plain new inside the
  // static member can.
  std::shared_ptr<KRAInvitedConversationsTableViewController> c(new KRAInvitedConversationsTableViewController());
  // The base has an initializer of the same name, which this one hides. The qualified call runs
  // the base's set-up on the object just created.
  c->KRAConversationsGroupTableViewController::initWithUserClient_usingBackgroundImage(std::move(userClient),
                                                                                      std::move(image));
  return c;
}

// The source gets the controller as a weak delegate, so a controller that owns its source does not
// form a cycle with it.
std::shared_ptr<KRFTableDataSource>
KRAInvitedConversationsTableViewController::createTableDataSourceWithMaximumResults_rowSelectionHandler(
    uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler) {
  return KRAInvitedConversationsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      userClient(), std::weak_ptr<KRFTableDataSourceDelegate>(self<KRAConversationsGroupTableViewController>()),
      maximumResults, std::move(handler));
}

std::shared_ptr<KRAInvitedConversationsNavigationPageViewController>
KRAInvitedConversationsNavigationPageViewController::initWithUserClient(const std::shared_ptr<KRMUserClient>& userClient) {
  // The client goes to both the table and the page, so both work on the same account.
  return initWithUserClient_tableViewController(
      userClient, KRAInvitedConversationsTableViewController::initWithUserClient_usingBackgroundImage(
                      userClient, KRAImages::imageForId(136)));
}

std::shared_ptr<KRAInvitedConversationsNavigationPageViewController>
KRAInvitedConversationsNavigationPageViewController::initWithUserClient_tableViewController(
    const std::shared_ptr<KRMUserClient>& userClient,
    std::shared_ptr<KRAConversationsGroupTableViewController> tableViewController) {
  std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> page(
      new KRAInvitedConversationsNavigationPageViewController());
  // The title is fixed here for either body; a caller supplying its own table controller cannot
  // change it through this initializer.
  page->initWithUserClient_title_tableViewController(
      userClient, KRAStrings::stringForId(KRAStringId::conversations_invitations_navigation_item_title),
      std::move(tableViewController));
  return page;
}

void KRAInvitedConversationsNavigationPageViewController::conversationsGroupTable_didSelectJoinTavloForConversation(
    KRAConversationsGroupTableViewController&, const std::shared_ptr<KRMConversation>& conversation) {
  // An invitation's call is joined from its conversation, once accepted.
  showConversation_animated(conversation, true);
}
