// What the main job shows against running services, through the model: the
// root with the application's parts, the demo account signed in through the
// provider's sign-in page (answered here as a scripted web view would) and
// added, its user client online over XMPP with its own token, another
// participant writing to it through the stand-ins' control endpoint, and
// every batch pushed to the account printed as text once it reached the
// user client.
//
// Lives on the main queue; start() and stop() come from main().
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "RellixApp/Source/StandinControl.h"

class KRCAsyncQueues;
class KRMRoot;
class KRMUserClient;
class KTMOAuth2Authentication;
class KTMOAuth2SignIn;
class DemoSessionObserver;

struct DemoSessionOptions {
  std::string addressesFile;   // the stand-ins' addresses file
  std::string xmppServer;      // host:port of the XMPP server
  std::string pushSenderJid;   // the push component's domain
  std::string account;         // the demo account's e-mail address
  std::string otherPerson;     // who writes to it
  bool stay = false;           // keep the session until interrupted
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
  // True once the message written by the other participant came back
  // pushed (and nothing failed).
  bool succeeded() const { return sawMessage_ && !failed_; }

 private:
  friend class DemoSessionObserver;
  // Main queue.
  void signedIn(const std::shared_ptr<KTMOAuth2Authentication>& authentication);
  void added(int32_t code, const std::shared_ptr<KRMUserClient>& client);
  void didChangeState(int32_t state);
  void didReceivePush(const std::string& text);
  void didFail(const std::string& why);
  void writeAsOtherPerson();

  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoSessionOptions options_;
  StandinControl control_;
  std::shared_ptr<KRMRoot> root_;
  std::shared_ptr<KRMUserClient> client_;
  std::shared_ptr<DemoSessionObserver> observer_;
  std::shared_ptr<KTMOAuth2SignIn> signIn_;
  std::thread writer_;  // the control calls block, so they run off the main queue
  std::string messageText_;
  bool wrote_ = false;
  bool sawMessage_ = false;
  bool failed_ = false;
  int pushes_ = 0;
};
