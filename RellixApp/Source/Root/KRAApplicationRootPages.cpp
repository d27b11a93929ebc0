/*
 * Creates the concrete page controllers behind the KRARootPages interface, so the root can show
 * pages and recognise them without knowing their classes. Creation methods pass the model root and
 * callbacks on to the page, while the query methods identify a page by a dynamic cast. The factory
 * has no data members of its own; what it does need is to be owned by a shared_ptr, because the
 * settings page's opener refers back to it.
 */
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"

#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsListApplicationPages.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"
#include "RellixApp/Source/Root/KRASettingsPages.h"
#include "RellixApp/Source/Root/KRASignInPage.h"

namespace {

class ApplicationPages : public KRARootPages, public std::enable_shared_from_this<ApplicationPages> {
 public:
  std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController(
      const std::shared_ptr<KRMRoot>& root) override {
    return KRAConversationsNavigationController::initWithModelRoot_pages(root, KRAConversationsListApplicationPages(root));
  }
  std::shared_ptr<plat::ViewController> firstRunPage(std::function<void(int32_t)> completion) override {
    // The wrapper drops the controller argument and passes on just the choice. It also lets
    // callers give an empty completion, which would throw if it were called directly.
    return KRAOOBViewController::initWithCompletionHandler(
        [completion](const std::shared_ptr<KRAOOBViewController>&, int32_t choice) {
          if (completion) completion(choice);
        });
  }
  std::shared_ptr<KRFViewController> addUserClientPage(const std::shared_ptr<KRMRoot>& root, const std::string& email,
                                                       bool cancelable, KRAAddUserClientCompletion completion) override {
    return KRAAddUserClientNavigationPageViewController::initWithModelRoot_userEmailAddress_completionHandler(
        root, email, cancelable, std::move(completion));
  }
  bool isAddUserClientPage(const std::shared_ptr<plat::ViewController>& page) const override {
    // The cast fails for a null page as well as for a page of another class, so both give false.
    return std::dynamic_pointer_cast<KRAAddUserClientNavigationPageViewController>(page) != nullptr;
  }
  std::shared_ptr<KRFViewController> settingsPage(const std::shared_ptr<KRMRoot>& root) override {
    // The opener receives a weak reference to this factory, so that reference doesn't keep the
    // factory alive. It would be empty if the object were not held by a shared_ptr.
    return KRAApplicationSettingsNavigationPageViewController::initWithModelRoot_pageOpener(
        root, std::make_shared<KRAShellSettingsPageOpener>(weak_from_this(), root, KRAConversationsListApplicationPages(root)));
  }
  std::shared_ptr<KRASettingsPage> asSettingsPage(const std::shared_ptr<plat::ViewController>& page) const override {
    auto settings = std::dynamic_pointer_cast<KRAApplicationSettingsNavigationPageViewController>(page);
    // Each call makes a new wrapper around the same controller, so two results for one page are
    // different pointers and must not be compared by address.
    return settings ? std::make_shared<KRAApplicationSettingsRootPage>(settings) : nullptr;
  }
  std::shared_ptr<plat::ViewController> tavloIncomingPage(const std::shared_ptr<KRMRemoteNotificationAnswer>& answer,
                                                          std::function<void()> onAccept) override {
    // Without an invitation there is no page to show, so callers must be ready for null.
    if (!answer || !answer->tavloInvite) return nullptr;
    return KRATavloIncomingViewController::initWithTavloInvite_onAccept(answer->tavloInvite, std::move(onAccept));
  }
  std::shared_ptr<plat::ViewController> feedbackPage(const std::string& email,
                                                     const std::shared_ptr<plat::Image>& screenshot) override {
    return KRAFeedbackPageViewController::initWithUserEmail_screenshot(email, screenshot);
  }
  bool isFeedbackPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return std::dynamic_pointer_cast<KRAFeedbackPageViewController>(page) != nullptr;
  }
};

}  // namespace

// Every call gives a separate factory. make_shared is what makes weak_from_this() usable inside
// it.
std::shared_ptr<KRARootPages> KRAApplicationRootPages() { return std::make_shared<ApplicationPages>(); }
