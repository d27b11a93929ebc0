/*
 * Runs one demo session against the model, from reading the addresses to an orderly shut-down.
 * start checks its input, builds the model root and begins the sign-in, then returns; the rest
 * arrives as callbacks, with signedIn adding the account and added attaching the observer to its
 * client. didFail records the first failure and stops the main loop but takes nothing apart. That
 * is the work of stop, whose order matters: helpers, sign-in, observer, model, signaling thread.
 * Work posted for later holds a weak reference to `alive_`, so it can tell whether the session is
 * still there.
 */
#include "RellixApp/Source/DemoSession.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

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
#include "RellixApp/Source/DemoSessionInternal.h"
#include "RellixApp/Source/DemoSessionObserver.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"

using namespace demo_session;

DemoSession::DemoSession(std::shared_ptr<KRCAsyncQueues> queues) : queues_(std::move(queues)) {}

DemoSession::~DemoSession() {
  // The observer was built with a bare pointer to this session and is shared with the model, so it
  // may live longer; it has to drop the pointer before the session goes.
  if (observer_) observer_->forgetSession();
  alive_.reset();
  for (auto& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

bool DemoSession::start(const DemoSessionOptions& options) {
  options_ = options;
  const auto text = plat::files::readTextFile(options.addressesFile, 1 << 20);
  // Parsed here for the control endpoint alone; the service settings are read from the same file
  // by their own function.
  const auto addresses = text ? plat::JSON::parse(*text) : std::nullopt;
  KRMRootServiceSettings settings;
  if (!addresses || !KRMRootServiceSettings::fromStandinsAddressesFile(options.addressesFile, &settings)) {
    std::fprintf(stderr, "rellix: cannot use the addresses file %s\n", options.addressesFile.c_str());
    return false;
  }
  const plat::Value* endpoints = addresses->find("endpoints");
  const plat::Value* controlUrl = endpoints ? endpoints->find("control") : nullptr;
  if (settings.trustedCAFile.empty()) {
    std::fprintf(stderr, "rellix: the addresses file names no CA\n");
    return false;
  }
  // Plain HTTP, so only ever on this machine; elsewhere the session does
  // without it.
  hasControl_ = controlUrl && control_.setBaseUrl(controlUrl->stringValue());
  // The last colon divides host from port, so "localhost:5222" gives "localhost" and 5222.
  const size_t colon = options.xmppServer.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "rellix: --xmpp wants HOST:PORT\n");
    return false;
  }
  // Either nobody or exactly two: an empty list passes, one or three do not.
  if (!options.others.empty() && options.others.size() != 2) {
    std::fprintf(stderr, "rellix: the demo group wants two other people\n");
    return false;
  }
  const char* password = std::getenv("RELLIX_DEMO_PASSWORD");
  // An unset variable and an empty one are refused alike. This is the last check of the input
  // before the model is built, so a false return up to here leaves no model to shut down.
  if (!password || !*password) {
    std::fprintf(stderr, "rellix: RELLIX_DEMO_PASSWORD holds no password for %s\n", options.account.c_str());
    return false;
  }
  // The XMPP server runs beside the stand-ins, its certificate from their
  // CA unless it names its own.
  settings.xmppHost = settings.xmppBetaHost = options.xmppServer.substr(0, colon);
  settings.xmppPort = std::atoi(options.xmppServer.c_str() + colon + 1);
  settings.xmppPushSenderJid = options.pushSenderJid;
  plat::URLConnection::setAdditionalCertificateAuthorityFile(settings.trustedCAFile);
  if (!options.xmppCAFile.empty()) settings.trustedCAFile = options.xmppCAFile;
  say("rellix: services from " + options.addressesFile + ": API front end " + settings.apiFrontEndHost + ", OAuth " +
      settings.accountsHost + ", XMPP " + options.xmppServer);
  if (!hasControl_) {
    say(std::string("rellix: ") +
        (controlUrl ? "the control endpoint " + controlUrl->stringValue() + " is not a loopback http URL"
                    : std::string("the addresses file names no control endpoint")) +
        ", so the steps that act as the other people are skipped");
  }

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
        // Answers straight to the page's own address, without loading the form first.
        plat::URLRequest post(page->url());
        post.setHTTPMethod("POST");
        post.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
        auto fetcher = KTMHTTPFetcher::fetcherWithRequest(post);
        // The fetcher keeps no cookies itself; they are taken from the response below and handed
        // to the sign-in in a storage made for this one answer.
        fetcher->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
        // Each value is encoded by itself, because the body is split at "&" and "=": a password
        // "a&b" sent raw would end at "a".
        fetcher->setPostData(plat::dataFromString("client_id=" + plat::formURLEncode(clientId) +
                                                  "&Email=" + plat::formURLEncode(email) +
                                                  "&Passwd=" + plat::formURLEncode(secret) + "&signIn=1"));
        // The handler holds the sign-in and the fetcher, so both last until the answer is in, even
        // if stop() lets go of `signIn_` meanwhile.
        auto held = signIn.shared_from_this();
        fetcher->beginFetchWithCompletionHandler(
            [held, fetcher](const std::optional<plat::Data>&, const std::optional<plat::Error>& error) {
              if (error || !fetcher->response()) {
                // A missing response counts as a failure even when no error came with it; a
                // default error then stands in.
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
    // The time runs from here, after the sign-in has started. If the demo has been shown by then,
    // the block does nothing; with `stay` there is no limit at all.
    later(options.timeoutSeconds * kSecond, [this] {
      if (!shown_) didFail("the demo did not finish within " + std::to_string(options_.timeoutSeconds) + " s");
    });
  }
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

void DemoSession::added(int32_t code, const std::shared_ptr<KRMUserClient>& client) {
  // The time limit may have failed the session while the account was being added; a late client is
  // then ignored.
  if (failed_) return;
  if (code != 0 || !client) return didFail("the account was not added (code " + std::to_string(code) + ")");
  client_ = client;
  client_->addObserver(observer_);
  step_ = Step::Connecting;
  say("rellix: account added; its user client starts its stores and goes online");
  // Handles the state the client is in now, which it may have reached before the observer was
  // added and so without a call to it.
  didChangeState(client_->state());
}

void DemoSession::didFail(const std::string& why) {
  // The first outcome stands: a failure after another failure, or after the demo was shown, is
  // dropped without a message and without stopping the loop again.
  if (failed_ || shown_) return;
  failed_ = true;
  step_ = Step::Done;
  say("rellix: the demo session failed: " + why);
  plat::stopMainLoop();
}

// Runs every model queue dry a few times over (a block may queue work on
// another), answering the main queue meanwhile.
void DemoSession::drainModelQueues() {
  // Three rounds, so that work passed from one queue to the next and on to a third still gets its
  // turn.
  for (int round = 0; round < 3; ++round) {
    // Four, one for each queue below; a queue added there must raise it, or the wait ends early.
    // The counter is shared and not a plain local because the wait gives up after ten seconds, and
    // a block that runs later still counts down.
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
  // Joined before the main queue is emptied, so that whatever the helpers posted is already in it.
  for (auto& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
  // What the helpers and the model posted still runs before the shut-down.
  plat::pumpMainQueueUntilIdle();
  if (signIn_) signIn_->cancelSigningIn();
  signIn_.reset();
  // Comes before the model goes offline, so that the changes this sets off no longer reach the
  // session. Resetting `alive_` likewise turns an added() still waiting on the main queue into
  // nothing.
  if (observer_) observer_->forgetSession();
  alive_.reset();
  group_.reset();
  sent_.clear();
  // When start() failed before the model was built, the work ends here.
  if (!root_) return;
  root_->goOfflineWithShutdown(true);
  // The shut-down closes the databases on the model's queues; letting them
  // finish first keeps the stores' last writes ahead of the process's end
  // (the root itself would be safe to release earlier).
  drainModelQueues();
  client_.reset();
  root_.reset();
  // The connection managers sign out and go on the signaling thread; wait
  // until it has done both.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Queued after the client and the root were released, so it follows what they put on the
  // signaling thread. The flag is shared because this wait too can end before the block has run.
  queues_->dispatchOnSignalingThread([done] { *done = true; });
  plat::pumpMainQueueUntil([done] { return done->load(); }, 10 * kSecond);
  queues_->waitForSignalingThreadFinish();
  // Runs what the signaling thread posted back to the main queue before it finished.
  plat::pumpMainQueueUntilIdle();
  say("rellix: model shut down");
}
