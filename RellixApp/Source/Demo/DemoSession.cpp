#include "RellixApp/Source/Demo/DemoSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoUserClientParts.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosInstall.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/URLConnection.h"
#include "RellixApp/Source/Demo/AddressesFile.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/DemoCall.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"
#include "RellixApp/Source/Demo/FailureText.h"
#include "RellixApp/Source/Demo/DemoSessionObserver.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

using namespace demo_session;

DemoSession::DemoSession(std::shared_ptr<KRCAsyncQueues> queues) : queues_(std::move(queues)) {}

DemoSession::~DemoSession() {
  if (observer_) observer_->forgetSession();
  alive_.reset();
  for (auto& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

bool DemoSession::start(const DemoSessionOptions& options) {
  options_ = options;
  auto refuse = [](const std::string& why) {
    AppOutputFail("rellix: " + why);
    return false;
  };
  std::string why;
  auto addresses = ReadAddressesFile(options.addressesFile, &why);
  if (!addresses) return refuse(why);
  KRMRootServiceSettings settings = addresses->settings;
  // Plain HTTP, so only ever on this machine; elsewhere the session does
  // without it.
  hasControl_ = addresses->controlUrl && control_.setBaseUrl(*addresses->controlUrl);
  controlToken_ = addresses->controlToken.value_or("");
  control_.setToken(controlToken_);
  const size_t colon = options.xmppServer.rfind(':');
  if (colon == std::string::npos || colon + 1 == options.xmppServer.size()) {
    return refuse("--xmpp wants HOST:PORT, not \"" + options.xmppServer + "\"");
  }
  if (!options.others.empty() && options.others.size() != 2) {
    return refuse("the demo group wants two other people (--other twice), not " + std::to_string(options.others.size()));
  }
  const char* password = std::getenv("RELLIX_DEMO_PASSWORD");
  if (!password || !*password) {
    return refuse("RELLIX_DEMO_PASSWORD holds no password for " + options.account);
  }
  password_ = password;
  // The XMPP server runs beside the stand-ins, its certificate from their
  // CA unless it names its own.
  settings.xmppHost = settings.xmppBetaHost = options.xmppServer.substr(0, colon);
  settings.xmppPort = std::atoi(options.xmppServer.c_str() + colon + 1);
  settings.xmppPushSenderJid = options.pushSenderJid;
  plat::URLConnection::setAdditionalCertificateAuthorityFile(settings.trustedCAFile);
  if (!options.xmppCAFile.empty()) settings.trustedCAFile = options.xmppCAFile;
  // A call can be started from the window in any session: its rooms
  // and media services are the given ones.
  setUpCallServices(&settings);
  if (callMode() && !setUpCall(&why)) return refuse(why);
  settings_ = settings;
  say("rellix: services from " + options.addressesFile + ": API front end " + settings.apiFrontEndHost + ", OAuth " +
      settings.accountsHost + ", XMPP " + options.xmppServer);
  if (!hasControl_) {
    say(std::string("rellix: ") +
        (addresses->controlUrl ? "the control endpoint " + *addresses->controlUrl + " is not a loopback http URL"
                               : std::string("the addresses file names no control endpoint")) +
        ", so the steps that act as the other people are skipped");
  }

  auto& app = plat::Application::sharedApplication();
  auto factory = KRMLiveUserClientPartsFactory::factoryWithSettings(settings);
  // Each account's social-network syncer comes from the library above the model.
  KRMKVexoSetUpPartsFactory(*factory);
  // And each account's calls from the call model's.
  KRMTavlosSetUpPartsFactory(*factory);
  root_ = KRMModel::rootForAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      app.bundleIdentifier(), "en_US", app.bundleVersion(), 1, {}, "rellix", false, factory, settings);
  if (!root_) {
    // The root says no more than that it failed; its data folder is the
    // one thing here that can say why.
    std::string folder;
    KRMDataDirectoryPath(&folder);
    return refuse("the model did not start: " + (folder.empty() ? std::string("its SQLite library did not start") : folder));
  }
  KRMLiveUserClientPartsFactory::provideTavloClientsToAnalytics(root_->analytics(), root_);
  observer_ = std::make_shared<DemoSessionObserver>(queues_, this);
  root_->addObserver(observer_);

  // An account signed in on an earlier run is still here, with its stores
  // and tokens: it goes on from where it stopped, as an application does
  // each morning, with no new sign-in.
  if (auto kept = root_->userClientForEmailAddress(options.account)) {
    say("rellix: " + options.account + " is still signed in from the last run; opening what this device keeps of it");
    keptAccount_ = true;
    adopt(kept);
  } else if (options.signInInWindow) {
    say("rellix: waiting for " + options.account + " to sign in on the window's sign-in page");
  } else if (!startSignIn()) {
    return refuse("the sign-in of " + options.account + " could not start");
  }
  if (!options.stay) {
    // A call waits for its ring and runs for its time besides.
    if (callMode()) options_.timeoutSeconds = std::max<int64_t>(options_.timeoutSeconds, 240 + options_.callSeconds);
    later(options_.timeoutSeconds * kSecond, [this] {
      if (!shown_) didFail("the demo did not finish within " + std::to_string(options_.timeoutSeconds) + " s");
    });
  }
  return true;
}

// The provider's sign-in page, answered as the user would: the form post
// with the account's address and password, whose cookies carry the code.
// A refusal or an unreachable page ends the session with the server's
// answer; the sign-in itself would wait for a page that never comes.
bool DemoSession::startSignIn() {
  // The provider's flow, which the model root installed at its start.
  const auto& cls = KTMOAuth2ViewControllerTouch::signInClass();
  auto authentication = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(
      cls, root_->oAuth2Scope(), root_->clientId(), root_->clientSecret());
  const std::string email = options_.account;
  const std::string secret = password_;
  const std::string clientId = root_->clientId();
  const std::string host = settings_.accountsHost;
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> alive = alive_;
  auto queues = queues_;
  auto failed = [this, alive, queues](std::string why) {
    queues->dispatchOnMainQueue([this, alive, why] {
      if (alive.lock()) didFail(why);
    });
  };
  signIn_ = cls.create(
      authentication, cls.kavoraAuthorizationURL(), owner,
      [email, secret, clientId, host, failed](KTMOAuth2SignIn& signIn, const std::optional<plat::URLRequest>& page) {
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
            [held, fetcher, email, host, failed](const std::optional<plat::Data>& body, const std::optional<plat::Error>& error) {
              if (error || !fetcher->response()) {
                held->cancelSigningIn();
                const std::string what = error ? FailureTextForError(*error, host) : "no answer from " + host;
                const bool refused = error && error->domain() == kKTMHTTPFetcherStatusDomain;
                return failed(std::string(refused ? "the sign-in page refused " : "the sign-in page could not be loaded for ") +
                              email + ": " + what);
              }
              plat::HTTPCookieStorage storage;
              storage.setCookies(plat::HTTPCookie::cookiesWithResponse(*fetcher->response()));
              if (!held->cookiesChanged(storage)) {
                held->cancelSigningIn();
                const std::string answer = body ? FailureTextOfAnswer(std::string(body->begin(), body->end())) : "";
                failed("the sign-in page at " + host + " did not sign " + email + " in" +
                       (answer.empty() ? std::string(" (its answer carried no code)") : ": " + answer));
              }
            });
      },
      [this](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>& auth, const std::optional<plat::Error>& error) {
        if (error) return didFail("the sign-in of " + options_.account + " failed: " + FailureTextForError(*error));
        signedIn(auth);
      });
  signIn_->setShouldFetchKavoraUserEmail(true);
  if (!signIn_->startSigningIn()) return false;
  say("rellix: signing " + options_.account + " in through the provider's page at " + settings_.accountsHost);
  return true;
}

void DemoSession::signedIn(const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  say("rellix: signed in as " + authentication->userEmail() + "; adding the account");
  std::weak_ptr<int> alive = alive_;
  root_->addNewUserClientWithOAuth2Authentication_completionHandler(
      authentication, [this, alive, queues = queues_](int32_t code, std::shared_ptr<KRMUserClient> client) {
        queues->dispatchOnMainQueue([this, alive, code, client] {
          if (alive.lock()) added(code, client);
        });
      });
}

// Why the chat server did not take the account, by the public code of the
// root's answer.
std::string DemoSession::whyNotAdded(int32_t code) const {
  const std::string front = settings_.apiFrontEndHost;
  switch (code) {
    case 6: {
      const size_t colon = front.rfind(':');
      const std::string reach = colon == std::string::npos
                                    ? std::string()
                                    : FailureTextForTcpConnect(front.substr(0, colon), std::atoi(front.c_str() + colon + 1));
      return "the chat API at " + front + " gave no self info for it" +
             (reach.empty() ? std::string() : ": nothing answers there (" + reach + ")");
    }
    case 11: return "the chat API at " + front + " says the account's domain may not use the service";
    case 13: return "it is already signed in on this device";
    case 14: return "the chat API at " + front + " says it is no social-network user";
    case 15: return "the chat API at " + front + " says its chat archive is off";
    case 16: return "the chat API at " + front + " says it is a page, not a person";
    default: return FailureTextForResultCode(code, chatApi());
  }
}

void DemoSession::added(int32_t code, const std::shared_ptr<KRMUserClient>& client) {
  if (failed_) return;
  if (code != 0 || !client) return didFail("the account " + options_.account + " was not added: " + whyNotAdded(code));
  say("rellix: account added; it gets its storage on this device and goes online");
  adopt(client);
}

// An account the window's sign-in page added: the demo account goes on
// from there as if the session had signed it in itself.
void DemoSession::didAddAccount(const std::shared_ptr<KRMUserClient>& client) {
  if (!options_.signInInWindow || client_ || step_ != Step::SigningIn || !client) return;
  say("rellix: " + client->selfEmailAddress() + " signed in in the window; it gets its storage on this device and goes online");
  adopt(client);
}

void DemoSession::adopt(const std::shared_ptr<KRMUserClient>& client) {
  client_ = client;
  client_->addObserver(observer_);
  step_ = Step::Connecting;
  didChangeState(client_->state());
}

void DemoSession::didRemoveAccount(const std::shared_ptr<KRMUserClient>& client, int32_t reason) {
  if (!client || client != client_) return;
  client_.reset();
  // A kept sign-in the services no longer take (they were set up anew, or
  // the token was revoked): signed out, so sign in again, once.
  if (reason == 1 && keptAccount_ && !signIn_ && step_ == Step::Connecting) {
    say("rellix: the services no longer take the saved sign-in of " + options_.account + "; signing in again");
    step_ = Step::SigningIn;
    if (!startSignIn()) didFail("the sign-in of " + options_.account + " could not start");
    return;
  }
  didFail(reason == 1 ? "the services refused the sign-in of " + options_.account + " (its tokens are no longer valid)"
                      : options_.account + " was signed out");
}

void DemoSession::didFail(const std::string& why) {
  if (failed_ || shown_) return;
  failed_ = true;
  step_ = Step::Done;
  AppOutputFail("rellix: " + why);
  plat::stopMainLoop();
}

// Runs every model queue dry a few times over (a block may queue work on
// another), answering the main queue meanwhile.
void DemoSession::drainModelQueues() {
  for (int round = 0; round < 3; ++round) {
    auto left = std::make_shared<std::atomic<int>>(4);
    auto done = [left] { --*left; };
    queues_->dispatchOnSyncQueue(done);
    queues_->dispatchOnSyncKVexoQueue(done);
    queues_->dispatchOnSyncMediaQueue(done);
    queues_->dispatchOnAnalyticsQueue(done);
    plat::pumpMainQueueUntil([left] { return left->load() == 0; }, 10 * kSecond);
    plat::pumpMainQueueUntilIdle();
  }
}

void DemoSession::stop() {
  if (call_) call_->stop();
  for (auto& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
  // What the helpers and the model posted still runs before the shut-down.
  plat::pumpMainQueueUntilIdle();
  if (signIn_) signIn_->cancelSigningIn();
  signIn_.reset();
  if (observer_) observer_->forgetSession();
  alive_.reset();
  group_.reset();
  callConversation_.reset();
  sent_.clear();
  if (!root_) return;
  root_->goOfflineWithShutdown(true);
  // The shut-down closes the databases on the model's queues; letting them
  // finish first keeps the stores' last writes ahead of the process's end
  // (the root itself would be safe to release earlier).
  drainModelQueues();
  client_.reset();
  root_.reset();
  // Its sound goes with the last call.
  call_.reset();
  // The connection managers sign out and go on the signaling thread; wait
  // until it has done both.
  auto done = std::make_shared<std::atomic<bool>>(false);
  queues_->dispatchOnSignalingThread([done] { *done = true; });
  plat::pumpMainQueueUntil([done] { return done->load(); }, 10 * kSecond);
  queues_->waitForSignalingThreadFinish();
  plat::pumpMainQueueUntilIdle();
  AppOutputDiagnostic("rellix: model shut down");
}
