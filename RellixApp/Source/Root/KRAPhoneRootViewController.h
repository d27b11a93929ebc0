// The window's root page: owns the application's page stack inside the
// root view and decides which page is in front (the first-run page without
// accounts, else the conversation list); turns application URLs and push
// payloads into pages, holding them while the account is not ready; shows
// a toast for a new event while the application is in use; drives the
// connection-error and ongoing-call bars; and offers signed-out accounts
// their sign-in again. It reaches the model through KRAPhoneRootModel and
// makes its pages through KRARootPages.
//
// Main thread only; the model answers on the callback queue (the main
// one), and closures hold the controller weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Platform/Foundation/Date.h"
#include "RellixApp/Source/Root/KRAPhoneRootModel.h"
#include "RellixApp/Source/Root/KRAPhoneRootView.h"
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"

class KRAOpenInAppController;

// The application's own URL scheme; compared without regard to case.
inline constexpr const char* kKRAApplicationURLScheme = "com.kavora.tavlos";
bool KRAIsApplicationURL(const plat::URL& url);

class KRAPhoneRootViewController : public KRFViewController,
                                   public KRARootViewController,
                                   public KRMRootObserver {
 public:
  static constexpr double kMuteToastsSeconds = 5.0;

  static std::shared_ptr<KRAPhoneRootViewController> initWithModelRoot(const std::shared_ptr<KRMRoot>& root);
  // The routing against any model and set of pages (the tests' fakes).
  static std::shared_ptr<KRAPhoneRootViewController> initWithModel_pages(const std::shared_ptr<KRAPhoneRootModel>& model,
                                                                         const std::shared_ptr<KRARootPages>& pages);
  ~KRAPhoneRootViewController() override;

  const std::shared_ptr<KRAPhoneRootModel>& model() const { return model_; }
  const std::shared_ptr<KRFMultiPageViewController>& rootMultiPageViewController() const {
    return rootMultiPageViewController_;
  }
  std::shared_ptr<KRAPhoneRootView> phoneRootView() const { return phoneRootView_.lock(); }
  const std::shared_ptr<KRAConversationsNavigation>& conversationsNavigationController() const {
    return conversationsNavigationController_;
  }
  const std::shared_ptr<KRAOpenInAppController>& openInAppController() const { return kipOpenInAppController_; }
  void setOpenInAppController(const std::shared_ptr<KRAOpenInAppController>& controller) {
    kipOpenInAppController_ = controller;
  }
  const std::optional<plat::Date>& muteToastsExpirationDate() const { return muteToastsExpirationDate_; }
  void setMuteToastsExpirationDate(std::optional<plat::Date> date) { muteToastsExpirationDate_ = date; }
  bool isShowingAuthentication() const;
  // What waits for its account: a URL, or a payload.
  const plat::URL& queuedIncomingURL() const { return queuedIncomingURL_; }
  const std::optional<plat::Dictionary>& queuedRemoteNotificationUserInfo() const {
    return queuedRemoteNotificationUserInfo_;
  }
  // The confirmation a link of the application's own scheme waits on.
  const std::shared_ptr<KRFAlertView>& linkConfirmation() const { return linkConfirmation_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  unsigned supportedInterfaceOrientations() const override;

  // KRARootViewController.
  void openOutgoingURL(const plat::URL& url) override;
  void resumeURL(const plat::URL& url) override;
  void showSendFeedback() override;
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL) override;
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                  const plat::URL& doneURL) override;
  void conversation_didShow(const std::shared_ptr<KRMConversation>& conversation, bool shown) override;
  void tavlo_didShow(const std::shared_ptr<KRMTavlo>& tavlo, bool shown) override;
  bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                                       std::function<void()> completion) override;
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                               KRADismissCompletion completion) override;
  bool openIncomingURL(const plat::URL& url) override;
  void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary& payload,
                                                         bool wasApplicationActive) override;
  std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const override {
    return conversationEventHandler_.lock();
  }
  void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>& handler) override {
    conversationEventHandler_ = handler;
  }
  std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const override {
    return ongoingTavloTapHandler_.lock();
  }
  void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>& handler) override {
    ongoingTavloTapHandler_ = handler;
  }

  // Pages and routing.
  std::shared_ptr<KRAConversationsNavigation> showConversationsForUserClient(const std::shared_ptr<KRMUserClient>& client);
  void showComposeForUserClient_withEntities_userFlowDoneURL(const std::shared_ptr<KRMUserClient>& client,
                                                             const KRMAppLaunchOptions::Entities& entities,
                                                             const plat::URL& doneURL);
  bool isShowingConversation(const std::shared_ptr<KRMConversation>& conversation) const {
    return conversation && conversation == currentlyDisplayedConversation_;
  }

  // Accounts and settings.
  void loadProperFrontViewController();
  void clearViewState();
  std::shared_ptr<KRFViewController> showSettingsAnimated(bool animated);
  void didSelectSettings() { showSettingsAnimated(true); }
  // The pages' settings buttons send "didSelectSettings" up to the root.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void showAddUserClient();
  void showAddFirstUserClientAnimated(bool animated);
  void showAuthenticationErrorForResultCode_completionHandler(int32_t code, std::function<void()> completion);
  bool showRootSignedoutAccountReAuthenticate();
  void showSignoutAccountReAuthenticateForEmailAddress_continueWithOtherAccounts(const std::string& email,
                                                                                 bool continueWithOthers);
  void addUserClientForEmailAddress_continueWithOtherAccounts(const std::string& email, bool continueWithOthers);

  // Status bars.
  void updateConnectionErrorBarAnimated(bool animated);
  void handleConnectionErrorBarTap();
  void handleOngoingTavloBarTap();

  // KRMRootObserver.
  void root_didResetUserClient_toUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                            const std::shared_ptr<KRMUserClient>&) override;
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client,
                                           int32_t reason) override;
  void root_userClient_didChangeStateFrom(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client,
                                          int32_t oldState) override;
  void root_receivedNewEvent(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversationEvent>& event) override;
  void root_changedActiveTavlos(const std::shared_ptr<KRMRoot>&,
                                const std::vector<std::shared_ptr<KRMTavloProtocol>>& tavlos) override;
  // The state change, for models that report it without a user client
  // object (the fakes): the new state.
  void userClientDidChangeToState(int32_t newState);

 protected:
  KRAPhoneRootViewController() = default;

 private:
  // A URL the model has resolved, routed to its page. A link from content
  // (fromContent) keeps no done URL.
  void routeLaunchOptions(const std::shared_ptr<KRMAppLaunchOptions>& options, bool fromContent);
  void openLinkedURL(const plat::URL& url);
  void confirmLinkedLaunch(const std::shared_ptr<KRMAppLaunchOptions>& options);
  void presentInNavigationController(const std::shared_ptr<KRFViewController>& page, bool animated);
  void removeSignedOutAndContinue(const std::string& email, bool continueWithOthers);

  std::shared_ptr<KRAPhoneRootModel> model_;
  std::shared_ptr<KRARootPages> pages_;
  std::optional<plat::Dictionary> queuedRemoteNotificationUserInfo_;
  plat::URL queuedIncomingURL_;
  bool queuedIncomingURLFromContent_ = false;
  std::weak_ptr<KRAPhoneRootView> phoneRootView_;
  std::shared_ptr<KRFMultiPageViewController> rootMultiPageViewController_;
  std::shared_ptr<KRAOpenInAppController> kipOpenInAppController_;
  std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController_;
  std::shared_ptr<KRMConversation> currentlyDisplayedConversation_;
  std::weak_ptr<KRAConversationEventHandler> conversationEventHandler_;
  std::weak_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler_;
  bool didAnyUserClientHaveErrorConnecting_ = false;
  bool hasShownSignedOutAccounts_ = false;
  std::optional<plat::Date> muteToastsExpirationDate_;
  std::shared_ptr<KRFAlertView> linkConfirmation_;
};
