// What the main job shows against running services: the demo account signs
// in to the XMPP server with its token, subscribes to the push channel,
// another participant writes to it through the stand-ins' control endpoint,
// and every batch pushed to the account is printed as text.
//
// Lives on the main queue; start() and stop() come from main().
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "RellixApp/Source/StandinControl.h"

class KRCAsyncQueues;
class KRMXmppClient;
class DemoConnectionOwner;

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

  // Reads the addresses, fetches the token and starts the sign-in. False
  // (with the reason printed) when it cannot begin.
  bool start(const DemoSessionOptions& options);
  // Signs out and waits until the connection is down.
  void stop();
  // True once the message written by the other participant came back
  // pushed (and nothing failed).
  bool succeeded() const { return sawMessage_ && !failed_; }

 private:
  friend class DemoConnectionOwner;
  // Main queue.
  void didConnect();
  void didFail(int code);
  void didReceivePush(const std::string& text);
  void writeAsOtherPerson();

  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoSessionOptions options_;
  StandinControl control_;
  std::shared_ptr<DemoConnectionOwner> owner_;
  std::shared_ptr<KRMXmppClient> client_;
  std::thread writer_;  // the control calls block, so they run off the main queue
  std::string messageText_;
  std::atomic<bool> disconnected_{false};
  bool sawMessage_ = false;
  bool failed_ = false;
  int pushes_ = 0;
};
