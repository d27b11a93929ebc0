/*
 * Builds the pages the settings open, each from an account, an address or a completion the
 * settings hand in. Most makers return the page at once, or null when the account or the page
 * factory is missing; the circle notifications page has to load first and comes through a handler
 * instead. The factory is held weakly, so it is locked anew on each use.
 */
#include "RellixApp/Source/Root/KRASettingsPages.h"

#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbNavigationPageViewController.h"

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeDoNotDisturbPage(
    const std::shared_ptr<KRMUserClient>& client) {
  return client ? KRADoNotDisturbNavigationPageViewController::initWithUserClient(client) : nullptr;
}

void KRAShellSettingsPageOpener::makeCircleNotificationsPage_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                                               PageHandler handler) {
  // The load answers once, a refusal with its code and no page.
  KRACustomizeCircleNotificationsNavigationPageViewController::loadForUserClient_completionHandler(
      client, [handler](int32_t code, const std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController>& page) {
        // A failed load is passed on unchanged, so the handler has to look at the code before it
        // uses the page. A null handler is tolerated.
        if (handler) handler(code, page);
      });
}

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeFeedbackPage(const std::string& emailAddress) {
  auto pages = pages_.lock();
  // From the settings the report goes without a screenshot.
  return pages ? pages->feedbackPage(emailAddress, nullptr) : nullptr;
}

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeInvitedConversationsPage(
    const std::shared_ptr<KRMUserClient>& client) {
  return client ? KRAInvitedConversationsNavigationPageViewController::initWithUserClient(client) : nullptr;
}

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeArchivedConversationsPage(
    const std::shared_ptr<KRMUserClient>& client) {
  if (!client) return nullptr;
  // The page needs the root and the list pages to open a joined call, so both are set before it is
  // handed out. It does not keep the list pages alive; this opener does, and has to outlive the
  // page for them to work.
  auto page = KRAArchivedConversationsNavigationPageViewController::initWithUserClient(client);
  page->setModelRoot_pages(root_, listPages_);
  return page;
}

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeAddUserClientPage(const std::shared_ptr<KRMRoot>& root,
                                                                                     AddUserClientCompletion completion) {
  auto pages = pages_.lock();
  if (!pages) return nullptr;
  return pages->addUserClientPage(root, std::string(), true,
                                  [completion](const std::shared_ptr<plat::ViewController>& page, int32_t code, bool) {
                                    // The settings completion takes the page and the code only, so
                                    // the flag that says whether an account was added is dropped
                                    // here.
                                    if (completion) completion(page, code);
                                  });
}
