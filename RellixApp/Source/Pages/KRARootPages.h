// The pages the root page puts in front, made through one factory so that
// the routing can be followed page by page: the conversation list, the
// first-run page, the sign-in page, the settings, the incoming-call page
// and the send-feedback page. The interface sits below the root and the
// conversation list so that both name it without naming each other; the
// application's factory (Root/KRAApplicationRootPages.h) makes the pages.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/Source/KRMAppLaunchOptions.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMRoot.h"

// The conversation list's navigation stack, as the root drives it.
class KRAConversationsNavigation : public KRFNavigationController {
 public:
  virtual std::shared_ptr<KRMUserClient> selectedUserClient() const = 0;
  virtual void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) = 0;
  virtual void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                                 const plat::URL& doneURL) = 0;
  virtual void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                          const plat::URL& doneURL) = 0;
  virtual void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities,
                                                                bool animated, const plat::URL& doneURL) = 0;
  virtual void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation,
                                                       bool animated, KRADismissCompletion completion) = 0;

 protected:
  KRAConversationsNavigation() = default;
};

// The settings page, as far as the root asks it.
class KRASettingsPage {
 public:
  virtual ~KRASettingsPage() = default;
  virtual void showAddUserAccount() = 0;
};

// The sign-in page's answer: the page, a result code, whether an account was added.
using KRAAddUserClientCompletion =
    std::function<void(const std::shared_ptr<plat::ViewController>& page, int32_t code, bool added)>;

class KRARootPages {
 public:
  virtual ~KRARootPages() = default;
  virtual std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController(
      const std::shared_ptr<KRMRoot>& root) = 0;
  // The choice: 0 get started, 1 the settings.
  virtual std::shared_ptr<plat::ViewController> firstRunPage(std::function<void(int32_t choice)> completion) = 0;
  // The sign-in page, titled, inside nothing yet (the root wraps it).
  virtual std::shared_ptr<KRFViewController> addUserClientPage(const std::shared_ptr<KRMRoot>& root,
                                                               const std::string& emailAddress, bool cancelable,
                                                               KRAAddUserClientCompletion completion) = 0;
  virtual bool isAddUserClientPage(const std::shared_ptr<plat::ViewController>& page) const = 0;
  virtual std::shared_ptr<KRFViewController> settingsPage(const std::shared_ptr<KRMRoot>& root) = 0;
  virtual std::shared_ptr<KRASettingsPage> asSettingsPage(const std::shared_ptr<plat::ViewController>& page) const = 0;
  virtual std::shared_ptr<plat::ViewController> tavloIncomingPage(const std::shared_ptr<KRMRemoteNotificationAnswer>& invite,
                                                                  std::function<void()> onAccept) = 0;
  // The screenshot is of the window as the user left it; null when none.
  virtual std::shared_ptr<plat::ViewController> feedbackPage(const std::string& emailAddress,
                                                             const std::shared_ptr<plat::Image>& screenshot) = 0;
  virtual bool isFeedbackPage(const std::shared_ptr<plat::ViewController>& page) const = 0;
};
