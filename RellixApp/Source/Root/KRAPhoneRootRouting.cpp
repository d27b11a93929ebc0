// The root page's routing: incoming and outgoing URLs, push payloads and
// the new-event toast.
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"
#include "RellixApp/Source/Root/KRAOpenInAppController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"

namespace {

// Both model lookups below can answer with this code. The URL or payload is then kept, and
// userClientDidChangeToState tries it again once an account reports a state above 1.
constexpr int32_t kAccountNotReady = 2;

// What a link in a conversation would do, said before it does it; the
// launch types that act on the user's behalf only.
const char* confirmationTitleForLaunchType(int32_t type) {
  // A null title means no question is asked, and confirmLinkedLaunch then routes at once. Types 0,
  // 2 and 4, which only show conversations, end up there, as do unknown types, which
  // routeLaunchOptions ignores.
  switch (type) {
    case 1: return "Add an account from this link?";
    case 3: return "Start a new message from this link?";
    case 5: return "Start a call from this link?";
    default: return nullptr;
  }
}

// Codes 0, 1 and 2 pass, so kAccountNotReady counts as a success here; code that must treat it
// apart has to test for it separately.
bool isSuccess(int32_t code) { return code < 3; }

}  // namespace

bool KRAPhoneRootViewController::openIncomingURL(const plat::URL& url) {
  // The slot is emptied before the lookup, so a replayed URL is not replayed again unless the
  // lookup queues it once more. The argument must not refer to queuedIncomingURL_ itself, or this
  // line would empty it too; userClientDidChangeToState passes a copy.
  queuedIncomingURL_ = plat::URL();
  queuedIncomingURLFromContent_ = false;
  // With no account the URL is dropped, not queued, and the caller still gets true.
  if (!model_->hasUserClients()) return true;
  auto weak = weakSelf<KRAPhoneRootViewController>();
  model_->appLaunchOptionsForUrl_completionHandler(url, [weak, url](int32_t code, std::shared_ptr<KRMAppLaunchOptions> options) {
    auto self = weak.lock();
    if (!self) return;
    if (code == kAccountNotReady) {
      // Only one request waits at a time. A payload left here would win over the URL, because
      // userClientDidChangeToState looks at the payload first.
      self->queuedRemoteNotificationUserInfo_.reset();
      self->queuedIncomingURL_ = url;
      self->queuedIncomingURLFromContent_ = false;
      return;
    }
    // Every other code comes here, failures included; null options are then routed as type 0,
    // which shows the conversation list.
    self->routeLaunchOptions(options, false);
  });
  return true;
}

// A link of the application's own scheme found in content (a message): it
// is resolved like an incoming URL, but anything it would do on the user's
// behalf waits for a confirmation naming it, and its done URL is dropped,
// so a received message can neither start a call or an account sign-in
// unasked nor send the user on to an address of its choosing.
void KRAPhoneRootViewController::openLinkedURL(const plat::URL& url) {
  queuedIncomingURL_ = plat::URL();
  queuedIncomingURLFromContent_ = false;
  if (!model_->hasUserClients()) return;
  auto weak = weakSelf<KRAPhoneRootViewController>();
  model_->appLaunchOptionsForUrl_completionHandler(url, [weak, url](int32_t code, std::shared_ptr<KRMAppLaunchOptions> options) {
    auto self = weak.lock();
    if (!self) return;
    if (code == kAccountNotReady) {
      self->queuedRemoteNotificationUserInfo_.reset();
      self->queuedIncomingURL_ = url;
      // Remembers where the link came from, so that the replay goes through openLinkedURL again.
      // Queued as false, a link from a message would come back as an incoming URL, without the
      // confirmation and with its done URL kept.
      self->queuedIncomingURLFromContent_ = true;
      return;
    }
    self->confirmLinkedLaunch(options);
  });
}

void KRAPhoneRootViewController::confirmLinkedLaunch(const std::shared_ptr<KRMAppLaunchOptions>& options) {
  const char* title = confirmationTitleForLaunchType(options ? options->appLaunchType() : 0);
  if (!title) {
    routeLaunchOptions(options, true);
    return;
  }
  // The old alert is cancelled before the member is overwritten, since its handler resets
  // linkConfirmation_ as well. Its cancel index is 0, so the launch it was holding is not routed.
  if (linkConfirmation_) linkConfirmation_->dismissWithCancel();
  auto weak = weakSelf<KRAPhoneRootViewController>();
  linkConfirmation_ = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      title, std::string(), KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::common_ok)}, [weak, options](KRFAlertView&, int32_t index) {
        auto self = weak.lock();
        if (!self) return;
        self->linkConfirmation_.reset();
        if (index == 1) self->routeLaunchOptions(options, true);
      });
  showAlert(linkConfirmation_);
}

void KRAPhoneRootViewController::routeLaunchOptions(const std::shared_ptr<KRMAppLaunchOptions>& options,
                                                    bool fromContent) {
  // Null options become type 0. A type from 3 to 5 therefore implies that options is set, which is
  // why those cases read it without a check.
  const int32_t type = options ? options->appLaunchType() : 0;
  const plat::URL doneURL = options && !fromContent ? options->doneURL() : plat::URL();
  std::shared_ptr<KRMUserClient> client = options ? options->userClient() : nullptr;
  switch (type) {
    case 0:
    case 2:
      // The client may be null here, which leaves the selected account as it is.
      showConversationsForUserClient(client);
      break;
    case 1:
      showAddUserClient();
      break;
    case 3:
      showComposeForUserClient_withEntities_userFlowDoneURL(client, options->entities(), doneURL);
      break;
    case 4:
      showConversation_animated_doneURL(options->conversation(), false, doneURL);
      break;
    case 5:
      showTavlo_animated_doneURL(options->tavlo(), false, doneURL);
      break;
    default:
      break;
  }
}

void KRAPhoneRootViewController::openOutgoingURL(const plat::URL& url) {
  if (KRAIsApplicationURL(url)) {
    openLinkedURL(url);
    return;
  }
  // Only initWithModelRoot creates this controller, hence the check; without it the URL is
  // ignored.
  if (kipOpenInAppController_) kipOpenInAppController_->presentOpenInMenuForURL_withTags_inView(url, std::nullopt, view());
}

void KRAPhoneRootViewController::didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary& payload,
                                                                                   bool wasApplicationActive) {
  queuedRemoteNotificationUserInfo_.reset();
  if (!model_->hasUserClients()) return;
  auto weak = weakSelf<KRAPhoneRootViewController>();
  model_->modelObjectForRemoteNotification_completionHandler(
      payload, [weak, payload, wasApplicationActive](int32_t code, std::shared_ptr<KRMRemoteNotificationAnswer> answer) {
        auto self = weak.lock();
        if (!self) return;
        // A payload is queued only if the application was not active. There is no return here:
        // code 2 also passes isSuccess, so an answer delivered along with it is still routed
        // below.
        if (code == kAccountNotReady && !wasApplicationActive) {
          self->queuedRemoteNotificationUserInfo_ = payload;
          self->queuedIncomingURL_ = plat::URL();
        }
        if (!isSuccess(code) || !answer) return;
        if (answer->tavlo) {
          auto call = answer->tavlo->asTavlo();
          // A push for a call that is already active must not put the incoming page over it.
          for (const auto& active : self->model_->activeTavlos())
            if (active == call) return;
          auto page = self->pages_->tavloIncomingPage(answer, [weak, call] {
            if (auto s = weak.lock()) s->showTavlo_animated_doneURL(call, true, plat::URL());
          });
          if (page)
            self->rootMultiPageViewController_->setFrontViewController_withTransitionOption_completion(
                page, static_cast<int32_t>(plat::kViewAnimationOptionTransitionCrossDissolve), nullptr);
          return;
        }
        if (answer->conversation) {
          // While the application is active a push opens no conversation by itself;
          // root_receivedNewEvent announces new events with a toast instead.
          if (!wasApplicationActive && !self->isShowingConversation(answer->conversation))
            self->showConversation_animated_doneURL(answer->conversation, false, plat::URL());
          return;
        }
        if (answer->userClient) self->showConversationsForUserClient(answer->userClient);
      });
}

void KRAPhoneRootViewController::root_receivedNewEvent(const std::shared_ptr<KRMRoot>&,
                                                       const std::shared_ptr<KRMConversationEvent>& event) {
  if (plat::ScreenApplication::sharedApplication()->applicationState() != plat::ApplicationState::Active) return;
  const KRAPhoneRootModel::EventFacts facts = model_->factsForEvent(event);
  if (facts.senderIsSignedInAccount) return;
  if (isShowingAuthentication()) return;
  if (isShowingConversation(facts.conversation)) return;
  if (facts.accountInDoNotDisturb) return;
  // Swiping one toast away mutes them all until this date. The first event after it finds an
  // interval of zero or less, clears the date and goes on to be shown.
  if (muteToastsExpirationDate_) {
    if (muteToastsExpirationDate_->timeIntervalSinceNow() > 0) return;
    muteToastsExpirationDate_.reset();
  }
  // Only these four kinds of event raise a toast; the others end here silently.
  switch (facts.eventType) {
    case KRMConversationEventTypeUnknown:
    case KRMConversationEventTypeChat:
    case KRMConversationEventTypeMembershipJoin:
    case KRMConversationEventTypeRename:
      break;
    default:
      return;
  }
  auto weak = weakSelf<KRAPhoneRootViewController>();
  auto conversation = facts.conversation;
  auto toast = KRAConversationEventToastViewController::initWithConversationEvent_action(
      event, facts, [weak, conversation](KRFToastViewController& toast, int32_t reason) {
        auto self = weak.lock();
        if (!self) return;
        if (reason == KRFToastActionDismiss) {
          self->muteToastsExpirationDate_ = plat::Date::dateWithTimeIntervalSinceNow(kMuteToastsSeconds);
        } else if (reason == KRFToastActionTap) {
          self->rootMultiPageViewController_->dismissOverlay(
              std::static_pointer_cast<plat::ViewController>(toast.shared_from_this()));
          // The handler gets the first chance at the tap. The conversation is opened here only if
          // there is no handler or it returns false.
          auto handler = self->conversationEventHandler();
          if (!handler || !handler->handleNewEventForConversation(conversation))
            self->showConversation_animated_doneURL(conversation, true, plat::URL());
        }
      });
  rootMultiPageViewController_->displayOverlay(toast);
}
