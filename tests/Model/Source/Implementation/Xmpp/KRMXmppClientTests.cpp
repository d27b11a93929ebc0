// The model's XMPP connection manager: sign-in with a token fetched from the
// account, the push channel into the owner in arrival order, the automatic
// reconnect after a drop, the sign-in time-out, one resource per
// installation, and what each failure tells the owner and the account.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

// Runs KRMXmppClient against a local Prosody server, a socket that never answers, or no connection
// at all, and checks what its owner and account are told. Tests call the client from their own
// thread, while pushes and lookups are handed to it on the signaling thread. RecordingOwner,
// FakeAccount and Lookups collect the results under locks, and the tests poll them while pumping
// the main queue. The server settings are shared by the whole process, so they are set before a
// client signs in. A client is signed out or settled before its last reference goes.
class KRMXmppClientTestPeer {
 public:
  // Returns without waiting for the data to be handled. The lambda holds its own reference and
  // copy, so the caller may drop both. Pushes posted one after another from one thread are handled
  // in that order, which the ordering test relies on.
  static void push(const std::shared_ptr<KRMXmppClient>& client, const std::string& data) {
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([client, data] { client->didReceivePushData(data); });
  }
};

namespace {

using namespace vesk::test;

// Each manager keeps its installation's resource in the user defaults: a
// home of the binary's own, never the user's.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { home_.emplace("rellix-xmpp-home"); }
  void TearDown() override { home_.reset(); }

 private:
  // Optional, so that the home is made when the tests start and not when the environment is
  // registered during static initialization.
  std::optional<rellix::test::TemporaryHome> home_;
};
// Registered during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// A second installation of the same account: the suffix made for the first
// is forgotten, as a fresh home would not have it.
void forgetInstallationResource() {
  plat::UserDefaults::standardUserDefaults()->removeObjectForKey(kKRMXmppInstallationResourceKey);
}

// In nanoseconds, the unit waitFor passes to pumpMainQueueUntil.
constexpr int64_t kSecond = 1000000000LL;
constexpr char kRooms[] = "rooms.rellix.test";

// Turns each call into a string with its result code, so a whole connection can be compared as one
// list: a drop with code 5 reads "didDisconnect 5", "error 5". Pushes go into a list of their own,
// so the order between a push and an event is not kept.
class RecordingOwner : public KRMXmppClientOwner {
 public:
  void willConnect() override { add("willConnect"); }
  void didConnect() override { add("didConnect"); }
  void didDisconnectWithResultCode(int32_t code) override { add("didDisconnect " + std::to_string(code)); }
  void dispatchErrorToObservers(int32_t code) override { add("error " + std::to_string(code)); }
  void xmppClient_didReceiveBatchUpdatePush(KRMXmppClient*, const std::shared_ptr<CPBClientBatchUpdate>& u) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Keeps the batch as bytes, which lets a test compare it with what was sent.
    pushes_.push_back(u->data());
  }

  // Returns a copy made under the lock, so the caller can look through it while more events come
  // in.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  bool saw(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    // Matches the whole string, and finds an event from any earlier connection too. To wait for a
    // second "didConnect", count the events instead.
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }
  std::vector<std::vector<uint8_t>> pushes() {
    std::lock_guard<std::mutex> hold(lock_);
    return pushes_;
  }

 private:
  void add(const std::string& e) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(e);
  }
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::vector<uint8_t>> pushes_;
};

class FakeAccount : public KRMNetworkApiDelegate {
 public:
  FakeAccount(std::string email, std::string token) : email_(std::move(email)), token_(std::move(token)) {}
  std::string refreshToken() override { return "refresh-1"; }
  // Answers inside the call with lock_ held, so the handler must not call back on the same thread
  // into a method here that takes the lock.
  void fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) override {
    std::lock_guard<std::mutex> hold(lock_);
    fetches_++;
    handler(token_, error_);
  }
  std::string emailAddress() override { return email_; }
  std::string resourcePrefix() override { return "rellix-test"; }
  void invalidateAuthenticationWithRefreshToken(const std::string& refreshToken) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Keeps every call, so a repeated invalidation would show as a second entry.
    invalidated_.push_back(refreshToken);
  }

  // Applies to fetches made after it, so call it before signIn.
  void failWith(const plat::Error& error) {
    std::lock_guard<std::mutex> hold(lock_);
    error_ = error;
  }
  int fetches() {
    std::lock_guard<std::mutex> hold(lock_);
    return fetches_;
  }
  std::vector<std::string> invalidated() {
    std::lock_guard<std::mutex> hold(lock_);
    return invalidated_;
  }

 private:
  std::mutex lock_;
  std::string email_;
  std::string token_;
  plat::Error error_;
  int fetches_ = 0;
  std::vector<std::string> invalidated_;
};

// Returns false when the time runs out. A predicate that is never true makes it a plain pause that
// still pumps the main queue.
bool waitFor(const std::function<bool()>& predicate, int64_t seconds = 20) {
  return plat::pumpMainQueueUntil(predicate, seconds * kSecond);
}

// Until the signaling thread has run everything posted before this call.
void settleSignalingThread() {
  // Shared with the lambda, so the flag still exists if the thread gets to it after the wait has
  // run out. Work that posts further work needs another call.
  auto done = std::make_shared<std::atomic<bool>>(false);
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([done] { *done = true; });
  waitFor([done] { return done->load(); });
}

// Replaces the settings for the whole process, and they stay until the next call. Both hosts are
// the loopback address, so the client reaches the test's server whichever it picks.
void useServer(int port, const std::string& caFile = "") {
  KRMXmppSettings settings;
  settings.productionChatHost = "127.0.0.1";
  settings.betaChatHost = "127.0.0.1";
  settings.chatPort = port;
  settings.pushSenderJid = "push.rellix.test";
  settings.trustedCAFile = caFile;
  settings.roomLookupServiceJid = kRooms;
  KRMXmppSetSettings(settings);
}

class KRMXmppClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    ASSERT_TRUE(standins_.ok());
    rellix::test::ProsodyOptions options = standins_.prosodyOptions();
    // The same name that useServer sets as the push sender; the two have to agree.
    options.pushComponentDomain = "push.rellix.test";
    options.roomComponentDomain = kRooms;
    std::string error;
    ASSERT_TRUE(prosody_.Start(options, &error)) << error;
    // Comes after Start, so that the client gets the port and CA file of the server now running.
    useServer(prosody_.clientPort(), prosody_.caFile());
    KRMXmppInitializeSSL();
  }
  void TearDown() override {
    // Null when SetUp did not finish or a test has handed its client away.
    if (client_) client_->signOut();
    settleSignalingThread();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    // Released only after the signaling thread has finished its work; the last settle runs
    // whatever the release itself posts.
    client_.reset();
    settleSignalingThread();
  }

  Standins standins_;
  rellix::test::ProsodyServer prosody_;
  std::shared_ptr<KRMXmppClient> client_;
};

TEST_F(KRMXmppClientServerTest, SignsInTakesPushesAndReconnectsOnceAfterADrop) {
  PushComponent component(standins_, prosody_);
  ASSERT_TRUE(component.ready()) << component.log();
  const std::string token = standins_.AccountWithToken("alice@rellix.test", "Alice");
  standins_.AccountWithToken("bob@rellix.test", "Bob");
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("alice@rellix.test", token);
  client_ = KRMXmppClientCreate(owner, account);
  client_->signIn();
  client_->signIn();  // the second does nothing while connecting
  ASSERT_TRUE(waitFor([&] { return owner->saw("didConnect"); })) << prosody_.LogTail();
  // One willConnect and one token fetch show that the second signIn started nothing.
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didConnect"}));
  EXPECT_EQ(account->fetches(), 1);

  // A change for alice reaches the owner as a parsed batch (one queued
  // before her subscription took hold waits in her outbox).
  Control(standins_.control() + "/conversations", "POST",
          R"({"creator": "bob@rellix.test", "participants": ["alice@rellix.test"], "status": "active"})");
  EXPECT_TRUE(waitFor([&] { return !owner->pushes().empty(); })) << component.log() << prosody_.LogTail(3000);

  // The server dies: one automatic attempt, which fails while it is down,
  // and only then does the owner hear of it.
  prosody_.Kill();
  // The error is told right after the disconnection, in a message of its own.
  ASSERT_TRUE(waitFor([&] { return owner->saw("didDisconnect 5") && owner->saw("error 5"); }));
  // One fetch for the sign-in and one for the automatic attempt. That attempt adds no willConnect,
  // so only the fetch count reveals it.
  EXPECT_EQ(account->fetches(), 2);
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didConnect", "didDisconnect 5", "error 5"}));

  std::string error;
  ASSERT_TRUE(prosody_.Restart(&error)) << error;
  client_->signIn();
  // Four events so far, plus willConnect and didConnect, make six. Looking for "didConnect" would
  // succeed at once on the entry from the first sign-in.
  ASSERT_TRUE(waitFor([&] { return owner->events().size() == 6; })) << prosody_.LogTail();
  EXPECT_EQ(owner->events().back(), "didConnect");

  client_->signOut();
  ASSERT_TRUE(waitFor([&] { return owner->saw("didDisconnect 0"); }));
  // Gives an error posted after the disconnection time to arrive, so that the check below would
  // catch it.
  settleSignalingThread();
  EXPECT_EQ(owner->events().back(), "didDisconnect 0");  // no error for a sign-out
  EXPECT_TRUE(account->invalidated().empty());
}

// Pumps the main queue and `thread` until `done` or `millis` pass.
bool pumpWith(drell_base::AutoThread& thread, const std::function<bool()>& done, int64_t millis) {
  // Measured on the monotonic clock, so a change of the wall clock neither shortens nor extends
  // the wait.
  const int64_t end = plat::Clock::monotonicMillis() + millis;
  while (!done() && plat::Clock::monotonicMillis() < end) {
    // Spends up to 10 milliseconds on the thread's messages, then gives the main queue a turn;
    // both sides must advance for the two sessions to meet.
    thread.ProcessMessages(10);
    plat::pumpMainQueue();
  }
  // Asks once more, so a condition met in the very last turn still counts.
  return done();
}

TEST_F(KRMXmppClientServerTest, ReplacedSessionStopsAndSaysSoInsteadOfTakingItBack) {
  const std::string token = standins_.AccountWithToken("hank@rellix.test", "Hank");
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("hank@rellix.test", token);
  client_ = KRMXmppClientCreate(owner, account);
  client_->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("didConnect"); })) << prosody_.LogTail();

  // Another session takes this installation's resource: the server ends
  // ours with a conflict, and coming back would evict that one in turn.
  drell_base::AutoThread thread;
  // The second session lives on this test's thread and moves only while pumpWith processes its
  // messages, so waitFor would not do for the wait below.
  ThreadTaskRunner runner(&thread);
  auto* other = new vesk::XmppClient(&runner);
  auto* socket = new KRMXmppAsyncSocket;
  socket->Initialize(thread.socketserver());
  vesk::XmppClientSettings settings;
  settings.set_user("hank");
  settings.set_host("rellix.test");
  settings.set_auth_token(token);
  // The same user, host and resource make the same full JID, and that is what sets the two
  // sessions in conflict.
  settings.set_resource(client_->installationResource());
  settings.set_use_tls(vesk::TLS_REQUIRED);
  settings.set_server(drell_base::SocketAddress("127.0.0.1", prosody_.clientPort()));
  other->Connect(settings, "", socket, new KRMXmppAuth(true, "chat"));
  other->Start();
  const std::string replaced = "didDisconnect " + std::to_string(KRMXmppResultCodeSessionReplaced);
  ASSERT_TRUE(pumpWith(thread, [&] { return owner->saw(replaced); }, 20000)) << prosody_.LogTail();
  // A while later: no new sign-in, and the other session is still up.
  pumpWith(thread, [] { return false; }, 1500);
  settleSignalingThread();
  // A reconnect would have fetched a second token, as the automatic attempt after a drop does.
  EXPECT_EQ(account->fetches(), 1);
  // The session is a task of this runner and leaves it when it ends, so a count of one means it is
  // still running.
  EXPECT_EQ(runner.task_count_for_testing(), 1u) << "the other session was replaced";
  EXPECT_EQ(other->GetState(), vesk::XmppEngine::STATE_OPEN);
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didConnect", replaced,
                                                       "error " + std::to_string(KRMXmppResultCodeSessionReplaced)}));
  EXPECT_TRUE(account->invalidated().empty());  // the token is still good
  // Ends the other session and lets the runner clean it up while the runner and its thread still
  // exist.
  runner.AbortAllChildren();
  runner.RunTasks();
}

TEST_F(KRMXmppClientServerTest, TwoInstallationsOfOneAccountStayConnectedSideBySide) {
  const std::string token = standins_.AccountWithToken("lena@rellix.test", "Lena");
  auto firstOwner = std::make_shared<RecordingOwner>();
  auto firstAccount = std::make_shared<FakeAccount>("lena@rellix.test", token);
  client_ = KRMXmppClientCreate(firstOwner, firstAccount);
  // The first client already holds its resource, so forgetting the stored suffix affects only the
  // client created next.
  forgetInstallationResource();
  auto secondOwner = std::make_shared<RecordingOwner>();
  auto secondAccount = std::make_shared<FakeAccount>("lena@rellix.test", token);
  auto second = KRMXmppClientCreate(secondOwner, secondAccount);
  // If the two were equal, the sessions would evict each other and the rest of the test would mean
  // nothing.
  ASSERT_NE(client_->installationResource(), second->installationResource());

  client_->signIn();
  second->signIn();
  ASSERT_TRUE(waitFor([&] { return firstOwner->saw("didConnect") && secondOwner->saw("didConnect"); }))
      << prosody_.LogTail();
  // Long enough for an eviction and the reconnect it sets off to show.
  waitFor([] { return false; }, 2);
  settleSignalingThread();
  EXPECT_EQ(firstOwner->events(), (std::vector<std::string>{"willConnect", "didConnect"}));
  EXPECT_EQ(secondOwner->events(), (std::vector<std::string>{"willConnect", "didConnect"}));
  // The events alone could miss an eviction, because a reconnect that succeeds at once need not be
  // told to the owner. A second fetch would give it away.
  EXPECT_EQ(firstAccount->fetches(), 1);
  EXPECT_EQ(secondAccount->fetches(), 1);
  // Each bound the resource it asked for.
  std::string firstBound, secondBound;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The bound resources are read on the signaling thread, and the flag is set last, so both
  // strings are complete when waitFor sees it.
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([&, done] {
    firstBound = client_->userLocalResource();
    secondBound = second->userLocalResource();
    *done = true;
  });
  ASSERT_TRUE(waitFor([done] { return done->load(); }));
  EXPECT_EQ(firstBound, client_->installationResource());
  EXPECT_EQ(secondBound, second->installationResource());

  second->signOut();
  settleSignalingThread();
  // TearDown looks after client_ only, so this client is released here, on the signaling thread.
  // The lambda is mutable because reset changes the captured pointer.
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([last = std::move(second)]() mutable { last.reset(); });
  settleSignalingThread();
}

TEST(KRMXmppInstallationResourceTest, MadeOnceKeptInTheHomeAndNewForANewInstallation) {
  forgetInstallationResource();
  const std::string first = KRMXmppInstallationResource("rellix");
  // With a start position of 0, rfind returns 0 only when the text begins with "rellix".
  ASSERT_EQ(first.rfind("rellix", 0), 0u) << first;
  EXPECT_GT(first.size(), std::string("rellix").size());
  EXPECT_EQ(KRMXmppInstallationResource("rellix"), first);
  // Kept in the home's user defaults: a later run reads the same.
  plat::UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(KRMXmppInstallationResource("rellix"), first);
  // "rellix" has 6 characters, so substr(6) is the suffix alone: a first value of "rellixAB" would
  // give "otherAB". Only the suffix is kept; the prefix is put in front on each call.
  EXPECT_EQ(KRMXmppInstallationResource("other"), "other" + first.substr(6));
  forgetInstallationResource();
  EXPECT_NE(KRMXmppInstallationResource("rellix"), first);
}

TEST(KRMXmppClientTest, OnlyAConflictStreamErrorCountsAsAReplacedSession) {
  struct {
    const char* xml;
    bool replaced;
  } cases[] = {
      {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'>"
       "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
       true},
      {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'>"
       "<system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
       false},
      // The stanza error of the same name is no stream error.
      {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'>"
       "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></stream:error>",
       false},
  };
  // Both the element's name and its namespace have to match: the second case has the wrong name,
  // the third the wrong namespace.
  for (const auto& c : cases) {
    std::unique_ptr<vesk::XmlElement> e(vesk::XmlElement::ForStr(c.xml));
    ASSERT_TRUE(e) << c.xml;
    EXPECT_EQ(KRMXmppClient::isSessionReplacedStreamError(e.get()), c.replaced) << c.xml;
  }
  // No element at all counts as not replaced.
  EXPECT_FALSE(KRMXmppClient::isSessionReplacedStreamError(nullptr));
}

TEST_F(KRMXmppClientServerTest, RejectedTokenInvalidatesTheAccountWithoutReconnecting) {
  // The account exists on the server, so the token is the only thing wrong with the sign-in.
  standins_.AccountWithToken("carol@rellix.test", "Carol");
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("carol@rellix.test", "not-her-token");
  client_ = KRMXmppClientCreate(owner, account);
  client_->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("error 7"); })) << prosody_.LogTail();
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didDisconnect 7", "error 7"}));
  // Waited for separately, because the account may be told after the owner has heard the error.
  ASSERT_TRUE(waitFor([&] { return !account->invalidated().empty(); }));
  EXPECT_EQ(account->invalidated(), std::vector<std::string>{"refresh-1"});
  // A single fetch: a refused token does not set off the automatic attempt that a drop does.
  EXPECT_EQ(account->fetches(), 1);
}

TEST(KRMXmppClientTest, TokenFetchFailureIsMappedAndNothingConnects) {
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("dave@rellix.test", "");
  // Any fetch from here on fails with this error, which the owner should see as code 7, the same
  // as for a token the server refuses.
  account->failWith(plat::Error(KRMOAuth2ErrorDomain, -1));
  // Replaces whatever server an earlier test left in the settings; the sign-in is expected to end
  // before a connection is tried.
  useServer(1);
  auto client = KRMXmppClientCreate(owner, account);
  client->signOut();  // while signed out: nothing is said
  client->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("error 7"); }));
  // willConnect is told even though the token never comes, so the owner always gets a matching
  // disconnection here.
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didDisconnect 7", "error 7"}));
  ASSERT_TRUE(waitFor([&] { return !account->invalidated().empty(); }));
  // Lets queued work finish before the local client, owner and account are destroyed.
  settleSignalingThread();
}

TEST(KRMXmppClientTest, SignInTimesOutAfterFifteenSecondsOfVirtualTime) {
  // A server that takes the connection and never says a word.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then reads it
  // back for useServer.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // accept is never called. The system completes the TCP connection from the backlog, so the
  // client connects and then waits for bytes that do not come.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  useServer(ntohs(addr.sin_port));
  KRMXmppInitializeSSL();

  // Runs work left from earlier tests before the clock is replaced.
  settleSignalingThread();
  plat::ScopedVirtualClock clock;
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("erin@rellix.test", "token");
  auto client = KRMXmppClientCreate(owner, account);
  client->signIn();
  // The clock may move only after the sign-in is under way. The fetch shows that it has started,
  // and the settle below lets the signaling thread take in the token.
  ASSERT_TRUE(waitFor([&] { return account->fetches() == 1; }));
  settleSignalingThread();
  // 14.9 seconds stay inside the limit; the 0.2 added later make 15.1 and pass it.
  plat::VirtualClock::advanceSeconds(14.9);
  settleSignalingThread();
  EXPECT_FALSE(owner->saw("didDisconnect 4"));
  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(waitFor([&] { return owner->saw("error 4"); }));
  // A single willConnect: a time-out during sign-in is reported at once, with no second attempt.
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"willConnect", "didDisconnect 4", "error 4"}));
  settleSignalingThread();
  ::close(listener);
}

TEST(KRMXmppClientTest, ErrorStanzaCodes) {
  // Code 31 needs abuse-violation inside the reason element. An empty reason, or the same element
  // directly under error, falls back to 3.
  struct {
    const char* xml;
    int32_t code;
  } cases[] = {
      {"<error xmlns='jabber:client' type='cancel'><reason xmlns='http://jabber.org/protocol/muc#user'>"
       "<abuse-violation/></reason></error>",
       31},
      {"<error xmlns='jabber:client' type='cancel'><reason xmlns='http://jabber.org/protocol/muc#user'/></error>", 3},
      {"<error xmlns='jabber:client' type='cancel'><abuse-violation xmlns='http://jabber.org/protocol/muc#user'/>"
       "</error>",
       3},
  };
  for (const auto& c : cases) {
    std::unique_ptr<vesk::XmlElement> e(vesk::XmlElement::ForStr(c.xml));
    EXPECT_EQ(KRMXmppResultCodeForErrorStanza(e.get()), c.code) << c.xml;
  }
  // No stanza gives the same general code.
  EXPECT_EQ(KRMXmppResultCodeForErrorStanza(nullptr), 3);
}

// Pushes that do not parse are dropped, and the rest reach the owner in the
// order they came, however the worker queue interleaves their parsing.
class KRMXmppClientPushTest : public ::testing::Test {};

TEST_F(KRMXmppClientPushTest, MalformedPushesAreDroppedAndTheRestKeepTheirOrder) {
  RELLIX_REQUIRE_PEER("standins");
  Standins standins;
  ASSERT_TRUE(standins.ok());
  standins.AccountWithToken("frank@rellix.test", "Frank");
  standins.AccountWithToken("gina@rellix.test", "Gina");
  for (int i = 0; i < 3; ++i) {
    // Each conversation Gina creates leaves at least one batch for Frank, who is not connected, so
    // the outbox supplies real push data.
    Control(standins.control() + "/conversations", "POST",
            R"({"creator": "gina@rellix.test", "participants": ["frank@rellix.test"], "status": "active", "name": "c)" +
                std::to_string(i) + R"("})");
  }
  nlohmann::json outbox = Control(standins.control() + "/people/frank@rellix.test/outbox", "GET");
  ASSERT_TRUE(outbox.is_object());
  std::vector<std::string> batches;
  for (const auto& batch : outbox["batches"]) batches.push_back(batch["data"]);
  ASSERT_GE(batches.size(), 3u);

  auto owner = std::make_shared<RecordingOwner>();
  // Never signed in: the pushes are handed straight to the client, so no server is needed.
  auto client = KRMXmppClientCreate(owner, std::make_shared<FakeAccount>("frank@rellix.test", "t"));
  // Valid Base64, so it gets past the decoding and fails only when the bytes are parsed. The
  // length is given explicitly.
  const std::string garbage = drell_base::Base64::Encode(std::string("\xff\xff\xff\xff\x0f", 5));
  std::vector<std::string> sent;
  // At least 3 batches over 20 rounds make 60 or more good pushes, each followed by a malformed
  // one.
  for (int round = 0; round < 20; ++round) {
    for (const std::string& batch : batches) {
      KRMXmppClientTestPeer::push(client, batch);
      KRMXmppClientTestPeer::push(client, garbage);
      sent.push_back(batch);
    }
  }
  // Only the good pushes are counted, so one that was lost leaves the sizes unequal and the wait
  // fails.
  ASSERT_TRUE(waitFor([&] { return owner->pushes().size() == sent.size(); }));
  std::vector<std::vector<uint8_t>> got = owner->pushes();
  for (size_t i = 0; i < sent.size(); ++i) {
    std::string wire(got[i].begin(), got[i].end());
    // The outbox data is Base64, so the received bytes are encoded again before comparing. The
    // index then checks order as well as content.
    EXPECT_EQ(drell_base::Base64::Encode(wire), sent[i]) << "push " << i;
  }
  settleSignalingThread();
}

}  // namespace

namespace {

// Lookups started on the signaling thread; their answers, as they come
// (kept apart, for an answer that comes after a failed test ended).
class Lookups {
 public:
  void start(const std::shared_ptr<KRMXmppClient>& client, const std::string& callId) {
    // The lambdas capture the shared state and not this, so an answer can arrive after the Lookups
    // object has gone.
    std::shared_ptr<State> state = state_;
    // Holds a reference to the client until the lambda has run. A test that means to drop the last
    // reference must settle the thread first.
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([state, client, callId] {
      client->sigTavloJidForTavloId(callId, [state, callId](int code, std::string name, std::string jid) {
        std::lock_guard<std::mutex> hold(state->lock);
        // A failed lookup has an empty name and JID, which leaves two spaces at the end: "early 11
        // ".
        state->answers.push_back(callId + " " + std::to_string(code) + " " + name + " " + jid);
      });
    });
  }
  std::vector<std::string> answers() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->answers;
  }
  size_t count() { return answers().size(); }

 private:
  struct State {
    std::mutex lock;
    std::vector<std::string> answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

TEST_F(KRMXmppClientServerTest, RoomLookupFindsTheCallsRoomAndReadsErrors) {
  RoomComponent rooms(prosody_, kRooms);
  ASSERT_TRUE(rooms.ready()) << prosody_.LogTail();
  const std::string token = standins_.AccountWithToken("ivan@rellix.test", "Ivan");
  auto owner = std::make_shared<RecordingOwner>();
  client_ = KRMXmppClientCreate(owner, std::make_shared<FakeAccount>("ivan@rellix.test", token));
  Lookups lookups;
  lookups.start(client_, "early");  // not connected yet
  // Answered with code 11 while there is no connection, and waited for before signIn so that it is
  // surely the first answer.
  ASSERT_TRUE(waitFor([&] { return lookups.count() == 1; }));
  client_->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("didConnect"); })) << prosody_.LogTail();

  lookups.start(client_, "call-7");
  lookups.start(client_, "bad@id");  // the service refuses it as a bad request
  ASSERT_TRUE(waitFor([&] { return lookups.count() == 3; })) << prosody_.LogTail();
  std::vector<std::string> answers = lookups.answers();
  // The first answer is known to be "early". The other two may come in either order, so only they
  // are sorted, which puts "bad@id" before "call-7".
  std::sort(answers.begin() + 1, answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"early 11  ", "bad@id 3  ",
                                               std::string("call-7 0 call-7 call-7@") + kRooms}));
  // Leaves room for a second answer to the same lookup, which the count would show.
  settleSignalingThread();
  EXPECT_EQ(lookups.count(), 3u);  // once each
}

TEST_F(KRMXmppClientServerTest, LookupsLeftOutAreAnsweredWhenTheConnectionOrTheManagerGoes) {
  RoomComponent rooms(prosody_, kRooms);
  ASSERT_TRUE(rooms.ready()) << prosody_.LogTail();
  const std::string token = standins_.AccountWithToken("judy@rellix.test", "Judy");
  auto owner = std::make_shared<RecordingOwner>();
  auto account = std::make_shared<FakeAccount>("judy@rellix.test", token);
  client_ = KRMXmppClientCreate(owner, account);
  client_->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("didConnect"); })) << prosody_.LogTail();
  // From here the room service leaves requests unanswered, so the lookups stay out until something
  // else ends them.
  rooms.freeze();

  Lookups lookups;
  lookups.start(client_, "a");
  lookups.start(client_, "b");
  settleSignalingThread();
  // Shows that both were still waiting, so the answers that follow come from the sign-out.
  EXPECT_EQ(lookups.count(), 0u);
  client_->signOut();
  ASSERT_TRUE(waitFor([&] { return lookups.count() == 2; }));
  std::vector<std::string> answers = lookups.answers();
  std::sort(answers.begin(), answers.end());
  // The same code 11 as for a lookup started with no connection.
  EXPECT_EQ(answers, (std::vector<std::string>{"a 11  ", "b 11  "}));

  // Signed in again, and let go with a lookup out: it is answered as it goes.
  client_->signIn();
  // willConnect, didConnect, didDisconnect 0, then willConnect and didConnect again make five.
  ASSERT_TRUE(waitFor([&] { return owner->events().size() == 5; })) << prosody_.LogTail();
  EXPECT_EQ(owner->events().back(), "didConnect");
  lookups.start(client_, "c");
  // Lets the lookup start, and its lambda drop its reference to the client, so that the one moved
  // below is the last.
  settleSignalingThread();
  // The last reference goes on the signaling thread.
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([last = std::move(client_)]() mutable { last.reset(); });
  ASSERT_TRUE(waitFor([&] { return lookups.count() == 3; }));
  EXPECT_EQ(lookups.answers().back(), "c 11  ");
  settleSignalingThread();
  // The lookups answered at sign-out are not answered again when the manager goes.
  EXPECT_EQ(lookups.count(), 3u);
}

TEST_F(KRMXmppClientServerTest, UnansweredLookupTimesOutAfterFifteenSecondsOfVirtualTime) {
  RoomComponent rooms(prosody_, kRooms);
  ASSERT_TRUE(rooms.ready()) << prosody_.LogTail();
  const std::string token = standins_.AccountWithToken("kate@rellix.test", "Kate");
  auto owner = std::make_shared<RecordingOwner>();
  client_ = KRMXmppClientCreate(owner, std::make_shared<FakeAccount>("kate@rellix.test", token));
  client_->signIn();
  ASSERT_TRUE(waitFor([&] { return owner->saw("didConnect"); })) << prosody_.LogTail();
  // Frozen only after the sign-in, so that the one lookup below is what goes without an answer.
  rooms.freeze();

  // Frozen where real time stands, so the deadlines already armed keep
  // their place.
  settleSignalingThread();
  plat::ScopedVirtualClock clock(plat::Clock::monotonicNanos());
  Lookups lookups;
  lookups.start(client_, "call-9");
  // Several rounds: starting the lookup wakes the task runner with a message
  // of its own, and the task's deadline is armed only when the task steps
  // out of its first state there.
  for (int round = 0; round < 3; ++round) settleSignalingThread();
  // 14.9 seconds leave the lookup waiting; 0.2 more make 15.1 and pass its limit.
  plat::VirtualClock::advanceSeconds(14.9);
  settleSignalingThread();
  EXPECT_EQ(lookups.count(), 0u);
  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(waitFor([&] { return lookups.count() == 1; }));
  // A time-out gives the general code 3, unlike the 11 for a lost connection.
  EXPECT_EQ(lookups.answers(), std::vector<std::string>{"call-9 3  "});
  client_->signOut();
  settleSignalingThread();
  // The lookup was closed by its time-out, so signing out does not answer it a second time.
  EXPECT_EQ(lookups.count(), 1u);
}
