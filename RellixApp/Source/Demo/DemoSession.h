// What the main job shows against running services, through the model: the
// root with the application's parts, the demo account signed in through the
// provider's sign-in page (answered here as a scripted web view would) and
// added, its user client online over XMPP with its own token, its first
// history sync, a new group conversation with two other people made through
// the account's user client, a message and a photo sent through the live
// conversation, the two others answering through the stand-ins' control
// endpoint, their answers reaching the account (told apart: over the push
// channel or by a sync), and then the conversation list with each
// conversation's last events printed as text.
//
// Pointed at other hosts, whose addresses file names no loopback control
// endpoint, it goes as far as it can: sign-in, sync and the list; with the
// others given, they are found by the person search, the group is made and
// written to, and their own answers are awaited for a bounded time. The
// steps that act as the others are skipped, each with a line saying why.
//
// Lives on the main queue; start() and stop() come from main().
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Demo/StandinControl.h"

class KRCAsyncQueues;
class KRMConversation;
class KRMConversationEvent;
class KRMConversationsEntity;
class KRMConversationsSyncer;
class KRMRoot;
class KRMTavlos;
class KRMUserClient;
class KTMOAuth2Authentication;
class KTMOAuth2SignIn;
class DemoSessionObserver;
class DemoCall;

struct DemoSessionOptions {
  std::string addressesFile;        // the stand-ins' addresses file
  std::string xmppServer;           // host:port of the XMPP server
  std::string pushSenderJid;        // the push component's domain
  std::string account;              // the demo account's e-mail address
  std::vector<std::string> others;  // the two people of the new group, or none (no group)
  std::string xmppCAFile;           // the XMPP server's CA (default: the stand-ins')
  bool stay = false;                // keep the session until interrupted
  // The screens' window is open: once the demo is over it stays (and the
  // process with it) until the user closes it, instead of ending the run.
  bool windowStaysOpen = false;
  int64_t timeoutSeconds = 120;     // a run without --stay fails after this
  // Without a control endpoint: how long the others' own answers are awaited.
  int64_t answerWaitSeconds = 30;
  // The user signs in on the window's sign-in page instead of the session
  // posting the provider's form; the session goes on once the account is added.
  bool signInInWindow = false;
  // The call (DemoCall.h): with `call` the account rings the group it made
  // with the others and joins its call, instead of writing to them; with
  // `answerCalls` it waits after its first sync for a ring, polled at
  // `ringsUrl` (the call room stand-in's control endpoint, standing in
  // for the platform's push service), and answers it. Either way the list
  // is printed once the call is over.
  bool call = false;
  bool answerCalls = false;
  std::string ringsUrl;
  int64_t answerAfterSeconds = 0;  // how long a ring rings before it is answered
  std::string roomServiceJid;   // the call rooms' service (default: the build's)
  double toneHz = 440;          // the synthetic microphone's tone ...
  int talkTurn = 0;             // ... in this turn of ...
  int talkTurns = 2;            // ... this many
  int64_t callSeconds = 15;     // measured with someone else in the call
  std::string callFiguresFile;  // the call's figures as JSON
  int64_t figuresEverySeconds = 5;  // how often they are said and written
  bool syntheticSound = false;  // the synthetic device even with a sound card
  // A video call (DemoVideo.h): the camera (the synthetic one even where
  // the machine has a camera, with `syntheticCamera`), the frame numbers
  // read back, and the other instance's figures file for its camera clock.
  bool video = false;
  bool syntheticCamera = false;
  std::string peerFiguresFile;
  // The window's call page (see DemoCallOptions); none without a window.
  std::function<bool(const std::shared_ptr<KRMTavlos>& call)> showCallPage;
  std::function<bool()> leaveCallPage;
  // The window's incoming-call screen (see DemoCallOptions); none without a
  // window, and then the session answers the ring itself.
  std::function<bool(const plat::Dictionary& payload)> showRingInWindow;
};

class DemoSession {
 public:
  explicit DemoSession(std::shared_ptr<KRCAsyncQueues> queues);
  ~DemoSession();

  // Reads the addresses, starts the model root and the sign-in. False (with
  // the reason printed) when it cannot begin. The demo account's password
  // comes from the environment (RELLIX_DEMO_PASSWORD), never the command
  // line, where every user of the machine could read it.
  bool start(const DemoSessionOptions& options);
  // Takes the model down and waits until the connections are closed.
  void stop();
  // True once the others' answers reached the account (or, with no control
  // endpoint, their wait ended) and the list was printed (and nothing failed).
  bool succeeded() const { return shown_ && !failed_; }
  // How each answer reached the account, in the order they were written:
  // "push" or "sync". Filled when the list is printed.
  const std::vector<std::string>& answerPaths() const { return answerPaths_; }
  // Everything printed about the conversations at the end, for tests.
  const std::string& report() const { return report_; }
  // The group's id on the server, once its first message went out.
  const std::string& groupConversationId() const { return groupId_; }
  // The pushed batches printed as new, in their order.
  const std::vector<std::string>& printedPushes() const { return printedPushes_; }
  // Whether a push named the event (its server id), printed or not: staying
  // online, a push's events are printed as they reach the store instead.
  bool wasPushed(const std::string& eventId) const { return pushedEventIds_.count(eventId) > 0; }
  // The lines printed for new events while staying online.
  const std::vector<std::string>& stayedEventLines() const { return stayedEventLines_; }
  // Whether the addresses file named a loopback control endpoint to play
  // the others with.
  bool playsTheOthers() const { return hasControl_; }
  // The model root, for the screens (null before start).
  const std::shared_ptr<KRMRoot>& root() const { return root_; }

 private:
  friend class DemoSessionObserver;
  enum class Step { SigningIn, Connecting, Syncing, Creating, Sending, Answering, Receiving, Showing, Staying, Done };
  struct Person {
    std::string email;
    std::string id;
    std::string name;
  };
  struct Answer {
    std::string who;
    std::string what;
    std::string eventId;
  };
  // Main queue.
  bool startSignIn();
  void signedIn(const std::shared_ptr<KTMOAuth2Authentication>& authentication);
  std::string whyNotAdded(int32_t code) const;
  // "the chat API at HOST:PORT", for the failure lines.
  std::string chatApi() const { return "the chat API at " + settings_.apiFrontEndHost; }
  void adopt(const std::shared_ptr<KRMUserClient>& client);
  void didRemoveAccount(const std::shared_ptr<KRMUserClient>& client, int32_t reason);
  void added(int32_t code, const std::shared_ptr<KRMUserClient>& client);
  void didAddAccount(const std::shared_ptr<KRMUserClient>& client);
  void didChangeState(int32_t state);
  void didGoOffline(int32_t code, bool willRetry);
  void didComeBackOnline();
  std::string whyOffline(int32_t code) const;
  std::shared_ptr<KRMConversationsSyncer> conversationsSyncer() const;
  void didChangeSyncOngoing();
  void didReceivePush(const std::string& text, const std::vector<std::string>& eventIds);
  void didReceiveNewEvent(const std::shared_ptr<KRMConversationEvent>& event, const std::string& eventId);
  void didChangeEvent(const std::shared_ptr<KRMConversationEvent>& event, const std::string& eventId);
  void printPush(const std::string& text);
  void didFail(const std::string& why);
  void poll();
  void synced();
  void lookUpPeople();
  void searchPeople();
  void searchNextPerson(size_t index);
  void createGroup(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities);
  // The group a run before made for the same purpose (`key`: the messages'
  // or the call's), found in the first list, or null; and keeping the id
  // of this run's for the next one (DemoSessionKept.cpp).
  std::shared_ptr<KRMConversation> keptGroup(const std::string& key) const;
  void keepGroup(const std::string& key, const std::shared_ptr<KRMConversation>& conversation);
  // Which run on this home writes to the group (1 for a new group), kept
  // for the next; and a text of the run's, marked with its number from the
  // second on, so that each run's messages are told apart in the chat.
  void countRun();
  std::string ofThisRun(const std::string& text) const;
  void sendMessageAndPhoto();
  void checkSent();
  void answerAsOthers();
  void checkAnswers();
  void checkOwnAnswers();
  void askForForwardSync();
  void showConversations(bool final);
  void showNextConversation(std::shared_ptr<std::vector<std::shared_ptr<KRMConversation>>> list, size_t index,
                            bool final);
  void finishShowing();
  // After a spell offline, what the catch-up sync brought, printed once
  // (DemoSessionCatchUp.cpp).
  void printCatchUp();
  void collectCatchUp(std::shared_ptr<std::vector<std::shared_ptr<KRMConversation>>> list, size_t index,
                      std::shared_ptr<std::vector<std::string>> lines);
  // The call (DemoSessionCall.cpp).
  bool callMode() const { return options_.call || options_.answerCalls; }
  // The rooms' service and the media settings the options give, for
  // every call of the session (the window's as well as the demo's).
  void setUpCallServices(KRMRootServiceSettings* settings);
  bool setUpCall(std::string* why);
  void startCall();
  void waitForCall();
  void callEnded(bool ok, const std::string& why);
  void waitForCallEvents(int64_t since);
  void drainModelQueues();
  std::string nameForPersonId(const std::string& personId) const;
  // Runs `work` off the main queue (the control calls block).
  template <typename F>
  void offMain(F work);
  template <typename F>
  void later(int64_t nanoseconds, F f);

  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoSessionOptions options_;
  KRMRootServiceSettings settings_;
  std::string password_;
  bool keptAccount_ = false;  // signed in on an earlier run
  StandinControl control_;
  std::string controlToken_;  // the stand-ins' control token, which the rooms' endpoint shares
  bool hasControl_ = false;
  std::shared_ptr<KRMRoot> root_;
  std::shared_ptr<KRMUserClient> client_;
  std::shared_ptr<DemoSessionObserver> observer_;
  std::shared_ptr<KTMOAuth2SignIn> signIn_;
  std::vector<std::thread> helpers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // delayed blocks run only while it lives

  Step step_ = Step::SigningIn;
  int64_t connectedAtNanos_ = 0;
  int64_t answeredAtNanos_ = 0;
  bool forwardSyncAsked_ = false;
  bool sawSyncStart_ = false;
  bool sawSyncEnd_ = false;
  bool checkingSync_ = false;
  int32_t shownState_ = -1;  // the user client's state last told
  bool saidConnecting_ = false;
  bool saidOffline_ = false;  // an "offline" line with no "back online" after it yet
  int64_t offlineSinceMicros_ = 0;  // server time when the last spell offline began
  bool catchUpPending_ = false;     // back online; the catch-up not printed yet
  std::set<std::string> printedEventIds_;  // the events printed as new while staying
  // The user's own events printed while they were being sent, told again
  // once sent (or not); by object, since the id changes when sent.
  std::vector<std::shared_ptr<KRMConversationEvent>> printedSending_;
  std::map<std::string, std::string> namesById_;
  std::vector<Person> people_;  // the demo account first, then the others
  std::vector<std::shared_ptr<KRMConversationsEntity>> searched_;  // the others, as the person search found them
  std::shared_ptr<KRMConversation> group_;
  std::vector<std::shared_ptr<KRMConversationEvent>> sent_;
  std::string groupId_;
  std::vector<Answer> answers_;
  std::set<std::string> pushedEventIds_;
  // Pushed batches with events, printed once one of their events turns out
  // new to the store: a batch of events the store held (what the first sync
  // brought, our own sends) is no news.
  struct HeldPush {
    std::string text;
    std::set<std::string> eventIds;
  };
  std::vector<HeldPush> heldPushes_;
  std::vector<std::string> printedPushes_;
  bool firstListShown_ = false;
  std::vector<std::shared_ptr<KRMConversation>> firstList_;  // the inbox after the first sync
  bool groupIsKept_ = false;  // group_ is a run before's, written into again
  int64_t run_ = 1;           // of the runs that wrote to group_
  std::vector<std::string> answerPaths_;
  std::string report_;
  std::vector<std::string> stayedEventLines_;
  std::shared_ptr<DemoCall> call_;
  std::shared_ptr<KRMConversation> callConversation_;
  int64_t callSinceMicros_ = 0;  // server time when this run's call began (its events come after)
  bool checking_ = false;
  bool shown_ = false;
  bool failed_ = false;
};
