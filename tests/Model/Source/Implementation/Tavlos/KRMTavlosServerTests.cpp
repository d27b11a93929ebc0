// The call session model against independent peers: prosody with the room
// component stand-in, the account's real XMPP connection manager, and
// slixmpp as a second participant (presence, the media node's mute items).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosServerSupport.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

using namespace tavlos_test;
using vesk::test::Control;

// The connection manager keeps its installation's resource in the user
// defaults: a home of the binary's own.
class HomeEnvironment : public ::testing::Environment {
 public:
  // The home is made here and not in the constructor, which already runs during static
  // initialisation. GoogleTest calls this before the first test and TearDown after the last.
  void SetUp() override { home_.emplace("rellix-tavlos-home"); }
  void TearDown() override { home_.reset(); }

 private:
  std::optional<rellix::test::TemporaryHome> home_;
};
// The variable exists for its initialiser, which registers the environment before main. GoogleTest
// takes ownership and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// slixmpp in the room, driven by signals (tavlo_peer.py).
class SlixmppParticipant {
 public:
  // logFile_ is built from folder_, so folder_ must stay declared before it. Every value that goes
  // into the command line is quoted, because a shell parses it.
  SlixmppParticipant(const rellix::test::ProsodyServer& prosody, const std::string& jid, const std::string& token,
                     const std::string& room, const std::string& nick)
      : logFile_(folder_.path() + "/peer.log") {
    using rellix::test::shellQuote;
    // Its complaints go to a file, for a failing test.
    const std::string command =
        "exec /usr/bin/python3 " +
        shellQuote(std::string(RELLIX_SOURCE_DIR) + "/tests/Model/Source/Implementation/Tavlos/tavlo_peer.py") +
        " --port " + std::to_string(prosody.clientPort()) + " --jid " + shellQuote(jid) + " --token " +
        shellQuote(token) + " --ca " + shellQuote(prosody.caFile()) + " --room " + shellQuote(room) + " --nick " +
        shellQuote(nick) + " 2>" + shellQuote(logFile_);
    // The command begins with exec, so Python replaces the shell and pid_ is the peer itself.
    // Without it, signal() would reach the shell instead. The peer's output lines are read through
    // fd_.
    pid_ = rellix::test::spawn({"/bin/sh", "-c", command}, &fd_);
  }
  // Read afresh at each call, so a failing check shows what the peer has written up to then; the
  // text is empty if the file cannot be opened.
  std::string log() const {
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ~SlixmppParticipant() {
    // The process is stopped before the descriptor is closed, so that it does not find its output
    // closed while still running.
    rellix::test::stopProcess(pid_);
    if (fd_ >= 0) ::close(fd_);
  }
  // Answers only whether a line with this prefix came in time; the remainder of the line is
  // dropped.
  bool waitLine(const std::string& prefix, int timeoutMs = 20000) {
    std::string rest;
    return rellix::test::readLineStartingWith(fd_, prefix, &rest, timeoutMs);
  }
  // SIGUSR1 publishes the mute, SIGUSR2 retracts it and SIGTERM leaves the room. Send them only
  // after the "joined" line: until a handler is installed, the default action of each of these
  // signals ends the process.
  void signal(int number) { ::kill(pid_, number); }

 private:
  rellix::test::TemporaryFolder folder_{"rellix-tavlo-peer"};
  std::string logFile_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Each test gets its own servers and room component, but neither a sign-in nor a call. Tests do
// those themselves, so they can change timings or the room component before the call is made.
class KRMTavlosServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    // The timings are global to the process, so they are put back to their defaults both here and
    // in TearDown, and one test's short timeouts do not carry over to the next.
    KRMTavlosSetTimings(KRMTavlosTimings());
    std::string error;
    ASSERT_TRUE(servers_.start(&error)) << error;
    ASSERT_TRUE(servers_.startRooms()) << servers_.prosody.LogTail();
    persons_ = std::make_shared<TablePersons>(makePerson("u-tess", "Tess"));
    persons_->add(makePerson("u-ann", "Ann"));
  }

  // GoogleTest runs this even when SetUp skipped or failed, so both the call and the client may be
  // null here.
  void TearDown() override {
    if (tavlo_) {
      auto last = std::move(tavlo_);
      // The call is ended on the signaling thread while this function still holds it. The
      // reference goes at the end of the block, after the work this caused has settled.
      onSignalingThread([&] { last->didDisconnectWithResultCode_errorMessage(0, ""); });
      settle();
    }
    if (client_) client_->signOut();
    settle();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    // The last reference is moved into the task, so the client is released on the signaling thread
    // and not here, and only after the sign-out's work there has finished. The lambda is mutable
    // because reset() changes its captured copy.
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([last = std::move(client_)]() mutable { last.reset(); });
    settle();
    KRMTavlosSetTimings(KRMTavlosTimings());
  }

  void signIn(const std::string& user) {
    client_ = servers_.signIn(owner_, user + "@rellix.test", user, "rellix-tavlo", &token_);
    ASSERT_TRUE(waitFor([&] { return owner_->connected.load(); })) << servers_.prosody.LogTail();
  }

  std::shared_ptr<KRMTavlos> makeTavlo(const std::string& callId, int32_t ringMode = 0) {
    auto tavlo = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, client_, persons_, nullptr, callId, "", "", ringMode, true);
    tavlo->addObserver(recorder_);
    return tavlo;
  }

  // Joins and answers the seconds it took to reach state 2.
  double joinToState2(const std::shared_ptr<KRMTavlos>& tavlo) {
    // The recorder must hold no "state 2" from an earlier call, or the wait ends at once; a test
    // that joins twice clears it in between.
    const auto start = std::chrono::steady_clock::now();
    tavlo->enterAutoStartMediaConnection(false);
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns a double.
    EXPECT_TRUE(waitFor([&] { return recorder_->saw("state 2"); }, 10)) << servers_.prosody.LogTail();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // This is the room component's own account of the room, asked over HTTP, so it checks the model
  // against something other than itself.
  nlohmann::json room(const std::string& node) { return Control(servers_.rooms->url() + "/rooms/" + node, "GET"); }

  // Declared first and therefore destroyed last, so the servers outlive the client and the call
  // whenever those are released by the destructor.
  CallServers servers_;
  std::shared_ptr<ConnectedOwner> owner_ = std::make_shared<ConnectedOwner>();
  std::shared_ptr<KRMXmppClient> client_;
  std::string token_;
  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<KRMTavlos> tavlo_;
};

// Follows one call through its whole life: join, another participant entering, muting, unmuting
// and leaving, then the call's own exit. Each step is checked at the observers or the model, and
// the join and the exit also at the room component.
TEST_F(KRMTavlosServerTest, JoinsTheRoomFollowsASlixmppParticipantAndLeaves) {
  RELLIX_REQUIRE_PEER("slixmpp");
  signIn("tess");
  tavlo_ = makeTavlo("call-9");
  const double seconds = joinToState2(tavlo_);
  EXPECT_LT(seconds, 7.0);
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "state 2"}));
  EXPECT_TRUE(tavlo_->isTavloLite());
  std::string jid, self;
  // These are read on the signaling thread, which owns them, and copied out. A missing own
  // participant gives an empty string, so the comparison below fails instead of a null being
  // followed.
  onSignalingThread([&] {
    jid = tavlo_->tavloJid();
    self = tavlo_->selfParticipant() ? static_cast<KRMTavlosParticipant*>(tavlo_->selfParticipant().get())->jid() : "";
  });
  EXPECT_EQ(jid, std::string("call-9@") + kRooms);
  // The own resource is made of "tai_", the identity domain from the settings, "^" and the call's
  // nick id.
  EXPECT_EQ(self, jid + "/tai_" + KRMTavlosGetSettings().ephemeralIdentityDomain + "^" + tavlo_->nickId());
  // The one occupant is the call itself. participants() does not count it, which is why that list
  // has size 1 only after Ann has joined.
  EXPECT_EQ(room("call-9")["occupants"].size(), 1u) << room("call-9").dump();

  const std::string peerToken = servers_.standins.AccountWithToken("ann@rellix.test", "Ann");
  SlixmppParticipant ann(servers_.prosody, "ann@rellix.test", peerToken, jid, "ann-nick");
  ASSERT_TRUE(ann.waitLine("joined")) << ann.log();
  ASSERT_TRUE(waitFor([&] { return tavlo_->participants().size() == 1; })) << servers_.prosody.LogTail();
  // The same object is kept through the mute checks, which shows that the call updates the
  // participant it handed out and does not replace it.
  auto participant = tavlo_->participants().front();
  EXPECT_EQ(participant->jid(), jid + "/ann-nick");
  EXPECT_FALSE(participant->isAudioMuted());

  // A mute published by the other participant reaches the observers.
  ann.signal(SIGUSR1);
  // The peer's own line is awaited first, so a failure tells whether the mute was never published
  // or never reached the model.
  ASSERT_TRUE(ann.waitLine("published"));
  ASSERT_TRUE(waitFor([&] { return participant->isAudioMuted(); })) << servers_.prosody.LogTail();
  ann.signal(SIGUSR2);
  ASSERT_TRUE(ann.waitLine("retracted"));
  ASSERT_TRUE(waitFor([&] { return !participant->isAudioMuted(); }));
  // Messages to the observers may still be queued; settling first makes the exact counts below
  // catch a message told twice.
  settle();
  const std::string name = participant->person()->displayName();
  EXPECT_EQ(recorder_->count("muted " + name), 1u);
  EXPECT_EQ(recorder_->count("unmuted " + name), 1u);

  ann.signal(SIGTERM);
  ASSERT_TRUE(ann.waitLine("left"));
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("exited " + name); }));
  EXPECT_TRUE(tavlo_->participants().empty());

  tavlo_->exit();
  // Checked with no wait: exit() has changed the public state by the time it returns, while
  // leaving the room takes longer and is waited for.
  EXPECT_EQ(tavlo_->connectionState(), 0);
  ASSERT_TRUE(waitFor([&] { return room("call-9")["occupants"].empty(); }, 10)) << room("call-9").dump();
  // Starts at a value that is neither 0 nor likely, so the check cannot pass unless the task
  // really ran.
  size_t tasks = 99;
  onSignalingThread([&] { tasks = tavlo_->activeTaskCount(); });
  EXPECT_EQ(tasks, 0u);
  // The exit's state is told on the callback queue: the last thing told.
  settleObservers();
  EXPECT_EQ(recorder_->lines().back(), "state 0") << ::testing::PrintToString(recorder_->lines());
}

// Checks an invitation from both ends, first in the call's invitees and observer messages and then
// in the requests the room component received.
TEST_F(KRMTavlosServerTest, InvitesReachTheRoomAndOnlyUsersBecomeInvitees) {
  signIn("tess");
  tavlo_ = makeTavlo("call-10");
  joinToState2(tavlo_);
  auto ann = makePerson("u-ann", "Ann");
  auto dora = makePerson("c-dora", "Dora", 0);  // an address-book contact, not a user
  // Shared with the handler by value, because the handler may still run after a failed assertion
  // has left the test. The -1 means not answered yet; 0 is success.
  auto code = std::make_shared<std::atomic<int>>(-1);
  tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler({ann, dora}, false, true,
                                                                          [code](int32_t c) { *code = c; });
  ASSERT_TRUE(waitFor([&] { return code->load() != -1; })) << servers_.prosody.LogTail();
  EXPECT_EQ(code->load(), 0);
  settle();
  // Dora was passed in as well but becomes no invitee, and the first request below names only
  // u-ann.
  ASSERT_EQ(tavlo_->invitedEntities().size(), 1u);
  EXPECT_EQ(tavlo_->invitedEntities().front(), KRMEntityRef(ann));
  EXPECT_TRUE(recorder_->saw("invited Ann"));
  // With nobody else in the room, the call takes its name from the invitee.
  EXPECT_EQ(tavlo_->displayName(), "Ann");

  // A synchronous invite that only notifies; Ann is invited already and
  // stays one invitee.
  code->store(-1);
  tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler({ann}, true, false,
                                                                          [code](int32_t c) { *code = c; });
  ASSERT_TRUE(waitFor([&] { return code->load() != -1; }));
  EXPECT_EQ(code->load(), 0);
  nlohmann::json invites = Control(servers_.rooms->url() + "/invites", "GET")["invites"];
  // Two requests although Ann is one invitee. The first call, not synchronous and ringing, gives
  // TAVLO with RING; the second, synchronous and not ringing, gives TAVLO_SYNC with DING.
  ASSERT_EQ(invites.size(), 2u) << invites.dump();
  EXPECT_EQ(invites[0]["users"], nlohmann::json::array({"u-ann"}));
  EXPECT_EQ(invites[0]["notificationType"], "RING");
  EXPECT_EQ(invites[0]["inviteType"], "TAVLO");
  EXPECT_TRUE(invites[0]["createActivity"].get<bool>());
  EXPECT_EQ(invites[1]["notificationType"], "DING");
  EXPECT_EQ(invites[1]["inviteType"], "TAVLO_SYNC");

}

TEST_F(KRMTavlosServerTest, ARingReachesTheInviteeAsAPushPayload) {
  // The room service asks the stand-ins who the people are.
  ASSERT_TRUE(servers_.startRooms({"--control", servers_.standins.control()})) << servers_.prosody.LogTail();
  signIn("tess");
  // Called for its side effect: Ann's account has to exist before her record is fetched. The token
  // is not used.
  servers_.standins.AccountWithToken("ann@rellix.test", "Ann");
  const nlohmann::json annRecord = Control(servers_.standins.control() + "/people/ann@rellix.test", "GET");
  const nlohmann::json tessRecord = Control(servers_.standins.control() + "/people/tess@rellix.test", "GET");
  ASSERT_TRUE(annRecord.contains("id") && tessRecord.contains("id")) << annRecord.dump();
  // The id may be a JSON string or a number. dump() turns the number 17 into 17, but would leave
  // quotation marks around a string, so strings are taken out with get.
  auto idOf = [](const nlohmann::json& record) {
    return record["id"].is_string() ? record["id"].get<std::string>() : record["id"].dump();
  };
  const std::string annId = idOf(annRecord), tessId = idOf(tessRecord);
  tavlo_ = makeTavlo("call-13");
  joinToState2(tavlo_);
  auto code = std::make_shared<std::atomic<int>>(-1);
  tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler({makePerson(annId, "Ann")}, false, true,
                                                                          [code](int32_t c) { *code = c; });
  ASSERT_TRUE(waitFor([&] { return code->load() != -1; }));
  EXPECT_EQ(code->load(), 0);
  const nlohmann::json rings = Control(servers_.rooms->url() + "/rings?person=" + annId + "&wait=10", "GET")["rings"];
  ASSERT_EQ(rings.size(), 1u) << rings.dump();
  const nlohmann::json& payload = rings[0]["payload"];
  EXPECT_EQ(rings[0]["jid"], "ann@rellix.test");
  EXPECT_EQ(payload["hid"], "call-13");
  EXPECT_EQ(payload["aps"]["sound"], "ring.caf");
  const std::string d = payload["d"].get<std::string>();
  // rfind with position 0 matches only at the start, so this is a prefix test. With ids 12 and 7
  // the text must begin with "12:7:"; the nick id after that is not compared.
  EXPECT_EQ(d.rfind(annId + ":" + tessId + ":", 0), 0u) << d;  // account : inviter : nick id
}

TEST_F(KRMTavlosServerTest, InviteesExpireAndTheirEndIsTold) {
  KRMTavlosTimings timings;
  // Set before the invitation, so Ann's entry runs out after about half a second with nobody
  // answering.
  timings.inviteeLifetimeSeconds = 0.5;
  KRMTavlosSetTimings(timings);
  signIn("tess");
  tavlo_ = makeTavlo("call-12");
  joinToState2(tavlo_);
  tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler({makePerson("u-ann", "Ann")}, false, true,
                                                                          nullptr);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("ended Ann"); }, 10));
  auto lines = recorder_->lines();
  // Compares positions in the recording. If "invited Ann" were missing, its find would give end(),
  // which is not less than anything here, so the check fails in that case too.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "invited Ann"), std::find(lines.begin(), lines.end(), "ended Ann"));
  size_t invitees = 99;
  onSignalingThread([&] { invitees = tavlo_->inviteeCount(); });
  // The signaling thread's count is checked at once; the main queue's list of invited entities
  // follows only after settle().
  EXPECT_EQ(invitees, 0u);
  settle();
  EXPECT_TRUE(tavlo_->invitedEntities().empty());
}

TEST_F(KRMTavlosServerTest, ACallDroppedInTheRoomLetsItsRoomObjectsGoOnTheSignalingThread) {
  signIn("tess");
  // A local variable and not the fixture's tavlo_, so that the reset below drops the last
  // reference and TearDown finds no call to end.
  auto tavlo = makeTavlo("call-14");
  joinToState2(tavlo);
  std::weak_ptr<KRMTavlos> weak = tavlo;
  tavlo.reset();  // the last reference, on the main queue, while in the room
  settle();
  // Expiry shows that nothing queued, no room object and no observer still holds the call after it
  // was dropped without an exit.
  EXPECT_TRUE(weak.expired());
  // The connection goes on working: another call joins.
  recorder_->clear();
  tavlo_ = makeTavlo("call-15");
  EXPECT_LT(joinToState2(tavlo_), 7.0);
}

// A lookup that gets no answer at all must not leave the call waiting: the one-second enter
// timeout reports an error and then ends it.
TEST_F(KRMTavlosServerTest, UnansweredDiscoveryEndsTheCallAtTheEnterTimeout) {
  signIn("tess");
  KRMTavlosTimings timings;
  timings.enterTimeoutSeconds = 1.0;
  KRMTavlosSetTimings(timings);
  // Frozen only after the sign-in, which has to succeed. The component is there but does not
  // answer the call's discovery.
  servers_.rooms->freeze();
  tavlo_ = makeTavlo("call-11");
  tavlo_->enterAutoStartMediaConnection(false);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 0"); }, 10));
  // The whole recording is compared, so the order counts: the error is told before state 0.
  // Observers get the public form of the result code, so the expected text is converted in the
  // same way.
  EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"state 1", "error " + std::to_string(KRMPublicResultCode(4)),
                                                          "state 0"}));
  size_t tasks = 99;
  onSignalingThread([&] { tasks = tavlo_->activeTaskCount(); });
  EXPECT_EQ(tasks, 0u);  // the lookup was aborted with the call
}

// A discovery answered with an error is told to the observers at once; the
// call stays waiting (no room entry) until the enter timeout ends it.
TEST_F(KRMTavlosServerTest, AFailedDiscoveryIsToldAndTheCallEndsAtTheEnterTimeout) {
  signIn("tess");
  KRMTavlosTimings timings;
  timings.enterTimeoutSeconds = 1.0;
  KRMTavlosSetTimings(timings);
  // Built by hand because makeTavlo leaves the room JID empty. Here the call is given a JID on a
  // domain that the server does not serve, so its discovery comes back with an error.
  tavlo_ = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
      nullptr, client_, persons_, nullptr, "call-16", "call-16@nosuch.rellix.test", "", 0, true);
  tavlo_->addObserver(recorder_);
  tavlo_->enterAutoStartMediaConnection(false);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 0"); }, 10)) << ::testing::PrintToString(recorder_->lines());
  const auto lines = recorder_->lines();
  const std::string timeout = "error " + std::to_string(KRMPublicResultCode(4));
  // An ASSERT, because the four lines are indexed right after it.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "state 1");
  EXPECT_EQ(lines[1].rfind("error ", 0), 0u) << "the discovery's own error first";
  // Two different errors must be told: the discovery's own and then the timeout's. If both had the
  // same code, the recording could not show which came first.
  EXPECT_NE(lines[1], timeout);
  EXPECT_EQ(lines[2], timeout);
  EXPECT_EQ(lines[3], "state 0");
}

// With media: the room component answering the sessions, the synthetic
// sound device, loopback candidates only.
class KRMTavlosServerMediaTest : public KRMTavlosServerTest {
 protected:
  void SetUp() override {
    // The device factory must be in place before a call is made, so it comes before everything
    // else, even before the checks that may skip the test.
    sound_.emplace();
    KRMTavlosServerTest::SetUp();
    // A skip or failed assertion in the base SetUp returns only from that function, so it has to
    // be asked for here before going on.
    if (HasFatalFailure() || IsSkipped()) return;
    // Comes after the base SetUp because starting the servers also sets up the TLS library, which
    // the media engine needs first.
    startLoopbackMedia();
    // The room service again, this time answering sessions.
    ASSERT_TRUE(servers_.startRooms({"--answer-sessions"})) << servers_.prosody.LogTail();
  }
  void TearDown() override {
    // The base goes first, so the call is ended while the synthetic sound device and the loopback
    // settings still apply.
    KRMTavlosServerTest::TearDown();
    KRMTavlosSetMediaSettings(KRMTavlosMediaSettings());
    sound_.reset();
  }

  std::optional<SyntheticSound> sound_;
};

TEST_F(KRMTavlosServerMediaTest, EmptyRoomExitAfterMediaConnectsByRingMode) {
  KRMTavlosTimings timings;
  timings.autoExitDelaySeconds = 0.5;
  timings.ringEmptyRoomCheckDelaySeconds = 0.3;
  KRMTavlosSetTimings(timings);
  signIn("tess");
  // Ring mode 1 must leave with reason 3 and ring mode 2 with reason 2; everything else in the
  // loop is the same for both.
  struct Case {
    int32_t ringMode;
    std::string callId;
    int32_t reason;
  };
  for (const Case& c : {Case{1, "call-20", 3}, Case{2, "call-21", 2}}) {
    SCOPED_TRACE("ring mode " + std::to_string(c.ringMode));
    // Both cases share one recorder. Without this, "state 4" and "state 0" of the first call would
    // satisfy the second call's waits at once.
    recorder_->clear();
    tavlo_ = makeTavlo(c.callId, c.ringMode);
    tavlo_->enterAutoStartMediaConnection(true);
    ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 4"); }, 10)) << ::testing::PrintToString(recorder_->lines());
    // Nobody else comes: the call says it will leave, and does.
    ASSERT_TRUE(waitFor([&] { return recorder_->saw("did exit " + std::to_string(c.reason)); }, 10))
        << ::testing::PrintToString(recorder_->lines());
    ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 0"); }, 10));
    auto lines = recorder_->lines();
    // Gives the line's index, or the number of lines when it is missing. In {"state 1", "will exit
    // 3", "did exit 3"} the check compares 1 with 2; a missing notice would give 3 and fail.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // The state reaches observers through the callback queue twice, so the
    // notice may come first; the leave comes after it.
    EXPECT_LT(at("will exit " + std::to_string(c.reason)), at("did exit " + std::to_string(c.reason)))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(recorder_->saw("exit canceled"));
    EXPECT_EQ(tavlo_->connectionState(), 0);
    // The room is asked too, since state 0 only shows what the call says of itself.
    ASSERT_TRUE(waitFor([&] { return room(c.callId)["occupants"].empty(); }, 10)) << room(c.callId).dump();
  }
  // The outgoing ringing call sent its synchronising ring for the conversation.
  nlohmann::json invites = Control(servers_.rooms->url() + "/invites", "GET")["invites"];
  // The component has run since SetUp, so its list covers both calls. A single entry, for call-21,
  // shows that ring mode 1 sent none.
  ASSERT_EQ(invites.size(), 1u) << invites.dump();
  EXPECT_EQ(invites[0]["room"], std::string("call-21@") + kRooms);
  EXPECT_TRUE(invites[0]["conversation"].get<bool>());
  EXPECT_EQ(invites[0]["inviteType"], "TAVLO_SYNC");
  EXPECT_EQ(invites[0]["notificationType"], "RING");
}

// A ringing call that ended and is entered again on the same object rings
// its conversation again when its media connects.
TEST_F(KRMTavlosServerMediaTest, ARingingCallEnteredAgainSendsItsFirstRingAgain) {
  signIn("tess");
  tavlo_ = makeTavlo("call-22", 2);
  // Counts RING invitations for this room only. The component keeps them across rounds, so the
  // count is a running total: 1 after the first round and 2 after the second.
  auto rings = [&] {
    size_t n = 0;
    const nlohmann::json invites = Control(servers_.rooms->url() + "/invites", "GET")["invites"];
    for (const auto& invite : invites)
      n += invite["room"] == std::string("call-22@") + kRooms && invite["notificationType"] == "RING";
    return n;
  };
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Removes the first round's "state 4", which would otherwise end the second round's wait
    // before the media had connected again.
    recorder_->clear();
    tavlo_->enterAutoStartMediaConnection(true);
    ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 4"); }, 10)) << ::testing::PrintToString(recorder_->lines());
    ASSERT_TRUE(waitFor([&] { return rings() == round; }, 10)) << rings();
    tavlo_->exit();
    // The next round enters the same room, so the occupant of this round must be gone first.
    ASSERT_TRUE(waitFor([&] { return room("call-22")["occupants"].empty(); }, 10)) << room("call-22").dump();
  }
}

// Alone in the room but with an invitee still being rung, the call does not
// announce its empty-room exit; once the invitee expires, it does.
TEST_F(KRMTavlosServerMediaTest, AloneWithAnInviteeStillRungTheCallWaitsForItsExpiry) {
  // Both empty-room delays are 0.3 seconds, far below the invitee's 6, so a call that ignored the
  // invitee would announce its exit several seconds too early.
  KRMTavlosTimings timings;
  timings.autoExitDelaySeconds = 0.3;
  timings.ringEmptyRoomCheckDelaySeconds = 0.3;
  timings.inviteeLifetimeSeconds = 6;
  KRMTavlosSetTimings(timings);
  signIn("tess");
  tavlo_ = makeTavlo("call-23", 2);
  tavlo_->enterAutoStartMediaConnection(true);
  // The invitation goes out at state 2 without waiting for state 4, so that Ann is already being
  // rung when the media connects and the empty room is looked at.
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 2"); }, 10)) << ::testing::PrintToString(recorder_->lines());
  auto code = std::make_shared<std::atomic<int>>(-1);
  // Ann's ring starts no earlier than the invitation is asked for; the
  // answer may be seen here a good while after it came.
  const auto invited = std::chrono::steady_clock::now();
  tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler({makePerson("u-ann", "Ann")}, false, true,
                                                                          [code](int32_t c) { *code = c; });
  ASSERT_TRUE(waitFor([&] { return code->load() != -1; }, 10));
  ASSERT_EQ(code->load(), 0);
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("state 4"); }, 10)) << ::testing::PrintToString(recorder_->lines());
  // The 20 seconds leave room for Ann's 6-second ring on top of the empty-room delay.
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("will exit 2"); }, 20)) << ::testing::PrintToString(recorder_->lines());
  // Measured from before the request, so the invitation's own travel time counts in. With a
  // lifetime of 6 and half a second of slack, the notice must come no earlier than 5.5 seconds.
  const std::chrono::duration<double> announcedAfter = std::chrono::steady_clock::now() - invited;
  // Ann's ring lasts the invitee lifetime, less the expiry slack.
  EXPECT_GE(announcedAfter.count(), timings.inviteeLifetimeSeconds - 0.5) << ::testing::PrintToString(recorder_->lines());
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("did exit 2"); }, 10)) << ::testing::PrintToString(recorder_->lines());
  // Her expiry announces the exit once, with nothing taken back.
  const auto lines = recorder_->lines();
  // Counted and not just looked for, since a notice given early, withdrawn and given again would
  // also leave the line in the recording.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "will exit 2"), 1) << ::testing::PrintToString(lines);
  EXPECT_FALSE(recorder_->saw("exit canceled")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(recorder_->saw("ended Ann"));
}

}  // namespace
