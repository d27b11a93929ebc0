/*
 * Builds the pages that the conversation list pushes or presents, behind the
 * KRAConversationsListPages interface. The caller gets a shared object from the factory function
 * at the end and asks it for a page when one is to be opened; a null answer means that there is
 * nothing to open. The root is held weakly and is passed to the archived page together with a weak
 * reference to this same object, so that page can ask for further pages without keeping either
 * alive.
 */
#include "RellixApp/Source/Conversations/KRAConversationsListApplicationPages.h"

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"

namespace {

class ApplicationPages : public KRAConversationsListPages, public std::enable_shared_from_this<ApplicationPages> {
 public:
  explicit ApplicationPages(std::weak_ptr<KRMRoot> root) : root_(std::move(root)) {}
  std::shared_ptr<plat::ViewController> conversationPage(const std::shared_ptr<KRMConversation>& conversation,
                                                         const plat::URL& doneURL) override {
    return KRATileHostNavigationPageViewController::initWithConversation_doneURL(conversation, doneURL);
  }
  std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>& tavlo, const plat::URL& doneURL) override {
    // No call, no page: the list opens nothing for it.
    if (!tavlo) return nullptr;
    return KRATileHostNavigationPageViewController::initWithTavlo_doneURL(tavlo, doneURL);
  }
  std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>& client,
                                                    const KRMAppLaunchOptions::Entities&,
                                                    const plat::URL& doneURL) override {
    auto model = KRAComposeModelForUserClient(client);
    if (!model) return nullptr;
    auto page = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
            model, KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title), {}, false, doneURL);
    // The compose page comes wrapped in a navigation controller of its own, so a caller that wants
    // to set the compose page's delegate has to take it from rootViewController().
    return KRFNavigationController::initWithRootViewController(page);
  }
  std::shared_ptr<plat::ViewController> invitedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override {
    if (!client) return nullptr;
    return KRAInvitedConversationsNavigationPageViewController::initWithUserClient(client);
  }
  std::shared_ptr<plat::ViewController> archivedConversationsPage(const std::shared_ptr<KRMUserClient>& client) override {
    if (!client) return nullptr;
    auto page = KRAArchivedConversationsNavigationPageViewController::initWithUserClient(client);
    // weak_from_this() is empty unless a shared_ptr owns this object, which is why the factory
    // function uses make_shared.
    page->setModelRoot_pages(root_, weak_from_this());
    return page;
  }
  bool isPage_showingConversation(const std::shared_ptr<plat::ViewController>& page,
                                  const std::shared_ptr<KRMConversation>& conversation) const override {
    auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(page);
    // Conversations are compared by pointer, not by content. The check on conversation keeps a
    // null argument from matching a host whose own conversation() is null.
    return host && conversation && host->conversation() == conversation;
  }

 private:
  std::weak_ptr<KRMRoot> root_;
};

}  // namespace

std::shared_ptr<KRAConversationsListPages> KRAConversationsListApplicationPages(const std::weak_ptr<KRMRoot>& root) {
  return std::make_shared<ApplicationPages>(root);
}
