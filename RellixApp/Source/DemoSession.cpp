#include "RellixApp/Source/DemoSession.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoUserClientParts.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/URLConnection.h"
#include "RellixApp/Source/PushText.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;
// How long the one-shot run waits for the pushed message.
constexpr int64_t kPushWaitSeconds = 60;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

// Hears the root and the demo account's user client (on the callback
// queue) and hands what matters to the session on the main queue.
class DemoSessionObserver : public KRMRootObserver,
                            public KRMTestUserClientObserver,
                            public std::enable_shared_from_this<DemoSessionObserver> {
 public:
  DemoSessionObserver(std::shared_ptr<KRCAsyncQueues> queues, DemoSession* session)
      : queues_(std::move(queues)), session_(session) {}
  // Main queue.
  void forgetSession() { session_ = nullptr; }

  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t) override {
    const int32_t state = client->state();
    post([state](DemoSession* s) { s->didChangeState(state); });
  }
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>& batch) override {
    std::string text = PushTextForBatchUpdate(batch);
    post([text = std::move(text)](DemoSession* s) { s->didReceivePush(text); });
  }
  void observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t code) override {
    say("rellix: xmpp: error " + std::to_string(code));
  }
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                           int32_t reason) override {
    post([reason](DemoSession* s) { s->didFail("the account was removed (reason " + std::to_string(reason) + ")"); });
  }

 private:
  template <typename F>
  void post(F f) {
    auto self = shared_from_this();
    queues_->dispatchOnMainQueue([self, f] {
      if (self->session_) f(self->session_);
    });
  }
  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoSession* session_;  // main queue; cleared before the session goes
};

DemoSession::DemoSession(std::shared_ptr<KRCAsyncQueues> queues) : queues_(std::move(queues)) {}

DemoSession::~DemoSession() {
  if (observer_) observer_->forgetSession();
  if (writer_.joinable()) writer_.join();
}

bool DemoSession::start(const DemoSessionOptions& options) {
  options_ = options;
  const auto text = plat::files::readTextFile(options.addressesFile, 1 << 20);
  const auto addresses = text ? plat::JSON::parse(*text) : std::nullopt;
  KRMRootServiceSettings settings;
  if (!addresses || !KRMRootServiceSettings::fromStandinsAddressesFile(options.addressesFile, &settings)) {
    std::fprintf(stderr, "rellix: cannot use the addresses file %s\n", options.addressesFile.c_str());
    return false;
  }
  const plat::Value* endpoints = addresses->find("endpoints");
  const plat::Value* controlUrl = endpoints ? endpoints->find("control") : nullptr;
  if (settings.trustedCAFile.empty() || !controlUrl || !control_.setBaseUrl(controlUrl->stringValue())) {
    std::fprintf(stderr, "rellix: the addresses file names no CA or no loopback control endpoint\n");
    return false;
  }
  const size_t colon = options.xmppServer.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "rellix: --xmpp wants HOST:PORT\n");
    return false;
  }
  const char* password = std::getenv("RELLIX_DEMO_PASSWORD");
  if (!password || !*password) {
    std::fprintf(stderr, "rellix: RELLIX_DEMO_PASSWORD holds no password for %s\n", options.account.c_str());
    return false;
  }
  // The XMPP server runs beside the stand-ins, its certificate from their CA.
  settings.xmppHost = settings.xmppBetaHost = options.xmppServer.substr(0, colon);
  settings.xmppPort = std::atoi(options.xmppServer.c_str() + colon + 1);
  settings.xmppPushSenderJid = options.pushSenderJid;
  plat::URLConnection::setAdditionalCertificateAuthorityFile(settings.trustedCAFile);
  say("rellix: services from " + options.addressesFile + ": API front end " + settings.apiFrontEndHost + ", OAuth " +
      settings.accountsHost + ", XMPP " + options.xmppServer);

  auto& app = plat::Application::sharedApplication();
  auto factory = KRMLiveUserClientPartsFactory::factoryWithSettings(settings);
  // Each account's social-network syncer comes from the library above the model.
  KRMKVexoSetUpPartsFactory(*factory);
  root_ = KRMModel::rootForAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      app.bundleIdentifier(), "en_US", app.bundleVersion(), 1, {}, "rellix", false, factory, settings);
  if (!root_) {
    std::fprintf(stderr, "rellix: the model did not start (no SQLite or no data folder)\n");
    return false;
  }
  KRMLiveUserClientPartsFactory::provideTavloClientsToAnalytics(root_->analytics(), root_);
  observer_ = std::make_shared<DemoSessionObserver>(queues_, this);
  root_->addObserver(observer_);
  say("rellix: model root started (" + std::to_string(root_->userClients().size()) + " accounts kept from before)");
  messageText_ = "Hello from " + options.otherPerson;

  // The provider's sign-in page, answered as the user would: the form post
  // with the account's address and password, whose cookies carry the code.
  const auto& cls = KTMOAuth2SignInInternal::signInClass();
  auto authentication = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(
      cls, root_->oAuth2Scope(), root_->clientId(), root_->clientSecret());
  const std::string email = options.account;
  const std::string secret = password;
  const std::string clientId = root_->clientId();
  auto owner = std::make_shared<int>(0);
  signIn_ = cls.create(
      authentication, cls.kavoraAuthorizationURL(), owner,
      [email, secret, clientId](KTMOAuth2SignIn& signIn, const std::optional<plat::URLRequest>& page) {
        if (!page) return;
        plat::URLRequest post(page->url());
        post.setHTTPMethod("POST");
        post.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
        auto fetcher = KTMHTTPFetcher::fetcherWithRequest(post);
        fetcher->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
        fetcher->setPostData(plat::dataFromString("client_id=" + plat::formURLEncode(clientId) +
                                                  "&Email=" + plat::formURLEncode(email) +
                                                  "&Passwd=" + plat::formURLEncode(secret) + "&signIn=1"));
        auto held = signIn.shared_from_this();
        fetcher->beginFetchWithCompletionHandler(
            [held, fetcher](const std::optional<plat::Data>&, const std::optional<plat::Error>& error) {
              if (error || !fetcher->response()) {
                held->loadFailedWithError(error.value_or(plat::Error()));
                return;
              }
              plat::HTTPCookieStorage storage;
              storage.setCookies(plat::HTTPCookie::cookiesWithResponse(*fetcher->response()));
              held->cookiesChanged(storage);
            });
      },
      [this](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<plat::Error>& error) {
        if (error) return didFail("the sign-in page refused " + options_.account);
        signedIn(auth);
      });
  signIn_->setShouldFetchKavoraUserEmail(true);
  if (!signIn_->startSigningIn()) {
    std::fprintf(stderr, "rellix: the sign-in could not start\n");
    return false;
  }
  say("rellix: signing " + options.account + " in through the provider's page at " + settings.accountsHost);
  if (!options.stay) {
    queues_->dispatchAfterDelay_onMainQueue(kPushWaitSeconds * kSecond, [this] {
      if (sawMessage_ || failed_) return;
      didFail("no push came within " + std::to_string(kPushWaitSeconds) + " s");
    });
  }
  return true;
}

void DemoSession::signedIn(const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  say("rellix: signed in as " + authentication->userEmail() + "; adding the account");
  root_->addNewUserClientWithOAuth2Authentication_completionHandler(
      authentication, [this](int32_t code, std::shared_ptr<KRMUserClient> client) {
        queues_->dispatchOnMainQueue([this, code, client] { added(code, client); });
      });
}

void DemoSession::added(int32_t code, const std::shared_ptr<KRMUserClient>& client) {
  if (failed_) return;
  if (code != 0 || !client) return didFail("the account was not added (code " + std::to_string(code) + ")");
  client_ = client;
  client_->addObserver(observer_);
  say("rellix: account added; its user client starts its stores and goes online");
  didChangeState(client_->state());
}

void DemoSession::didChangeState(int32_t state) {
  static const char* const kNames[] = {"shut down", "initializing", "not connected", "connecting", "connected"};
  if (!client_) return;
  say(std::string("rellix: user client ") + (state >= 0 && state <= 4 ? kNames[state] : "?") +
      (state == 2 && client_->previousDisconnectionResultCode() != 0
           ? " (code " + std::to_string(client_->previousDisconnectionResultCode()) + ")"
           : ""));
  if (state == 4 && !wrote_) {
    wrote_ = true;
    say("rellix: xmpp: signed in with the account's token; push subscription sent to " + options_.pushSenderJid);
    writer_ = std::thread([this] { writeAsOtherPerson(); });
  }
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
    if (!ok) return didFail("the other participant could not write: " + error);
    say("rellix: " + options_.otherPerson + " wrote \"" + text + "\" in conversation " + conversationId +
        " (through the stand-ins' control endpoint)");
  });
}

void DemoSession::didReceivePush(const std::string& text) {
  ++pushes_;
  std::printf("rellix: push %d reached the user client:\n%s", pushes_, text.c_str());
  std::fflush(stdout);
  if (text.find(messageText_) != std::string::npos && !sawMessage_) {
    sawMessage_ = true;
    say("rellix: the message came back through the push channel");
    if (!options_.stay) plat::stopMainLoop();
  }
}

void DemoSession::didFail(const std::string& why) {
  if (failed_ || sawMessage_) return;
  failed_ = true;
  say("rellix: the demo session failed: " + why);
  plat::stopMainLoop();
}

void DemoSession::stop() {
  if (writer_.joinable()) writer_.join();
  // What the writer and the model posted still runs before the shut-down.
  plat::pumpMainQueueUntilIdle();
  if (signIn_) signIn_->cancelSigningIn();
  signIn_.reset();
  if (observer_) observer_->forgetSession();
  if (!root_) return;
  root_->goOfflineWithShutdown(true);
  client_.reset();
  root_.reset();
  // The connection managers sign out and go on the signaling thread; wait
  // until it has done both.
  auto done = std::make_shared<std::atomic<bool>>(false);
  queues_->dispatchOnSignalingThread([done] { *done = true; });
  plat::pumpMainQueueUntil([done] { return done->load(); }, 10 * kSecond);
  queues_->waitForSignalingThreadFinish();
  plat::pumpMainQueueUntilIdle();
  say("rellix: model shut down");
}
