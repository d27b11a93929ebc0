#include "RellixApp/Source/DemoSession.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "RellixApp/Source/PushText.h"
#include "libdrellmobile/xmpp/KRMXmppHelperObjects.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;
// How long the one-shot run waits for the pushed message.
constexpr int64_t kPushWaitSeconds = 30;

// The account side of the connection: the token was fetched once from the
// stand-ins, so there is nothing to refresh.
class DemoAccount : public KRMNetworkApiDelegate {
 public:
  DemoAccount(std::string email, std::string token) : email_(std::move(email)), token_(std::move(token)) {}
  std::string refreshToken() override { return ""; }
  void fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) override { handler(token_, plat::Error()); }
  std::string emailAddress() override { return email_; }
  std::string resourcePrefix() override { return "rellix-demo"; }
  void invalidateAuthenticationWithRefreshToken(const std::string&) override {
    std::printf("rellix: the XMPP server refused the demo account's token\n");
    std::fflush(stdout);
  }

 private:
  std::string email_;
  std::string token_;
};

}  // namespace

// Hears the connection manager on its threads and hands everything to the
// session on the main queue, where it lives.
class DemoConnectionOwner : public KRMXmppClientOwner, public std::enable_shared_from_this<DemoConnectionOwner> {
 public:
  DemoConnectionOwner(std::shared_ptr<KRCAsyncQueues> queues, DemoSession* session)
      : queues_(std::move(queues)), session_(session) {}

  void forgetSession() {
    std::lock_guard<std::mutex> hold(lock_);
    session_ = nullptr;
  }

  void willConnect() override { say("rellix: xmpp: connecting"); }
  void didConnect() override {
    post([](DemoSession* s) { s->didConnect(); });
  }
  void didDisconnectWithResultCode(int32_t code) override {
    say("rellix: xmpp: disconnected (code " + std::to_string(code) + ")");
    post([code](DemoSession* s) {
      s->disconnected_ = true;
      if (code != 0) s->didFail(code);
    });
  }
  void dispatchErrorToObservers(int32_t code) override { say("rellix: xmpp: error " + std::to_string(code)); }
  void xmppClient_didReceiveBatchUpdatePush(KRMXmppClient*, const std::shared_ptr<CPBClientBatchUpdate>& update) override {
    std::string text = PushTextForBatchUpdate(update);
    post([text = std::move(text)](DemoSession* s) { s->didReceivePush(text); });
  }

 private:
  void say(const std::string& line) {
    queues_->dispatchOnMainQueue([line] {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  }
  template <typename F>
  void post(F f) {
    auto self = shared_from_this();
    queues_->dispatchOnMainQueue([self, f] {
      DemoSession* session = nullptr;
      {
        std::lock_guard<std::mutex> hold(self->lock_);
        session = self->session_;
      }
      if (session) f(session);
    });
  }
  std::shared_ptr<KRCAsyncQueues> queues_;
  std::mutex lock_;
  DemoSession* session_;
};

DemoSession::DemoSession(std::shared_ptr<KRCAsyncQueues> queues) : queues_(std::move(queues)) {}

DemoSession::~DemoSession() {
  if (owner_) owner_->forgetSession();
  if (writer_.joinable()) writer_.join();
}

bool DemoSession::start(const DemoSessionOptions& options) {
  options_ = options;
  const auto text = plat::files::readTextFile(options.addressesFile, 1 << 20);
  const auto addresses = text ? plat::JSON::parse(*text) : std::nullopt;
  KRMRootServiceSettings services;
  if (!addresses || !KRMRootServiceSettings::fromStandinsAddressesFile(options.addressesFile, &services)) {
    std::fprintf(stderr, "rellix: cannot use the addresses file %s\n", options.addressesFile.c_str());
    return false;
  }
  const plat::Value* ca = addresses->find("caCertificate");
  const plat::Value* endpoints = addresses->find("endpoints");
  const plat::Value* controlUrl = endpoints ? endpoints->find("control") : nullptr;
  if (!ca || !controlUrl || !control_.setBaseUrl(controlUrl->stringValue())) {
    std::fprintf(stderr, "rellix: the addresses file names no CA or no loopback control endpoint\n");
    return false;
  }
  std::printf("rellix: services from %s: API front end %s, OAuth %s\n", options.addressesFile.c_str(),
              services.apiFrontEndHost.c_str(), services.accountsHost.c_str());

  const size_t colon = options.xmppServer.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "rellix: --xmpp wants HOST:PORT\n");
    return false;
  }
  KRMXmppSettings xmpp;
  xmpp.productionChatHost = xmpp.betaChatHost = options.xmppServer.substr(0, colon);
  xmpp.chatPort = std::atoi(options.xmppServer.c_str() + colon + 1);
  xmpp.pushSenderJid = options.pushSenderJid;
  xmpp.trustedCAFile = ca->stringValue();  // the server's certificate comes from the stand-ins' CA
  KRMXmppSetSettings(xmpp);
  KRMXmppInitializeSSL();

  // The model root's OAuth sign-in does not yet carry a whole account (its
  // self-info step is not wired to the chat API), so the token comes from
  // the stand-ins directly.
  std::string error;
  auto tokens = control_.post("/people/" + options.account + "/signin", plat::Value::dictionary(), &error);
  const plat::Value* token = tokens ? tokens->find("access_token") : nullptr;
  if (!token || token->stringValue().empty()) {
    std::fprintf(stderr, "rellix: no token for %s: %s\n", options.account.c_str(), error.c_str());
    return false;
  }
  std::printf("rellix: access token for %s taken from the stand-ins' control endpoint "
              "(not the OAuth sign-in through the model root, which is not complete yet)\n",
              options.account.c_str());

  messageText_ = "Hello from " + options.otherPerson;
  owner_ = std::make_shared<DemoConnectionOwner>(queues_, this);
  client_ = KRMXmppClientCreate(owner_, std::make_shared<DemoAccount>(options.account, token->stringValue()));
  std::printf("rellix: xmpp: signing %s in at %s (TLS checked against %s)\n", options.account.c_str(),
              options.xmppServer.c_str(), xmpp.trustedCAFile.c_str());
  client_->signIn();
  if (!options.stay) {
    queues_->dispatchAfterDelay_onMainQueue(kPushWaitSeconds * kSecond, [this] {
      if (sawMessage_ || failed_) return;
      std::printf("rellix: no push came within %lld s\n", static_cast<long long>(kPushWaitSeconds));
      failed_ = true;
      plat::stopMainLoop();
    });
  }
  std::fflush(stdout);
  return true;
}

void DemoSession::didConnect() {
  std::printf("rellix: xmpp: signed in as %s; push subscription sent to %s\n", options_.account.c_str(),
              options_.pushSenderJid.c_str());
  std::fflush(stdout);
  if (!writer_.joinable()) writer_ = std::thread([this] { writeAsOtherPerson(); });
}

// Writer thread: the other participant opens a conversation with the demo
// account and writes to it; the stand-ins queue a push batch for each.
void DemoSession::writeAsOtherPerson() {
  std::string error;
  auto conversation = control_.post("/conversations",
                                    plat::Value::dictionary({{"creator", options_.otherPerson},
                                                             {"participants", plat::Value::array({options_.account})},
                                                             {"status", "active"}}),
                                    &error);
  const plat::Value* id = conversation ? conversation->find("id") : nullptr;
  const std::string text = messageText_;
  std::optional<plat::Value> sent;
  if (id) {
    sent = control_.post("/conversations/" + id->stringValue() + "/messages",
                         plat::Value::dictionary({{"sender", options_.otherPerson}, {"text", text}}), &error);
  }
  const std::string conversationId = id ? id->stringValue() : "";
  const bool ok = sent.has_value();
  queues_->dispatchOnMainQueue([this, ok, error, conversationId, text] {
    if (!ok) {
      std::printf("rellix: the other participant could not write: %s\n", error.c_str());
      didFail(-1);
      return;
    }
    std::printf("rellix: %s wrote \"%s\" in conversation %s (through the stand-ins' control endpoint)\n",
                options_.otherPerson.c_str(), text.c_str(), conversationId.c_str());
    std::fflush(stdout);
  });
}

void DemoSession::didReceivePush(const std::string& text) {
  ++pushes_;
  std::printf("rellix: push %d received over XMPP:\n%s", pushes_, text.c_str());
  std::fflush(stdout);
  if (text.find(messageText_) != std::string::npos && !sawMessage_) {
    sawMessage_ = true;
    std::printf("rellix: the message came back through the push channel\n");
    std::fflush(stdout);
    if (!options_.stay) plat::stopMainLoop();
  }
}

void DemoSession::didFail(int code) {
  if (failed_ || sawMessage_) return;
  failed_ = true;
  std::printf("rellix: the demo session failed (code %d)\n", code);
  std::fflush(stdout);
  plat::stopMainLoop();
}

void DemoSession::stop() {
  if (writer_.joinable()) writer_.join();
  // What the writer and the connection posted still runs before sign-out.
  plat::pumpMainQueueUntilIdle();
  if (!client_) return;
  client_->signOut();
  plat::pumpMainQueueUntil([this] { return disconnected_.load(); }, 10 * kSecond);
  std::printf("rellix: xmpp: signed out\n");
  owner_->forgetSession();
  // The manager's last reference must go after its sign-out ran on the
  // signaling thread.
  auto done = std::make_shared<std::atomic<bool>>(false);
  queues_->dispatchOnSignalingThread([done] { *done = true; });
  plat::pumpMainQueueUntil([done] { return done->load(); }, 10 * kSecond);
  client_.reset();
}
