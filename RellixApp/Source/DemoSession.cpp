#include "RellixApp/Source/DemoSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoUserClientParts.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/URLConnection.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/ConversationText.h"
#include "RellixApp/Source/PushText.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignIn.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;
constexpr int64_t kPollInterval = kSecond / 5;
// With no history sync seen this long after going online, the first one
// was over before the session listened.
constexpr int64_t kQuietSyncWait = 5 * kSecond;
// Answers not pushed this long after they were written are fetched by a
// forward sync instead (the syncer's own comes only every 300 s).
constexpr int64_t kPushWait = 20 * kSecond;
constexpr uint32_t kShownConversations = 20;
constexpr uint32_t kShownEvents = 10;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int64_t nowNanos() { return plat::Clock::monotonicNanos(); }

// A small picture made here, so the demo needs no file from outside: a
// colour ramp with a band, `width` x `height`.
std::shared_ptr<plat::Image> demoPicture(int width, int height, uint32_t band) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t r = static_cast<uint32_t>(255 * x / std::max(1, width - 1));
      const uint32_t g = static_cast<uint32_t>(255 * y / std::max(1, height - 1));
      const bool inBand = y > height / 3 && y < 2 * height / 3;
      pixels[static_cast<size_t>(y) * width + x] = inBand ? band : (0xff000000u | r << 16 | g << 8 | 0x80u);
    }
  }
  return plat::Image::imageWithPixels(width, height, std::move(pixels));
}

// The ids of the events a pushed batch carries.
std::vector<std::string> eventIdsOfBatch(const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  std::vector<std::string> ids;
  auto states = batch ? batch->stateUpdateArray() : nullptr;
  for (uint32_t i = 0; states && i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientStateUpdate>(i);
    if (state && state->hasEventNotification() && state->eventNotification()->event()) {
      ids.push_back(state->eventNotification()->event()->eventId());
    }
  }
  return ids;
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
  void userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>&) override {
    // The user client posted its new value to the main queue before telling
    // us, so the session reads it there.
    post([](DemoSession* s) { s->didChangeSyncOngoing(); });
  }
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>& batch) override {
    std::string text = PushTextForBatchUpdate(batch);
    auto ids = eventIdsOfBatch(batch);
    post([text = std::move(text), ids = std::move(ids)](DemoSession* s) { s->didReceivePush(text, ids); });
  }
  void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&,
                                   const std::shared_ptr<KRMConversationEvent>& event) override {
    post([event](DemoSession* s) { s->didReceiveNewEvent(event); });
  }
  void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t code,
                                                       bool willRetry) override {
    if (code == 13) {
      say("rellix: offline: the account is in use elsewhere with this installation's resource; not trying again");
    } else {
      say("rellix: offline (error " + std::to_string(code) + ")" +
          (willRetry ? "; trying again in the background" : "; not trying again"));
    }
  }
  void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) override {
    say("rellix: back online; catching up by sync");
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
  alive_.reset();
  for (auto& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

template <typename F>
void DemoSession::later(int64_t nanoseconds, F f) {
  std::weak_ptr<int> alive = alive_;
  queues_->dispatchAfterDelay_onMainQueue(nanoseconds, [alive, f] {
    if (alive.lock()) f();
  });
}

template <typename F>
void DemoSession::offMain(F work) {
  helpers_.emplace_back(std::move(work));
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
  if (settings.trustedCAFile.empty()) {
    std::fprintf(stderr, "rellix: the addresses file names no CA\n");
    return false;
  }
  // Plain HTTP, so only ever on this machine; elsewhere the session does
  // without it.
  hasControl_ = controlUrl && control_.setBaseUrl(controlUrl->stringValue());
  const size_t colon = options.xmppServer.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "rellix: --xmpp wants HOST:PORT\n");
    return false;
  }
  if (!options.others.empty() && options.others.size() != 2) {
    std::fprintf(stderr, "rellix: the demo group wants two other people\n");
    return false;
  }
  const char* password = std::getenv("RELLIX_DEMO_PASSWORD");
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
  if (failed_) return;
  if (code != 0 || !client) return didFail("the account was not added (code " + std::to_string(code) + ")");
  client_ = client;
  client_->addObserver(observer_);
  step_ = Step::Connecting;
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
  if (state == KRMUserClient::kStateConnected && step_ == Step::Connecting) {
    step_ = Step::Syncing;
    connectedAtNanos_ = nowNanos();
    say("rellix: xmpp: signed in with the account's token; push subscription sent to " + options_.pushSenderJid);
    poll();
  }
}

void DemoSession::didChangeSyncOngoing() {
  if (!client_) return;
  if (client_->isConversationSyncOngoing()) {
    if (!sawSyncStart_) say("rellix: history sync under way");
    sawSyncStart_ = true;
  } else if (sawSyncStart_ && !sawSyncEnd_) {
    sawSyncEnd_ = true;
    say("rellix: history sync caught up");
  } else if (step_ == Step::Staying) {
    // The later rounds (the forward sync, a resync) while staying online.
    say("rellix: sync round done at " + ConversationTextTime(plat::Date::now().timeIntervalSince1970()));
  }
}

// One look at the step that waits for something, again after a moment
// until it moved on.
void DemoSession::poll() {
  if (failed_) return;
  switch (step_) {
    case Step::Syncing:
      if (sawSyncEnd_ || (!sawSyncStart_ && !client_->isConversationSyncOngoing() &&
                          nowNanos() - connectedAtNanos_ > kQuietSyncWait)) {
        return synced();
      }
      break;
    case Step::Sending:
      checkSent();
      break;
    case Step::Receiving:
      if (!forwardSyncAsked_ && nowNanos() - answeredAtNanos_ > kPushWait) askForForwardSync();
      if (hasControl_) {
        checkAnswers();
      } else {
        checkOwnAnswers();
      }
      break;
    default:
      return;
  }
  later(kPollInterval, [this] { poll(); });
}

void DemoSession::synced() {
  step_ = Step::Creating;
  showConversations(false);
}

// The people's ids and names from the stand-ins, then their persons from
// the account's persons client.
void DemoSession::lookUpPeople() {
  if (options_.others.empty()) {
    say("rellix: no other people given (--other), so no group is made");
    step_ = Step::Showing;
    return showConversations(true);
  }
  if (!hasControl_) return searchPeople();
  std::vector<std::string> emails = {options_.account};
  emails.insert(emails.end(), options_.others.begin(), options_.others.end());
  std::weak_ptr<int> alive = alive_;
  offMain([this, alive, emails] {
    std::vector<Person> people;
    std::string error;
    for (const auto& email : emails) {
      auto person = control_.get("/people/" + plat::percentEncode(email, plat::URLCharacterClass::PathSegment), &error);
      const plat::Value* id = person ? person->find("id") : nullptr;
      if (!id) break;
      const plat::Value* name = person->find("displayName");
      people.push_back({email, id->stringValue(), name ? name->stringValue() : email});
    }
    queues_->dispatchOnMainQueue([this, alive, people, error, count = emails.size()] {
      if (!alive.lock()) return;
      if (people.size() != count) return didFail("the stand-ins do not know everyone: " + error);
      people_ = people;
      std::vector<std::string> ids;
      for (const auto& person : people_) {
        namesById_[person.id] = person.name;
        ids.push_back(person.id);
      }
      ids.erase(ids.begin());  // the group is made with the others
      auto persons = client_->personsClient();
      if (!persons) return didFail("the account has no persons client");
      queues_->dispatchOnSyncQueue([this, alive, queues = queues_, persons, ids] {
        persons->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
            ids, true, [this, alive, queues = queues](int32_t code, std::vector<std::shared_ptr<void>> found) {
              std::vector<std::shared_ptr<KRMConversationsEntity>> entities;
              for (const auto& person : found) {
                if (person) entities.push_back(std::static_pointer_cast<KRMPerson>(person));
              }
              queues->dispatchOnMainQueue([this, alive, code, entities] {
                if (!alive.lock()) return;
                if (code != 0 || entities.size() != 2) {
                  return didFail("the persons of the group were not found (code " + std::to_string(code) + ")");
                }
                createGroup(entities);
              });
            });
      });
    });
  });
}

// Without the control endpoint the others are found the way a user would
// find them: the account's person search, by address.
void DemoSession::searchPeople() {
  say("rellix: looking the others up through the person search (no control endpoint to ask)");
  people_ = {{options_.account, "", ""}};
  searched_.clear();
  searchNextPerson(0);
}

void DemoSession::searchNextPerson(size_t index) {
  if (index == options_.others.size()) return createGroup(searched_);
  const std::string email = options_.others[index];
  std::weak_ptr<int> alive = alive_;
  client_->searchPersonsForQuery_maxResults_completionHandler(
      email, 5, [this, alive, queues = queues_, email, index](int32_t code, std::vector<std::shared_ptr<KRMPerson>> found) {
        queues->dispatchOnMainQueue([this, alive, email, index, code, found] {
          if (!alive.lock()) return;
          std::shared_ptr<KRMPerson> person;
          for (const auto& candidate : found) {
            if (candidate && !candidate->personId().empty()) {
              person = candidate;
              break;
            }
          }
          if (code != 0 || !person) {
            return didFail("the person search found nobody for " + email + " (code " + std::to_string(code) + ")");
          }
          const std::string name = person->displayName().empty() ? email : person->displayName();
          if (found.size() > 1) say("rellix: " + std::to_string(found.size()) + " people match " + email + "; taking " + name);
          say("rellix: " + email + " is " + name);
          people_.push_back({email, person->personId(), name});
          namesById_[person->personId()] = name;
          searched_.push_back(person);
          searchNextPerson(index + 1);
        });
      });
}

void DemoSession::createGroup(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) {
  std::weak_ptr<int> alive = alive_;
  client_->createConversationWithInvitedEntities_forceCreate_completionHandler(
      entities, true, [this, alive, queues = queues_](int32_t code, std::shared_ptr<KRMConversation> conversation) {
        queues->dispatchOnMainQueue([this, alive, code, conversation] {
          if (!alive.lock()) return;
          if (code != 0 || !conversation) {
            return didFail("the group was not made (code " + std::to_string(code) + ")");
          }
          group_ = conversation;
          say("rellix: new group with " + people_[1].name + " and " + people_[2].name +
              " made on this device; it goes to the server with its first message");
          sendMessageAndPhoto();
        });
      });
}

void DemoSession::sendMessageAndPhoto() {
  step_ = Step::Sending;
  std::weak_ptr<int> alive = alive_;
  auto sent = [this, alive, queues = queues_](const std::string& what) {
    return [this, alive, queues = queues_, what](int32_t code, std::shared_ptr<KRMConversationEvent> event) {
      queues->dispatchOnMainQueue([this, alive, what, code, event] {
        if (!alive.lock()) return;
        if (code != 0 || !event) return didFail("the " + what + " was not taken (code " + std::to_string(code) + ")");
        sent_.push_back(event);
        say("rellix: " + what + " stored and queued to send");
        if (sent_.size() == 2) poll();
      });
    };
  };
  // Both go through the send queue in this order.
  group_->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments("Hi both, shall we meet on Saturday?", {}),
      sent("message"));
  auto photo = KRMPhotoAttachment::initWithPhoto(demoPicture(64, 48, 0xff2050c0u));
  group_->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments("The place I mean",
                                                                      KRMChatEventContent::Photos{photo}),
      sent("photo"));
}

// Sync queue round: both sent events are the server's, and the group has
// its server id.
void DemoSession::checkSent() {
  if (sent_.size() != 2 || checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  auto events = sent_;
  auto group = group_;
  queues_->dispatchOnSyncQueue([this, alive, queues = queues_, events, group] {
    bool done = true;
    std::string failure;
    for (const auto& event : events) {
      const int32_t state = event->syncEventState();
      if (state == KRMEventStateFailed || state == KRMEventStateFailedBeforeSend) failure = event->className();
      done = done && state == KRMEventStateServer;
    }
    const std::string id = group->currentConversation()->syncConversationId();
    queues->dispatchOnMainQueue([this, alive, done, failure, id] {
      if (!alive.lock()) return;
      checking_ = false;
      if (!failure.empty()) return didFail("a sent event failed for good");
      if (!done || id.empty() || id.rfind("c:", 0) == 0 || step_ != Step::Sending) return;
      groupId_ = id;
      say("rellix: message and photo are the server's events; the group is conversation " + groupId_);
      answerAsOthers();
    });
  });
}

// The two others answer through the stand-ins' control endpoint, acting
// as themselves: a message, a photo, and a new name for the group.
void DemoSession::answerAsOthers() {
  if (!hasControl_) {
    say("rellix: nothing here can answer as " + people_[1].name + " and " + people_[2].name +
        " without the control endpoint; waiting up to " + std::to_string(options_.answerWaitSeconds) +
        " s for their own answers");
    step_ = Step::Receiving;
    answeredAtNanos_ = nowNanos();
    return poll();
  }
  step_ = Step::Answering;
  const Person first = people_[1];
  const Person second = people_[2];
  const std::string id = groupId_;
  std::weak_ptr<int> alive = alive_;
  const auto jpeg = demoPicture(40, 30, 0xffe0a020u)->jpegData(0.8f);
  offMain([this, alive, first, second, id, jpeg] {
    std::vector<Answer> answers;
    std::string error;
    auto eventIdOf = [](const std::optional<plat::Value>& answer, const char* where) {
      const plat::Value* holder = answer ? (where ? answer->find(where) : &*answer) : nullptr;
      const plat::Value* eventId = holder ? holder->find("eventId") : nullptr;
      return eventId ? eventId->stringValue() : std::string();
    };
    auto message = control_.post("/conversations/" + id + "/messages",
                                 plat::Value::dictionary({{"sender", first.email}, {"text", "Saturday works for me!"}}),
                                 &error);
    answers.push_back({first.name, "a message", eventIdOf(message, nullptr)});
    if (message && jpeg) {
      auto photo = control_.post(
          "/conversations/" + id + "/messages",
          plat::Value::dictionary({{"sender", second.email},
                                   {"text", "Here is the way there"},
                                   {"photos", plat::Value::array({plat::base64Encode(*jpeg)})}}),
          &error);
      answers.push_back({second.name, "a photo", eventIdOf(photo, nullptr)});
    }
    if (answers.back().eventId.size()) {
      auto rename = control_.post(
          "/act",
          plat::Value::dictionary(
              {{"as", second.email},
               {"method", "conversations/renameconversation"},
               {"request", plat::Value::dictionary({{"eventRequestHeader",
                                                     plat::Value::dictionary({{"conversationId",
                                                                               plat::Value::dictionary({{"id_p", id}})}})},
                                                    {"newName", "Saturday trip"}})}}),
          &error);
      answers.push_back({second.name, "a new name", eventIdOf(rename, "response")});
    }
    queues_->dispatchOnMainQueue([this, alive, answers, error] {
      if (!alive.lock()) return;
      for (const auto& answer : answers) {
        if (answer.eventId.empty()) return didFail(answer.who + " could not answer: " + error);
      }
      if (answers.size() != 3) return didFail("the others could not answer: " + error);
      answers_ = answers;
      for (const auto& answer : answers_) {
        say("rellix: " + answer.who + " answered with " + answer.what + " (through the stand-ins' control endpoint)");
      }
      step_ = Step::Receiving;
      answeredAtNanos_ = nowNanos();
      poll();
    });
  });
}

void DemoSession::askForForwardSync() {
  forwardSyncAsked_ = true;
  auto deferred = std::dynamic_pointer_cast<KRMDeferredConversationsClient>(client_->conversationsClient());
  auto syncer = std::dynamic_pointer_cast<KRMConversationsSyncer>(deferred ? deferred->syncer() : nullptr);
  if (!syncer) return say("rellix: the answers were not pushed and there is no syncer to ask");
  say("rellix: the answers were not pushed within " + std::to_string(kPushWait / kSecond) +
      " s; asking for a forward sync");
  queues_->dispatchOnSyncQueue([syncer] { syncer->historySync()->scheduleForwardSync(); });
}

// Sync queue round: are the answers in the account's store yet?
void DemoSession::checkAnswers() {
  if (checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  group_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, 50,
      [this, alive, queues = queues_](int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        queues->dispatchOnSyncQueue([this, alive, queues = queues, code, events] {
          std::set<std::string> ids;
          for (const auto& event : events) ids.insert(event->syncEventId());
          queues->dispatchOnMainQueue([this, alive, code, ids] {
            if (!alive.lock()) return;
            checking_ = false;
            if (code != 0 || step_ != Step::Receiving) return;
            for (const auto& answer : answers_) {
              if (!ids.count(answer.eventId)) return;
            }
            for (const auto& answer : answers_) {
              const bool pushed = pushedEventIds_.count(answer.eventId) > 0;
              answerPaths_.push_back(pushed ? "push" : "sync");
              say("rellix: " + answer.who + "'s " + answer.what.substr(answer.what.find(' ') + 1) + " reached the account " +
                  (pushed ? "over the push channel (XMPP push from the push component)" : "by a history sync"));
            }
            step_ = Step::Showing;
            showConversations(true);
          });
        });
      });
}

// Sync queue round without the control endpoint: whatever the others wrote
// in the group themselves. Done once each has answered or the wait is over.
void DemoSession::checkOwnAnswers() {
  if (checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  group_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, 50,
      [this, alive, queues = queues_, others = std::set<std::string>{people_[1].id, people_[2].id}](
          int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        // The events' sync fields are read on the sync queue.
        queues->dispatchOnSyncQueue([this, alive, queues = queues, others, code, events] {
          std::vector<std::pair<std::shared_ptr<KRMConversationEvent>, std::string>> answers;
          std::set<std::string> answered;
          // Newest first from the store; told oldest first.
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const auto& sender = (*it)->sender();
            const std::string id = sender ? sender->personId() : std::string();
            if (!others.count(id)) continue;
            answers.emplace_back(*it, (*it)->syncEventId());
            answered.insert(id);
          }
          queues->dispatchOnMainQueue([this, alive, code, answers, everyone = answered.size() == others.size()] {
            if (!alive.lock()) return;
            checking_ = false;
            if (code != 0 || step_ != Step::Receiving) return;
            const bool waitOver = nowNanos() - answeredAtNanos_ > options_.answerWaitSeconds * kSecond;
            if (!everyone && !waitOver) return;
            if (answers.empty()) {
              say("rellix: no answer from the others within " + std::to_string(options_.answerWaitSeconds) + " s");
            }
            auto names = [this](const std::string& personId) { return nameForPersonId(personId); };
            for (const auto& [event, eventId] : answers) {
              const bool pushed = pushedEventIds_.count(eventId) > 0;
              answerPaths_.push_back(pushed ? "push" : "sync");
              say("rellix: an answer reached the account " +
                  std::string(pushed ? "over the push channel" : "by a history sync") + ": " +
                  ConversationTextEvent(event, names));
            }
            step_ = Step::Showing;
            showConversations(true);
          });
        });
      });
}

// The inbox, newest first, each conversation with its last events; at the
// first sync only the titles.
void DemoSession::showConversations(bool final) {
  std::weak_ptr<int> alive = alive_;
  auto answered = std::make_shared<bool>(false);
  client_->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      std::nullopt, KRMConversationsGroupInbox, KRMEventQueryTypeOlder, kShownConversations,
      [this, alive, queues = queues_, answered, final](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
        // A first answer with code 1 may come before the real one.
        if (code == 1) return;
        // The store's paging markers are rows of the list, not conversations.
        std::vector<std::shared_ptr<KRMConversation>> conversations;
        for (const auto& conversation : found) {
          if (conversation && !conversation->isMarkerConversation()) conversations.push_back(conversation);
        }
        queues->dispatchOnMainQueue([this, alive, answered, final, code, conversations] {
          if (!alive.lock() || *answered) return;
          *answered = true;
          if (code != 0) return didFail("the conversation list did not come (code " + std::to_string(code) + ")");
          if (!final) {
            say("rellix: after the first sync the inbox holds " + std::to_string(conversations.size()) +
                " conversation(s):");
            for (const auto& conversation : conversations) {
              say("rellix:   " + ConversationTextTitle(conversation, [this](const std::string& id) {
                    return nameForPersonId(id);
                  }));
            }
            return lookUpPeople();
          }
          report_.clear();
          say("rellix: the conversation list (" + std::to_string(conversations.size()) + "), newest first:");
          showNextConversation(std::make_shared<std::vector<std::shared_ptr<KRMConversation>>>(conversations), 0, final);
        });
      });
}

void DemoSession::showNextConversation(std::shared_ptr<std::vector<std::shared_ptr<KRMConversation>>> list,
                                       size_t index, bool final) {
  if (index >= list->size()) return finishShowing();
  auto conversation = (*list)[index];
  std::weak_ptr<int> alive = alive_;
  conversation->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, kShownEvents,
      [this, alive, queues = queues_, list, index, final, conversation](int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        queues->dispatchOnMainQueue([this, alive, list, index, final, conversation, code, events] {
          if (!alive.lock()) return;
          auto names = [this](const std::string& id) { return nameForPersonId(id); };
          std::string text = "  " + std::to_string(index + 1) + ". " + ConversationTextTitle(conversation, names) + "\n";
          if (code != 0) text += "       (its events could not be read: code " + std::to_string(code) + ")\n";
          // Newest first from the store; shown oldest first.
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const std::string line = ConversationTextEvent(*it, names);
            if (!line.empty()) text += "       " + line + "\n";
          }
          report_ += text;
          std::printf("%s", text.c_str());
          std::fflush(stdout);
          showNextConversation(list, index + 1, final);
        });
      });
}

void DemoSession::finishShowing() {
  shown_ = true;
  if (!options_.stay) {
    step_ = Step::Done;
    say("rellix: demo finished");
    plat::stopMainLoop();
    return;
  }
  step_ = Step::Staying;
  say("rellix: staying online and in sync; new events are printed as they come (Ctrl-C stops)");
}

void DemoSession::didReceivePush(const std::string& text, const std::vector<std::string>& eventIds) {
  ++pushes_;
  pushedEventIds_.insert(eventIds.begin(), eventIds.end());
  std::printf("rellix: push %d reached the user client:\n%s", pushes_, text.c_str());
  std::fflush(stdout);
}

void DemoSession::didReceiveNewEvent(const std::shared_ptr<KRMConversationEvent>& event) {
  if (step_ != Step::Staying || !event) return;
  const std::string line = ConversationTextEvent(event, [this](const std::string& id) { return nameForPersonId(id); });
  if (line.empty()) return;
  auto conversation = event->conversation();
  const std::string shown =
      "new in " +
      (conversation ? ConversationTextTitle(conversation, [this](const std::string& id) { return nameForPersonId(id); })
                    : std::string("a conversation")) +
      ": " + line;
  stayedEventLines_.push_back(shown);
  say("rellix: " + shown);
}

std::string DemoSession::nameForPersonId(const std::string& personId) const {
  auto found = namesById_.find(personId);
  return found != namesById_.end() ? found->second : std::string();
}

void DemoSession::didFail(const std::string& why) {
  if (failed_ || shown_) return;
  failed_ = true;
  step_ = Step::Done;
  say("rellix: the demo session failed: " + why);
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
  sent_.clear();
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
  queues_->dispatchOnSignalingThread([done] { *done = true; });
  plat::pumpMainQueueUntil([done] { return done->load(); }, 10 * kSecond);
  queues_->waitForSignalingThreadFinish();
  plat::pumpMainQueueUntilIdle();
  say("rellix: model shut down");
}
