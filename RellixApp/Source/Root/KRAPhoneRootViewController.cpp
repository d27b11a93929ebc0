/*
 * Builds the root page and decides what it shows: the first-run page without accounts, otherwise
 * the conversations, with settings, sign-in, feedback and alerts on top. Pages come from pages_,
 * account and call facts from model_, and rootMultiPageViewController_ holds whatever is in front
 * or presented. Model root callbacks lead back to loadProperFrontViewController, to the status
 * bars in the root view, or to replaying a queued URL or push. Callbacks handed to pages and
 * alerts hold the controller weakly and do nothing once it is gone. The root view exists only
 * after loadView, so code that uses it checks for null.
 */
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Photos/KRFDeviceScreenshot.h"
#include "RellixApp/Source/Root/KRAOpenInAppController.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/ScreenApplication.h"

namespace {

// Gives a page a navigation stack of its own, unless it is one.
std::shared_ptr<KRFNavigationController> inNavigation(const std::shared_ptr<KRFViewController>& page) {
  if (auto nav = std::dynamic_pointer_cast<KRFNavigationController>(page)) return nav;
  return KRFNavigationController::initWithRootViewController(page);
}

// Undoes inNavigation: the pages_ type checks need the page itself, not the navigation controller
// wrapped around it.
std::shared_ptr<plat::ViewController> rootPageOf(const std::shared_ptr<plat::ViewController>& page) {
  if (auto nav = std::dynamic_pointer_cast<KRFNavigationController>(page)) return nav->rootViewController();
  return page;
}

}  // namespace

bool KRAIsApplicationURL(const plat::URL& url) {
  std::string scheme = url.scheme();
  // Schemes are case-insensitive, so the URL's scheme is lowered before comparing;
  // kKRAApplicationURLScheme is used as it is and has to be lower case. The unsigned char
  // parameter matters because std::tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return url.isValid() && scheme == kKRAApplicationURLScheme;
}

std::shared_ptr<KRAPhoneRootViewController> KRAPhoneRootViewController::initWithModelRoot(
    const std::shared_ptr<KRMRoot>& root) {
  // The observer can only be added once the controller exists, and a null root is accepted and
  // simply not observed. The open-in controller is set here and not in initWithModel_pages, so a
  // controller made by the latter leaves openOutgoingURL without a menu.
  auto c = initWithModel_pages(KRAPhoneRootModelForRoot(root), KRAApplicationRootPages());
  if (root) root->addObserver(c);
  c->kipOpenInAppController_ = KRAOpenInAppController::initWithAppsListFile(KRAOpenInAppController::appsListPath());
  return c;
}

std::shared_ptr<KRAPhoneRootViewController> KRAPhoneRootViewController::initWithModel_pages(
    const std::shared_ptr<KRAPhoneRootModel>& model, const std::shared_ptr<KRARootPages>& pages) {
  std::shared_ptr<KRAPhoneRootViewController> c(new KRAPhoneRootViewController());
  c->model_ = model;
  c->pages_ = pages;
  c->rootMultiPageViewController_ = KRFMultiPageViewController::init();
  c->addChildViewController(c->rootMultiPageViewController_);
  // The bars' taps arrive as actions on the controller.
  std::weak_ptr<KRAPhoneRootViewController> weak = c;
  // These names must match the action strings passed to the root view when a bar is shown, or a
  // tap finds no handler. The controller keeps the handlers itself, so a strong capture would keep
  // it alive for good.
  c->setActionHandler("handleConnectionErrorBarTap", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->handleConnectionErrorBarTap();
  });
  c->setActionHandler("handleOngoingTavloBarTap", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->handleOngoingTavloBarTap();
  });
  return c;
}

KRAPhoneRootViewController::~KRAPhoneRootViewController() = default;

void KRAPhoneRootViewController::loadView() {
  // The call bar asks for the start time through this closure. It holds the model weakly and
  // reports no start time once the model is gone.
  std::weak_ptr<KRAPhoneRootModel> model = model_;
  auto view = KRAPhoneRootView::initWithRootView_startTime(rootMultiPageViewController_->view(), [model] {
    auto m = model.lock();
    return m ? m->activeTavloStartTime() : std::nullopt;
  });
  phoneRootView_ = view;
  setView(view);
}

void KRAPhoneRootViewController::viewWillAppear(bool animated) {
  KRFViewController::viewWillAppear(animated);
  // The front page comes before the bar because, without accounts, it runs clearViewState, which
  // sets the recorded connection error to false. In the other order the bar could be shown and its
  // record wiped straight after.
  loadProperFrontViewController();
  updateConnectionErrorBarAnimated(false);
}

void KRAPhoneRootViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  // Appearing again, for example after a covering page closes, must not repeat the question about
  // signed-out accounts; it is asked once per controller.
  if (hasShownSignedOutAccounts_) return;
  hasShownSignedOutAccounts_ = true;
  showRootSignedoutAccountReAuthenticate();
}

void KRAPhoneRootViewController::viewDidLayoutSubviews() {
  if (auto v = phoneRootView()) v->setNeedsLayout();
}

unsigned KRAPhoneRootViewController::supportedInterfaceOrientations() const {
  return rootMultiPageViewController_->supportedInterfaceOrientations();
}

std::shared_ptr<KRAConversationsNavigation> KRAPhoneRootViewController::showConversationsForUserClient(
    const std::shared_ptr<KRMUserClient>& client) {
  // Whatever is presented would cover the conversations, so it goes first and without animation.
  rootMultiPageViewController_->removePresentedViewControllersAnimated_completion(false, nullptr);
  // Created on first use and kept until clearViewState drops it, so its selection and stack
  // survive between calls.
  if (!conversationsNavigationController_)
    conversationsNavigationController_ = pages_->conversationsNavigationController(model_->modelRoot());
  rootMultiPageViewController_->setFrontViewController(conversationsNavigationController_);
  // A null client means no preference and leaves the current selection alone;
  // loadProperFrontViewController relies on this.
  if (client) conversationsNavigationController_->setSelectedUserClient(client);
  return conversationsNavigationController_;
}

void KRAPhoneRootViewController::showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation,
                                                                   bool animated, const plat::URL& doneURL) {
  // The conversation's account is selected first, so the navigation is already on the right
  // account when it opens the conversation.
  auto nav = showConversationsForUserClient(model_->userClientForConversation(conversation));
  nav->showConversation_animated_doneURL(conversation, animated, doneURL);
}

void KRAPhoneRootViewController::showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                                            const plat::URL& doneURL) {
  auto weak = weakSelf<KRAPhoneRootViewController>();
  // The screen opens from the completion, after the bar has slid away. If another call is active
  // the bar stays, and the completion runs at once.
  hideOngoingTavloBarForTavlo_animated_completion(tavlo, animated, [weak, tavlo, animated, doneURL] {
    auto self = weak.lock();
    if (!self) return;
    // The screens follow the call's account, as for a conversation.
    auto nav = self->showConversationsForUserClient(self->model_->userClientForTavlo(tavlo));
    nav->showTavlo_animated_doneURL(tavlo, animated, doneURL);
  });
}

void KRAPhoneRootViewController::showComposeForUserClient_withEntities_userFlowDoneURL(
    const std::shared_ptr<KRMUserClient>& client, const KRMAppLaunchOptions::Entities& entities,
    const plat::URL& doneURL) {
  auto nav = showConversationsForUserClient(client);
  nav->showComposeWithEntities_animated_userFlowDoneURL(entities, true, doneURL);
}

void KRAPhoneRootViewController::dismissConversation_animated_completion(
    const std::shared_ptr<KRMConversation>& conversation, bool animated, KRADismissCompletion completion) {
  auto client = model_->userClientForConversation(conversation);
  // Nothing of another account's conversation is on screen to close: the
  // caller still hears, so that what waits on the answer ends.
  if (!conversationsNavigationController_ || client != conversationsNavigationController_->selectedUserClient()) {
    // The completion is called without a null check here, so callers have to pass one.
    completion(KRMResultCodeNotFoundOrNoAccess);
    return;
  }
  auto nav = showConversationsForUserClient(client);
  nav->dismissConversation_animated_completion(conversation, animated, std::move(completion));
}

// A hide report clears the record whichever conversation it names. When one conversation replaces
// another, the hide of the old one therefore has to arrive before the show of the new one.
void KRAPhoneRootViewController::conversation_didShow(const std::shared_ptr<KRMConversation>& conversation, bool shown) {
  if (shown)
    currentlyDisplayedConversation_ = conversation;
  else
    currentlyDisplayedConversation_.reset();
}

// The call bar stands in for a call screen that is not visible: showing the screen hides the bar,
// and leaving it brings the bar back as long as some call is active.
void KRAPhoneRootViewController::tavlo_didShow(const std::shared_ptr<KRMTavlo>& tavlo, bool shown) {
  if (shown) {
    hideOngoingTavloBarForTavlo_animated_completion(tavlo, true, nullptr);
    return;
  }
  if (model_->activeTavlos().empty()) return;
  if (auto v = phoneRootView())
    v->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeOngoingTavlo, true, self<KRAPhoneRootViewController>(),
                                                            "handleOngoingTavloBarTap");
}

bool KRAPhoneRootViewController::hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>& tavlo,
                                                                                 bool animated,
                                                                                 std::function<void()> completion) {
  // The bar serves all calls together, so it stays while a call other than this one is active. The
  // result is false only in that case; true means no other call needs the bar, even if there is no
  // view yet. The completion, if given, runs on every path.
  if (model_->hasActiveTavloOtherThan(tavlo)) {
    if (completion) completion();
    return false;
  }
  auto v = phoneRootView();
  if (!v) {
    if (completion) completion();
    return true;
  }
  v->hideNotificationType_andRemoveTapTarget_animated_completion(KRANotificationTypeOngoingTavlo, self<KRAPhoneRootViewController>(), animated,
                                                                 std::move(completion));
  return true;
}

void KRAPhoneRootViewController::resumeURL(const plat::URL& url) {
  if (url.isValid()) plat::ScreenApplication::sharedApplication()->openURL(url.absoluteString());
}

void KRAPhoneRootViewController::showSendFeedback() {
  // Returning before the next line also avoids taking a new screenshot, which would show the
  // feedback page itself.
  if (pages_->isFeedbackPage(rootMultiPageViewController_->presentedViewController())) return;
  // The screenshot is taken before the page is presented, so it shows what the user was looking
  // at.
  auto page = pages_->feedbackPage(model_->firstUserClientEmailAddress(), KRFDeviceScreenshot());
  if (page) rootMultiPageViewController_->presentViewController_animated_completion(page, true, nullptr);
}

// Accounts and settings.

void KRAPhoneRootViewController::loadProperFrontViewController() {
  if (model_->hasUserClients()) {
    // A presented page, such as settings or a sign-in, is left in place, since showing the
    // conversations would remove it.
    if (!rootMultiPageViewController_->presentedViewController()) showConversationsForUserClient(nullptr);
    return;
  }
  // With no account left, the conversations navigation and the state tied to it must go before the
  // first-run page takes the front.
  clearViewState();
  auto weak = weakSelf<KRAPhoneRootViewController>();
  auto firstRun = pages_->firstRunPage([weak](int32_t choice) {
    auto self = weak.lock();
    if (!self) return;
    // Choice 1 opens settings; any other choice starts adding the first account.
    if (choice == 1)
      self->showSettingsAnimated(true);
    else
      self->showAddFirstUserClientAnimated(true);
  });
  rootMultiPageViewController_->setFrontViewController(firstRun);
}

void KRAPhoneRootViewController::clearViewState() {
  // Presented pages go before the front page is taken out. The queued URL and push payload are not
  // touched here, so they can still be replayed when an account becomes ready.
  rootMultiPageViewController_->removePresentedViewControllersAnimated_completion(false, nullptr);
  if (conversationsNavigationController_) {
    rootMultiPageViewController_->removeViewController(conversationsNavigationController_);
    conversationsNavigationController_.reset();
  }
  currentlyDisplayedConversation_.reset();
  conversationEventHandler_.reset();
  ongoingTavloTapHandler_.reset();
  // Makes the next updateConnectionErrorBarAnimated compare against no error, so an error that
  // still exists counts as a change and shows the bar again.
  didAnyUserClientHaveErrorConnecting_ = false;
}

void KRAPhoneRootViewController::presentInNavigationController(const std::shared_ptr<KRFViewController>& page,
                                                               bool animated) {
  rootMultiPageViewController_->presentViewController_animated_completion(inNavigation(page), animated, nullptr);
}

bool KRAPhoneRootViewController::performAction_withObject(const std::string& selector, const KRFActionObject& object) {
  // Handles the one selector that belongs to the root and passes the rest to the base class.
  if (selector == "didSelectSettings") {
    didSelectSettings();
    return true;
  }
  return KRFViewController::performAction_withObject(selector, object);
}

std::shared_ptr<KRFViewController> KRAPhoneRootViewController::showSettingsAnimated(bool animated) {
  // If settings are already presented, the existing page is returned and no second one is stacked.
  // The page sits inside a navigation controller, so it has to be unwrapped before it can be
  // recognised.
  auto presented = rootMultiPageViewController_->presentedViewController();
  if (std::dynamic_pointer_cast<KRFNavigationController>(presented) && pages_->asSettingsPage(rootPageOf(presented)))
    return std::dynamic_pointer_cast<KRFViewController>(rootPageOf(presented));
  // Closing settings then leads back to the conversation list and not to a conversation opened
  // earlier.
  if (conversationsNavigationController_)
    conversationsNavigationController_->popToRootViewControllerAnimated_completion(false, nullptr);
  auto settings = pages_->settingsPage(model_->modelRoot());
  if (settings) presentInNavigationController(settings, animated);
  return settings;
}

void KRAPhoneRootViewController::showAddUserClient() {
  // Without accounts the sign-in page is presented directly. With accounts it is reached through
  // settings, and showSettingsAnimated returns the page whether it is new or was already up.
  if (!model_->hasUserClients()) {
    showAddFirstUserClientAnimated(false);
    return;
  }
  auto settings = showSettingsAnimated(false);
  if (auto page = pages_->asSettingsPage(settings)) page->showAddUserAccount();
}

void KRAPhoneRootViewController::showAddFirstUserClientAnimated(bool animated) {
  auto weak = weakSelf<KRAPhoneRootViewController>();
  auto page = pages_->addUserClientPage(
      model_->modelRoot(), std::string(), true,
      [weak](const std::shared_ptr<plat::ViewController>& page, int32_t code, bool added) {
        auto self = weak.lock();
        if (!self) return;
        // The page was wrapped by inNavigation when presented, so its navigation controller is
        // what has to be removed; the page itself is used only when it has none.
        std::shared_ptr<plat::ViewController> container = page;
        if (page)
          if (auto nav = std::dynamic_pointer_cast<plat::ViewController>(
                  std::static_pointer_cast<KRFViewController>(page)->navigationController()))
            container = nav;
        if (container) KRFRemoveViewControllerAnimated_completion(container, true, nullptr);
        // Codes from 3 up are failures and raise an alert. A lower code without an added account
        // changes nothing more, so the page underneath, such as first run, is back in view.
        if (code >= 3) {
          self->showAuthenticationErrorForResultCode_completionHandler(code, nullptr);
          return;
        }
        if (added) self->loadProperFrontViewController();
      });
  if (page) presentInNavigationController(page, animated);
}

void KRAPhoneRootViewController::showAuthenticationErrorForResultCode_completionHandler(int32_t code,
                                                                                       std::function<void()> completion) {
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::auth_error_title), KRAStrings::stringForAuthErrorResultCode(code),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, [completion](KRFAlertView&, int32_t) {
        // The completion waits for the alert to be closed, which lets a caller put off its next
        // page until the message has been read.
        if (completion) completion();
      });
  showAlert(alert);
}

bool KRAPhoneRootViewController::showRootSignedoutAccountReAuthenticate() {
  // Asks about one address at a time, the first in the list, and returns whether a question was
  // raised. The next address comes up through removeSignedOutAndContinue once this one is off the
  // list.
  const auto addresses = model_->signedOutEmailAddresses();
  if (addresses.empty()) return false;
  showSignoutAccountReAuthenticateForEmailAddress_continueWithOtherAccounts(addresses.front(), true);
  return true;
}

void KRAPhoneRootViewController::removeSignedOutAndContinue(const std::string& email, bool continueWithOthers) {
  // Removal has to come first, or the same address would be at the front again. With A and B
  // signed out, removing A asks about B; removing B leaves the list empty, and the front page is
  // loaded.
  model_->removeEmailAddressFromSignedOutList(email);
  if (continueWithOthers && showRootSignedoutAccountReAuthenticate()) return;
  loadProperFrontViewController();
}

void KRAPhoneRootViewController::showSignoutAccountReAuthenticateForEmailAddress_continueWithOtherAccounts(
    const std::string& email, bool continueWithOthers) {
  auto weak = weakSelf<KRAPhoneRootViewController>();
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::auth_error_authentication),
      KRAFormat(KRAStrings::stringForId(KRAStringId::reauth_message_signed_out), {email}),
      KRAStrings::stringForId(KRAStringId::reauth_option_remind_later),
      {KRAStrings::stringForId(KRAStringId::reauth_option_remove), KRAStrings::stringForId(KRAStringId::reauth_option_auth_now)},
      [weak, email, continueWithOthers](KRFAlertView&, int32_t index) {
        auto self = weak.lock();
        if (!self) return;
        // Index 0 is the cancel title, remind later: the address stays on the list and no other
        // address is asked about now. Index 1 removes it, and index 2 signs in again.
        if (index == 0) {
          self->loadProperFrontViewController();
        } else if (index == 1) {
          self->removeSignedOutAndContinue(email, continueWithOthers);
        } else {
          self->addUserClientForEmailAddress_continueWithOtherAccounts(email, continueWithOthers);
        }
      });
  showAlert(alert);
}

void KRAPhoneRootViewController::addUserClientForEmailAddress_continueWithOtherAccounts(const std::string& email,
                                                                                       bool continueWithOthers) {
  auto weak = weakSelf<KRAPhoneRootViewController>();
  auto page = pages_->addUserClientPage(
      model_->modelRoot(), email, false,
      [weak, email, continueWithOthers](const std::shared_ptr<plat::ViewController>& page, int32_t code, bool added) {
        auto self = weak.lock();
        if (!self) return;
        // The sign-in was set as the front page, not presented, so it is taken out of the page
        // stack directly. This happens before the next question, alert or front page.
        if (auto framework = std::dynamic_pointer_cast<KRFViewController>(page))
          if (auto nav = framework->navigationController()) self->rootMultiPageViewController_->removeViewController(nav);
        if (added) {
          // A successful sign-in clears the address just as removal does, then moves on to the
          // next one if asked to.
          self->removeSignedOutAndContinue(email, continueWithOthers);
          return;
        }
        // If no account was added, the address stays on the signed-out list, and the front page is
        // loaded only after the alert is closed.
        self->showAuthenticationErrorForResultCode_completionHandler(code, [weak] {
          if (auto s = weak.lock()) s->loadProperFrontViewController();
        });
      });
  if (page) rootMultiPageViewController_->setFrontViewController(inNavigation(page));
}

bool KRAPhoneRootViewController::isShowingAuthentication() const {
  // Looks at the front page, which is where addUserClientForEmailAddress_continueWithOtherAccounts
  // puts the sign-in. root_receivedNewEvent uses this to keep toasts off it.
  return pages_->isAddUserClientPage(rootPageOf(rootMultiPageViewController_->frontViewController()));
}

// Status bars.

void KRAPhoneRootViewController::updateConnectionErrorBarAnimated(bool animated) {
  const bool error = model_->didAnyUserClientHaveErrorConnecting();
  // Acts only on a change, so this can be called on every account state change: going from false
  // to true shows the bar, from true to false hides it, and a repeated answer does nothing.
  if (error == didAnyUserClientHaveErrorConnecting_) return;
  didAnyUserClientHaveErrorConnecting_ = error;
  auto v = phoneRootView();
  if (!v) return;
  if (error)
    v->showNotificationType_animated_andAddTapTarget_action(KRANotificationTypeConnectionError, animated, self<KRAPhoneRootViewController>(),
                                                            "handleConnectionErrorBarTap");
  else
    v->hideNotificationType_andRemoveTapTarget_animated_completion(KRANotificationTypeConnectionError, self<KRAPhoneRootViewController>(), animated,
                                                                   nullptr);
}

void KRAPhoneRootViewController::handleConnectionErrorBarTap() { model_->goOnline(); }

void KRAPhoneRootViewController::handleOngoingTavloBarTap() {
  const auto calls = model_->activeTavlos();
  // The last call may end between the bar being shown and the tap, and front() on an empty list is
  // undefined.
  if (calls.empty()) return;
  auto handler = ongoingTavloTapHandler();
  // A handler that returns true has dealt with the tap; otherwise the first active call is opened.
  if (handler && handler->handleOngoingTavloBarTapForTavlo(calls.front())) return;
  showTavlo_animated_doneURL(calls.front(), true, plat::URL());
}

// Model root observer.

void KRAPhoneRootViewController::root_didResetUserClient_toUserClient(const std::shared_ptr<KRMRoot>&,
                                                                      const std::shared_ptr<KRMUserClient>&,
                                                                      const std::shared_ptr<KRMUserClient>&) {
  clearViewState();
  // clearViewState has just set the recorded error to false, so the bars must come down as well.
  // An error bar left up would stay, because a later update without an error would see no change
  // and return early.
  if (auto v = phoneRootView()) v->hideAllNotificationsWithTapTarget(self<KRAPhoneRootViewController>());
  loadProperFrontViewController();
}

void KRAPhoneRootViewController::root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&,
                                                                    const std::shared_ptr<KRMUserClient>& client,
                                                                    int32_t reason) {
  // Reason 1 leads to the sign-in question for this address alone; false keeps it from moving on
  // to others. For other reasons the front page changes only when no account is left.
  if (reason == 1) {
    showSignoutAccountReAuthenticateForEmailAddress_continueWithOtherAccounts(client ? client->selfEmailAddress() : "",
                                                                              false);
    return;
  }
  if (!model_->hasUserClients()) loadProperFrontViewController();
}

void KRAPhoneRootViewController::root_userClient_didChangeStateFrom(const std::shared_ptr<KRMRoot>&,
                                                                   const std::shared_ptr<KRMUserClient>& client,
                                                                   int32_t) {
  // A missing client counts as state 0, which replays nothing but still refreshes the connection
  // bar.
  userClientDidChangeToState(client ? client->state() : 0);
}

void KRAPhoneRootViewController::userClientDidChangeToState(int32_t newState) {
  if (newState > 1) {
    // A queued payload wins over a queued URL, and only one of them is replayed per state change.
    if (queuedRemoteNotificationUserInfo_) {
      // Copied because didReceiveRemoteNotification_wasApplicationActive resets the queued value
      // first, which would destroy its own argument; the URL below is copied for the same reason.
      // False is passed because only payloads received while inactive are queued, and it lets the
      // payload be queued again if the account is still not ready.
      const plat::Dictionary payload = *queuedRemoteNotificationUserInfo_;
      didReceiveRemoteNotification_wasApplicationActive(payload, false);
    } else if (queuedIncomingURL_.isValid()) {
      const plat::URL url = queuedIncomingURL_;
      if (queuedIncomingURLFromContent_)
        openLinkedURL(url);
      else
        openIncomingURL(url);
    }
  }
  // Runs for every state, since losing a connection matters here as much as gaining one.
  updateConnectionErrorBarAnimated(true);
}

void KRAPhoneRootViewController::root_changedActiveTavlos(const std::shared_ptr<KRMRoot>&,
                                                         const std::vector<std::shared_ptr<KRMTavloProtocol>>& tavlos) {
  // Only the end of the last call matters here; while any call remains, tavlo_didShow decides
  // about the bar.
  if (!tavlos.empty()) return;
  if (auto v = phoneRootView())
    v->hideNotificationType_andRemoveTapTarget_animated_completion(KRANotificationTypeOngoingTavlo, self<KRAPhoneRootViewController>(), true, nullptr);
}
