// What pages may ask of the app's root (reached via appRootViewController):
// showing a conversation or a call, handling incoming and outgoing URLs,
// opening send-feedback, the bar for a call in progress, and knowing which
// conversation is on screen. The conversation screen also registers two
// handlers here.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/Completion.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

class KRMConversation;
class KRMTavlo;
namespace plat {
class ActionSheet;
}

class KRAConversationEventHandler {
 public:
  virtual ~KRAConversationEventHandler() = default;
  // True when it took care of showing the conversation.
  virtual bool handleNewEventForConversation(const std::shared_ptr<KRMConversation>& conversation) = 0;
};

class KRAOngoingTavloTapHandler {
 public:
  virtual ~KRAOngoingTavloTapHandler() = default;
  virtual bool handleOngoingTavloBarTapForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) = 0;
};

// The answer to dismissConversation: it always comes, with 0 when the
// conversation's pages were closed (or none of them was open on the account
// on screen), a failure code when the conversation's account is not on
// screen, and the drop code when the pages went away before answering.
using KRADismissCompletion = plat::Completion<>;
// A copyable closure that answers `completion` with `code` when it runs
// (the page stacks take plain closures); dropped unrun, the completion
// answers its drop code.
inline std::function<void()> KRAAnswerWhenRun(KRADismissCompletion completion, int32_t code) {
  auto held = std::make_shared<KRADismissCompletion>(std::move(completion));
  return [held, code] { (*held)(code); };
}

class KRARootViewController {
 public:
  virtual ~KRARootViewController() = default;
  virtual void openOutgoingURL(const plat::URL& url) = 0;
  virtual void resumeURL(const plat::URL& url) = 0;
  virtual void showSendFeedback() = 0;
  // An invalid doneURL means none.
  virtual void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                                 const plat::URL& doneURL) = 0;
  virtual void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                          const plat::URL& doneURL) = 0;
  virtual void conversation_didShow(const std::shared_ptr<KRMConversation>& conversation, bool shown) = 0;
  virtual void tavlo_didShow(const std::shared_ptr<KRMTavlo>& tavlo, bool shown) = 0;
  virtual bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                                               std::function<void()> completion) = 0;
  virtual void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation,
                                                       bool animated, KRADismissCompletion completion) = 0;
  virtual bool openIncomingURL(const plat::URL& url) = 0;
  virtual void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary& payload,
                                                                 bool wasApplicationActive) = 0;
  virtual std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const = 0;
  virtual void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>& handler) = 0;
  virtual std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const = 0;
  virtual void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>& handler) = 0;
};
