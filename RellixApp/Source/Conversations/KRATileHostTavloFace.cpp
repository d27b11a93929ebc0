// The tile host's call face: the call page (with the minors warning before
// it) in front of the chat, the join question while another call goes on,
// the flips between them, and the call left.
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMAssociatedStore.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloMinorsWarningNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAJoinTavloFlow.h"
#include "RellixApp/Source/Conversations/KRATileHostTavloPageOpener.h"

namespace {

// Read by setTavlo and written by the warning's completion handler, both through the associated
// store of the client that userClientOf finds.
constexpr const char* kDoNotShowMinorsWarningAgainKey = "doNotShowMinorsWarningAgain";
constexpr int32_t kFlipFromLeft = static_cast<int32_t>(plat::kViewAnimationOptionTransitionFlipFromLeft);
constexpr int32_t kFlipFromRight = static_cast<int32_t>(plat::kViewAnimationOptionTransitionFlipFromRight);
constexpr int32_t kNoTransition = 0;
// A call already live in the conversation is joined without ringing and
// without video; a new one rings the others and starts with video.
constexpr int32_t kRingModeJoin = 0;
constexpr int32_t kRingModeStartRinging = 2;

// Prefers the conversation's client and falls back to the call's. The fallback matters in
// initWithTavlo_doneURL, where setTavlo runs before the conversation is set. Null when neither
// gives a client, so callers test the result.
std::shared_ptr<KRMUserClient> userClientOf(const std::shared_ptr<KRMConversation>& conversation,
                                            const std::shared_ptr<KRMTavlo>& tavlo) {
  if (conversation)
    if (auto client = std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient())) return client;
  if (auto call = KRATavloCallForTavlo(tavlo)) return call->userClient();
  return nullptr;
}

}  // namespace

// Opens straight on the call, without a flip. showTavloWithTransitionOption has to come last: it
// reads tavlo_ and the warning flag that setTavlo works out.
std::shared_ptr<KRATileHostNavigationPageViewController> KRATileHostNavigationPageViewController::initWithTavlo_doneURL(
    const std::shared_ptr<KRMTavlo>& tavlo, const plat::URL& doneURL) {
  std::shared_ptr<KRATileHostNavigationPageViewController> host(new KRATileHostNavigationPageViewController());
  host->setTavlo(tavlo);
  if (auto call = KRATavloCallForTavlo(tavlo)) host->setConversation(call->conversation());
  host->doneURL_ = doneURL;
  host->showTavloWithTransitionOption(kNoTransition);
  return host;
}

// Keeps this host observing the call in tavlo_ and no earlier one: the old call is let go before
// the new one is taken. Setting the same call again returns early, which avoids a second
// registration and keeps a warning already shown from being armed again.
void KRATileHostNavigationPageViewController::setTavlo(const std::shared_ptr<KRMTavlo>& tavlo) {
  if (tavlo == tavlo_) return;
  auto self = this->self<KRATileHostNavigationPageViewController>();
  if (tavlo_) tavlo_->removeObserver(std::static_pointer_cast<KRMTavloObserver>(self));
  tavlo_ = tavlo;
  if (tavlo_) tavlo_->addObserver(std::static_pointer_cast<KRMTavloObserver>(self));
  // Cleared before the early return, so that no warning meant for a previous call survives when
  // the new value has no call.
  shouldShowMinorWarningDialog_ = false;
  auto call = KRATavloCallForTavlo(tavlo_);
  if (!call) return;
  auto client = userClientOf(conversation_, tavlo_);
  auto store = client ? client->associatedStore() : nullptr;
  // All three must hold: the user is a minor, the call is still idle, and no wish to skip the
  // warning is stored. A call already past idle gets no warning; with no store to ask, the warning
  // is shown.
  shouldShowMinorWarningDialog_ = client && client->isSelfMinor() &&
                                  call->connectionState() == KRMTavloConnectionStateIdle &&
                                  !(store && store->boolForKey(kDoNotShowMinorsWarningAgainKey));
}

// Takes the first step that is still needed: flip to a call page that exists, wait for a request
// under way, show a call already attached, or ask for a call.
void KRATileHostNavigationPageViewController::didSelectSwitchToTavlo() {
  if (tavloViewController_) {
    setFrontViewController_withTransitionOption_completion(tavloViewController_, kFlipFromLeft, nullptr);
    return;
  }
  // A second tap while the request runs does nothing, so the others are not rung twice.
  if (tavloCreationRequest_) return;
  // A call already attached (its join was refused before, or the root
  // handed it over) still asks about the others.
  if (tavlo_) {
    showTavloAskingToEndOthers(nullptr);
    return;
  }
  auto client = userClientOf(conversation_, tavlo_);
  if (!client || !conversation_) return;
  auto chat = chatRootViewController();
  if (chat) chat->setIsSwitchingToTavlo(true);
  const bool live = conversation_->hasActiveTavlo();
  // Weak, because the host owns the request and the request's handler would otherwise own the
  // host.
  std::weak_ptr<KRATileHostNavigationPageViewController> weak =
      weakSelf<KRATileHostNavigationPageViewController>();
  tavloCreationRequest_ = client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(
      conversation_, live ? kRingModeJoin : kRingModeStartRinging, !live,
      [weak](int32_t code, std::shared_ptr<KRMTavloProtocol> protocol) {
        auto self = weak.lock();
        if (!self) return;
        self->tavloCreationRequest_.reset();
        auto chat = self->chatRootViewController();
        auto tavlo = protocol ? protocol->asTavlo() : nullptr;
        // Success without a call object is treated as a failure too. tavlo_ is not touched here,
        // so the next tap can ask for a call again.
        if (code != KRMResultCodeSuccess || !tavlo) {
          std::weak_ptr<KRAConversationEventsNavigationPageViewController> weakChat = chat;
          self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
              KRAStrings::stringForId(KRAStringId::video_call_error_title),
              KRAStrings::stringForTavloErrorResultCode(code), KRAStrings::stringForId(KRAStringId::common_ok), {},
              [weakChat](KRFAlertView&, int32_t) {
                if (auto c = weakChat.lock()) c->setIsSwitchingToTavlo(false);
              }));
          return;
        }
        // Must come before the question, which reads tavlo_. If the user declines, the call stays
        // attached and the next tap goes straight to the question.
        self->setTavlo(tavlo);
        std::weak_ptr<KRAConversationEventsNavigationPageViewController> weakChat = chat;
        self->showTavloAskingToEndOthers([weakChat] {
          if (auto c = weakChat.lock()) c->setIsSwitchingToTavlo(false);
        });
      });
}

// The call page comes up only from the handler made here. The answered callback just clears the
// chat's switching state; it is null when a call was already attached, as that path does not set
// the state.
void KRATileHostNavigationPageViewController::showTavloAskingToEndOthers(std::function<void()> answered) {
  std::weak_ptr<KRATileHostNavigationPageViewController> weak = weakSelf<KRATileHostNavigationPageViewController>();
  KRAShowTavloAskingToEndOtherTavlos(
      *this, KRMRoot::root(), tavlo_,
      [weak] {
        if (auto self = weak.lock()) self->showTavloWithTransitionOption(kFlipFromLeft);
      },
      std::move(answered));
}

// May run twice for one call: the first pass puts the warning in front, and the warning's
// completion handler calls in again with the same option to build the call page. Later calls only
// flip to the page kept in tavloViewController_.
void KRATileHostNavigationPageViewController::showTavloWithTransitionOption(int32_t option) {
  if (tavloViewController_) {
    setFrontViewController_withTransitionOption_completion(tavloViewController_, option, nullptr);
    return;
  }
  if (shouldShowMinorWarningDialog_) {
    // Cleared before the warning is shown, or the second pass would show it again instead of the
    // call.
    shouldShowMinorWarningDialog_ = false;
    std::weak_ptr<KRATileHostNavigationPageViewController> weak =
        weakSelf<KRATileHostNavigationPageViewController>();
    auto warning = KRATavloMinorsWarningNavigationPageViewController::initWithCompletionHandler(
        [weak, option](const std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController>& page,
                       bool willNotShowAgain) {
          auto self = weak.lock();
          if (!self) return;
          auto client = userClientOf(self->conversation_, self->tavlo_);
          if (auto store = client ? client->associatedStore() : nullptr)
            store->setBool_forKey(willNotShowAgain, kDoNotShowMinorsWarningAgainKey);
          self->removeViewController(page);
          self->showTavloWithTransitionOption(option);
        });
    setFrontViewController(warning);
    return;
  }
  auto call = KRATavloCallForTavlo(tavlo_);
  if (!call) return;
  auto page = KRATavloNavigationPageViewController::initWithTavlo(call);
  if (!tavloPageOpener_) tavloPageOpener_ = KRATileHostTavloPageOpener::opener();
  page->setPageOpener(tavloPageOpener_);
  // This holds the navigation controller, not the page inside it;
  // removeViewController_animated_completion compares against this same object.
  tavloViewController_ = KRFNavigationController::initWithRootViewController(page);
  setFrontViewController_withTransitionOption_completion(tavloViewController_, option, nullptr);
}

void KRATileHostNavigationPageViewController::didSelectSwitchToChat() {
  if (auto chat = chatViewController()) setFrontViewController_withTransitionOption_completion(chat, kFlipFromRight, nullptr);
}

void KRATileHostNavigationPageViewController::didSelectExitTavlo() {
  // Observing ends and tavlo_ is emptied before exit(), so the host no longer listens when the
  // call ends, while the local pointer keeps the call alive until exit() returns. A later
  // setTavlo(nullptr) finds tavlo_ already null and returns at once.
  if (tavlo_) tavlo_->removeObserver(std::static_pointer_cast<KRMTavloObserver>(self<KRATileHostNavigationPageViewController>()));
  auto tavlo = std::move(tavlo_);
  // The page hears the call's end and asks to be removed, which brings the
  // chat back.
  if (auto call = KRATavloCallForTavlo(tavlo)) call->exit();
}

// The order of the cases matters. A presented page is taken out first because, with a valid
// doneURL_, closing it would otherwise end the whole call page.
void KRATileHostNavigationPageViewController::removeViewController_animated_completion(
    const std::shared_ptr<plat::ViewController>& controller, bool animated, KRFCompletion completion) {
  // A page presented over the faces (the call's invite page) just goes.
  if (controller && isPresentingViewController(controller)) {
    KRFMultiPageViewController::removeViewController_animated_completion(controller, animated, std::move(completion));
    return;
  }
  if (doneURL_.isValid()) {
    // Back to the application that opened the page.
    if (auto root = appRootViewController()) root->resumeURL(doneURL_);
    removeViewControllerAnimated_completion(false, std::move(completion));
    return;
  }
  if (controller && controller == tavloViewController_ && chatViewController_) {
    std::weak_ptr<KRATileHostNavigationPageViewController> weak =
        weakSelf<KRATileHostNavigationPageViewController>();
    // The call page is still held during the flip and is removed only in the completion, once the
    // chat is in front.
    setFrontViewController_withTransitionOption_completion(
        chatViewController_, kFlipFromRight, [weak, controller, completion = std::move(completion)] {
          if (auto self = weak.lock()) {
            self->removeViewController(controller);
            // Compared again because the flip takes time and another page may be kept by now. With
            // tavloViewController_ and tavlo_ both null, the next switch asks for a new call.
            if (self->tavloViewController_ == controller) self->tavloViewController_.reset();
            self->setTavlo(nullptr);
          }
          // Runs even when the host is gone, so the caller still hears that the flip has ended.
          if (completion) completion();
        });
    return;
  }
  // Without a chat behind it the whole page goes.
  if (controller && controller == tavloViewController_) {
    removeViewControllerAnimated_completion(animated, std::move(completion));
    return;
  }
  KRFMultiPageViewController::removeViewController_animated_completion(controller, animated, std::move(completion));
}
