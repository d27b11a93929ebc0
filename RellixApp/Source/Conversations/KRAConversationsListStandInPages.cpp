/*
 * Implements the list's page factory with real pages for conversations and compose, and with plain
 * titled pages for a call, the invitations and the archive. The class has no state, and the
 * methods behind the titled pages ignore their arguments, so a null call or client gets the same
 * page as any other. Compose answers null when no model comes for the client.
 */
#include "RellixApp/Source/Conversations/KRAConversationsListStandInPages.h"

#include "Framework/Source/KRFNavigationController.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"

#include "Framework/Source/KRAStrings.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRARootStandInPages.h"

namespace {

class StandInPages : public KRAConversationsListPages {
 public:
  std::shared_ptr<plat::ViewController> conversationPage(const std::shared_ptr<KRMConversation>& conversation,
                                                         const plat::URL& doneURL) override {
    return KRATileHostNavigationPageViewController::initWithConversation_doneURL(conversation, doneURL);
  }
  std::shared_ptr<plat::ViewController> tavloPage(const std::shared_ptr<KRMTavlo>&, const plat::URL&) override {
    return KRAStandInPage::pageWithTitle_text("Video call", "");
  }
  std::shared_ptr<plat::ViewController> composePage(const std::shared_ptr<KRMUserClient>& client,
                                                    const KRMAppLaunchOptions::Entities&,
                                                    const plat::URL& doneURL) override {
    auto model = KRAComposeModelForUserClient(client);
    // Without a model the compose page cannot be built; the null tells the caller to present
    // nothing.
    if (!model) return nullptr;
    auto page = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
            model, KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title), {}, false, doneURL);
    // The result is the navigation controller, not the compose page, which callers reach through
    // rootViewController().
    return KRFNavigationController::initWithRootViewController(page);
  }
  std::shared_ptr<plat::ViewController> invitedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return KRAStandInPage::pageWithTitle_text(
        KRAStrings::stringForId(KRAStringId::conversations_invitations_navigation_item_title), "");
  }
  std::shared_ptr<plat::ViewController> archivedConversationsPage(const std::shared_ptr<KRMUserClient>&) override {
    return KRAStandInPage::pageWithTitle_text(
        KRAStrings::stringForId(KRAStringId::conversations_archived_list_item_title), "");
  }
  bool isPage_showingConversation(const std::shared_ptr<plat::ViewController>& page,
                                  const std::shared_ptr<KRMConversation>& conversation) const override {
    auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(page);
    // False for a null page, for a page of another class such as the titled ones above, and for a
    // null conversation; otherwise both must be the same object.
    return host && conversation && host->conversation() == conversation;
  }
};

}  // namespace

std::shared_ptr<KRAConversationsListPages> KRAConversationsListStandInPages() { return std::make_shared<StandInPages>(); }
