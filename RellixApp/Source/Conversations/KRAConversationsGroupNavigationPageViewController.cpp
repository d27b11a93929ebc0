/*
 * Wires a group table into a page with its own navigation bar. The initialiser stores the title
 * and table and makes the page the table's delegate; the bar item is built on first request, and
 * the content view hosts the table. The back button sends a selector that performAction_withObject
 * turns into removing the page. A tapped row comes back through the delegate call and pushes the
 * conversation's page.
 */
#include "RellixApp/Source/Conversations/KRAConversationsGroupNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"

std::shared_ptr<KRAConversationsGroupNavigationItem> KRAConversationsGroupNavigationItem::initWithTitle_forViewController(
    const std::string& title, const std::shared_ptr<KRFViewController>& page) {
  std::shared_ptr<KRAConversationsGroupNavigationItem> item(new KRAConversationsGroupNavigationItem());
  item->configure(title, page);
  // The string must match the one performAction_withObject compares against, or the back button
  // would not reach didSelectBack().
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(10), KRAImages::imageForIconId(11), "didSelectBack");
  return item;
}

void KRAConversationsGroupNavigationPageViewController::initWithUserClient_title_tableViewController(
    std::shared_ptr<KRMUserClient> userClient, std::string title,
    std::shared_ptr<KRAConversationsGroupTableViewController> table) {
  userClient_ = std::move(userClient);
  title_ = std::move(title);
  tableViewController_ = std::move(table);
  // Needs the page to be fully constructed and shared, which is why this is not done in the
  // constructor.
  tableViewController_->setDelegate(
      self<KRAConversationsGroupNavigationPageViewController>());
  addChildViewController(tableViewController_);
}

const std::shared_ptr<KRAConversationsGroupNavigationItem>&
KRAConversationsGroupNavigationPageViewController::groupNavigationItem() {
  // Built once from title_ and then kept, so the initialiser must have stored the title before the
  // first request.
  if (!navigationItem_)
    navigationItem_ = KRAConversationsGroupNavigationItem::initWithTitle_forViewController(
        title_, self<KRFViewController>());
  return navigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRAConversationsGroupNavigationPageViewController::navigationItem() {
  return groupNavigationItem()->item();
}

void KRAConversationsGroupNavigationPageViewController::loadContentView() {
  auto content =
      KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(tableViewController_, {0, 5, 0, 5});
  // The same colour goes on the host and the table, so the 5 point strips at the sides do not
  // stand out.
  const plat::Color background = KRAColorForRole(KRAColorRole::kraConversationBackground);
  content->setBackgroundColor(background);
  tableViewController_->view()->setBackgroundColor(background);
  setContentView(content);
}

bool KRAConversationsGroupNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                 const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  // Selectors not handled here go on to the base page.
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAConversationsGroupNavigationPageViewController::didSelectBack() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAConversationsGroupNavigationPageViewController::showConversation_animated(
    const std::shared_ptr<KRMConversation>& conversation, bool animated) {
  auto nav = navigationController();
  // Without a navigation stack there is nowhere to push, and a null conversation has no page; both
  // are ignored.
  if (!nav || !conversation) return;
  nav->pushViewController_animated(KRATileHostNavigationPageViewController::initWithConversation_doneURL(conversation, {}),
                                   animated);
}

void KRAConversationsGroupNavigationPageViewController::conversationsGroupTable_didSelectConversation(
    KRAConversationsGroupTableViewController&, const std::shared_ptr<KRMConversation>& conversation) {
  showConversation_animated(conversation, true);
}
