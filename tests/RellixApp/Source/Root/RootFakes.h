// Fakes for the root page's tests: a model whose answers the test scripts,
// and pages that record what the root asked of them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RellixApp/Source/Root/KRAPhoneRootModel.h"
#include "RellixApp/Source/Pages/KRARootPages.h"

namespace rellix::test {

// An object that only stands for itself: compared, never used.
template <class T>
std::shared_ptr<T> identityToken() {
  // The returned pointer shares ownership of a small heap number but has the type T. Its address
  // is unique as long as the token lives, and letting it go frees the number without running a
  // destructor of T. Reading through it would be undefined.
  auto owner = std::make_shared<long>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Answers from public fields that a test fills beforehand, and counts or lists what it was asked.
// Handlers run at once, inside the call, so the root sees the answer before its own request
// returns.
class FakeRootModel : public KRAPhoneRootModel {
 public:
  bool hasUserClients() const override { return hasAccounts; }
  std::string firstUserClientEmailAddress() const override { return hasAccounts ? "me@example.com" : ""; }
  void appLaunchOptionsForUrl_completionHandler(
      const plat::URL& url, std::function<void(int32_t, std::shared_ptr<KRMAppLaunchOptions>)> handler) override {
    askedURLs.push_back(url.absoluteString());
    // Taken as a copy, so the arguments stay as they were even if the handler sets a new
    // launchAnswer for the next link.
    auto answer = launchAnswer;
    handler(answer.first, answer.second);
  }
  void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary&, std::function<void(int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>)> handler) override {
    ++askedPayloads;
    handler(notificationAnswer.first, notificationAnswer.second);
  }
  std::vector<std::string> signedOutEmailAddresses() const override { return signedOut; }
  void removeEmailAddressFromSignedOutList(const std::string& email) override {
    // Removes every equal entry, while the second list notes the request even if the address was
    // not there. A test can thus check both the result and the asking.
    std::erase(signedOut, email);
    removedSignedOut.push_back(email);
  }
  bool didAnyUserClientHaveErrorConnecting() const override { return connectionError; }
  void goOnline() override { ++wentOnline; }
  std::vector<std::shared_ptr<KRMTavlo>> activeTavlos() const override { return calls; }
  // Compares by identity, which is what tokens allow. With calls {a}, asking about a gives false;
  // with {a, b} it gives true. A null argument makes any call in the list count.
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const override {
    for (const auto& c : calls)
      if (c != tavlo) return true;
    return false;
  }
  // Gives the same facts for whatever event is passed, so a test sets nextEvent before each event
  // it plays.
  EventFacts factsForEvent(const std::shared_ptr<KRMConversationEvent>&) const override { return nextEvent; }
  std::shared_ptr<KRMUserClient> userClientForConversation(const std::shared_ptr<KRMConversation>&) const override {
    return conversationAccount;
  }
  std::shared_ptr<KRMUserClient> userClientForTavlo(const std::shared_ptr<KRMTavlo>&) const override {
    return callAccount;
  }
  std::optional<double> activeTavloStartTime() const override { return callStart; }
  std::shared_ptr<KRMRoot> modelRoot() const override { return nullptr; }

  bool hasAccounts = true;
  // The default is code 0 with a null object, so a test that wants options has to set the pair
  // before the link arrives.
  std::pair<int32_t, std::shared_ptr<KRMAppLaunchOptions>> launchAnswer{0, nullptr};
  std::pair<int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>> notificationAnswer{0, nullptr};
  std::vector<std::string> askedURLs;
  int askedPayloads = 0;
  std::vector<std::string> signedOut, removedSignedOut;
  bool connectionError = false;
  int wentOnline = 0;
  std::vector<std::shared_ptr<KRMTavlo>> calls;
  EventFacts nextEvent;
  std::shared_ptr<KRMUserClient> conversationAccount;
  std::shared_ptr<KRMUserClient> callAccount;
  // Empty stands for no start time, which keeps it apart from a time of zero.
  std::optional<double> callStart;
};

// A plain framework page.
class RecordingPage : public KRFViewController {
 public:
  static std::shared_ptr<RecordingPage> named(const std::string& name) {
    std::shared_ptr<RecordingPage> p(new RecordingPage());
    p->setTitle(name);
    return p;
  }
};

// Writes each request as a short text into a log that it shares with FakePages and FakeSettings,
// so one sequence shows the order of calls across the pages.
class FakeConversations : public KRAConversationsNavigation {
 public:
  // The log is borrowed and not owned: it has to stay at its address for as long as this page may
  // be used.
  static std::shared_ptr<FakeConversations> make(std::vector<std::string>* log) {
    std::shared_ptr<FakeConversations> c(new FakeConversations());
    c->log_ = log;
    c->setFrontViewController(RecordingPage::named("list"));
    return c;
  }
  std::shared_ptr<KRMUserClient> selectedUserClient() const override { return selected; }
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) override {
    selected = client;
    log_->push_back("select account");
  }
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool animated,
                                         const plat::URL& doneURL) override {
    shownConversation = conversation;
    // An animated call with a valid link logs "conversation animated done " and then the link; a
    // plain one without a link logs just "conversation".
    log_->push_back(std::string("conversation") + (animated ? " animated" : "") + done(doneURL));
  }
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated, const plat::URL& doneURL) override {
    shownTavlo = tavlo;
    log_->push_back(std::string("call") + (animated ? " animated" : "") + done(doneURL));
  }
  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities& entities, bool,
                                                        const plat::URL& doneURL) override {
    // Only the number of entities is logged, so two entities without a link read "compose to 2".
    log_->push_back("compose to " + std::to_string(entities.size()) + done(doneURL));
  }
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>&, bool,
                                               KRADismissCompletion completion) override {
    log_->push_back("dismiss conversation");
    // Completes at once with 0, so whatever the root does next is logged straight after the
    // dismissal. The completion must not be empty, since calling it would throw.
    completion(0);
  }
  std::shared_ptr<KRMUserClient> selected;
  std::shared_ptr<KRMConversation> shownConversation;
  std::shared_ptr<KRMTavlo> shownTavlo;

 private:
  // An invalid link adds nothing, which is how the log tells a call without a return link from one
  // with it.
  static std::string done(const plat::URL& url) { return url.isValid() ? " done " + url.absoluteString() : ""; }
  std::vector<std::string>* log_ = nullptr;
};

// Is both a framework page and a KRASettingsPage, so the root can show it as the one and get it
// back as the other through asSettingsPage.
class FakeSettings : public RecordingPage, public KRASettingsPage {
 public:
  static std::shared_ptr<FakeSettings> make(std::vector<std::string>* log) {
    std::shared_ptr<FakeSettings> s(new FakeSettings());
    s->setTitle("settings");
    s->log_ = log;
    return s;
  }
  void showAddUserAccount() override { log_->push_back("settings: add account"); }

 private:
  std::vector<std::string>* log_ = nullptr;
};

class FakeSignIn : public RecordingPage {
 public:
  // Keeps the email, the cancelable flag and the completion public, so a test can read what the
  // root asked for and end the sign-in when it likes.
  static std::shared_ptr<FakeSignIn> make(std::string email, bool cancelable, KRAAddUserClientCompletion completion) {
    std::shared_ptr<FakeSignIn> s(new FakeSignIn());
    s->setTitle("sign in");
    s->email = std::move(email);
    s->cancelable = cancelable;
    s->completion = std::move(completion);
    return s;
  }
  void finish(int32_t code, bool added) {
    // Holds a reference of its own through the call, so the page stays alive even if the
    // completion makes the root let go of it.
    auto self = this->self<FakeSignIn>();
    completion(self, code, added);
  }
  std::string email;
  bool cancelable = false;
  KRAAddUserClientCompletion completion;
};

// Makes the pages the root asks for and keeps the latest of each kind, along with the callbacks
// given for them. A test drives the root by running those callbacks and reads the shared log to
// see what followed.
class FakePages : public KRARootPages {
 public:
  std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController(const std::shared_ptr<KRMRoot>&) override {
    log.push_back("make list");
    // The page gets the address of this object's log, so a FakePages must not be copied or moved
    // while its pages are in use.
    conversations = FakeConversations::make(&log);
    return conversations;
  }
  std::shared_ptr<plat::ViewController> firstRunPage(std::function<void(int32_t)> completion) override {
    // Held for the test, which plays the user's choice by calling it with a number. This page
    // leaves no entry in the log.
    firstRunChoice = std::move(completion);
    firstRun = RecordingPage::named("first run");
    return firstRun;
  }
  std::shared_ptr<KRFViewController> addUserClientPage(const std::shared_ptr<KRMRoot>&, const std::string& email,
                                                       bool cancelable, KRAAddUserClientCompletion completion) override {
    signIn = FakeSignIn::make(email, cancelable, std::move(completion));
    log.push_back("sign in" + (email.empty() ? std::string() : " " + email) + (cancelable ? " cancelable" : ""));
    return signIn;
  }
  bool isAddUserClientPage(const std::shared_ptr<plat::ViewController>& page) const override {
    // True only for the latest sign-in page made. The first test keeps a null page from matching
    // while signIn is still null.
    return page && page == signIn;
  }
  std::shared_ptr<KRFViewController> settingsPage(const std::shared_ptr<KRMRoot>&) override {
    log.push_back("make settings");
    settings = FakeSettings::make(&log);
    return settings;
  }
  std::shared_ptr<KRASettingsPage> asSettingsPage(const std::shared_ptr<plat::ViewController>& page) const override {
    // Goes by type and not by identity, so an older settings page is recognised too. A page of
    // another type, or null, gives null.
    return std::dynamic_pointer_cast<FakeSettings>(page);
  }
  std::shared_ptr<plat::ViewController> tavloIncomingPage(const std::shared_ptr<KRMRemoteNotificationAnswer>&,
                                                          std::function<void()> onAccept) override {
    log.push_back("incoming call");
    // Running this later plays the user accepting the call; until then the incoming page just
    // stays.
    accept = std::move(onAccept);
    incoming = RecordingPage::named("incoming");
    return incoming;
  }
  std::shared_ptr<plat::ViewController> feedbackPage(const std::string& email,
                                                     const std::shared_ptr<plat::Image>& shot) override {
    log.push_back("feedback " + email);
    screenshot = shot;
    feedback = RecordingPage::named("feedback");
    return feedback;
  }
  bool isFeedbackPage(const std::shared_ptr<plat::ViewController>& page) const override {
    // Identity again: an earlier feedback page no longer counts once a newer one has been made.
    return page && page == feedback;
  }

  // Declared before the pages, so it is destroyed after those members, which hold its address.
  std::vector<std::string> log;
  std::shared_ptr<FakeConversations> conversations;
  std::shared_ptr<RecordingPage> firstRun, incoming, feedback;
  std::shared_ptr<plat::Image> screenshot;
  std::function<void(int32_t)> firstRunChoice;
  std::shared_ptr<FakeSignIn> signIn;
  std::shared_ptr<FakeSettings> settings;
  std::function<void()> accept;
};

}  // namespace rellix::test
