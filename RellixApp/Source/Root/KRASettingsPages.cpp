#include "RellixApp/Source/Root/KRASettingsPages.h"

#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"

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
  return client ? KRAArchivedConversationsNavigationPageViewController::initWithUserClient(client) : nullptr;
}

std::shared_ptr<plat::ViewController> KRAShellSettingsPageOpener::makeAddUserClientPage(const std::shared_ptr<KRMRoot>& root,
                                                                                     AddUserClientCompletion completion) {
  auto pages = pages_.lock();
  if (!pages) return nullptr;
  return pages->addUserClientPage(root, std::string(), true,
                                  [completion](const std::shared_ptr<plat::ViewController>& page, int32_t code, bool) {
                                    if (completion) completion(page, code);
                                  });
}
