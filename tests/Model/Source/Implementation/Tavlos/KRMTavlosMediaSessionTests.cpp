// The call's media session against real peers: prosody with the stand-ins'
// token check and the call-room component answering the rooms' sessions
// (accepting each offered content; its relaying media endpoint takes one
// audio content only, and the call offers audio and video). A call joins, reaches "media starting" then "connected"; a room that never
// answers ends the call at the media start timeout; a refused session, a
// session the call could not give channels and one whose accepted video
// content could not be applied end it with "not connected", one after the
// other on the same call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <nlohmann/json.hpp>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosMediaTestSupport.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosServerSupport.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

using namespace tavlos_test;
using namespace vesk::test;

// A media engine whose voice channels cannot be made: the call cannot give
// its session channels.
class NoChannelsMediaEngine : public KRMTavlosMediaEngine {
 public:
  corvid::VoiceMediaChannel* CreateChannel() override { return nullptr; }
};

// A media engine whose video channels refuse every send codec: the video
// content the room accepts cannot be applied, and the session fails after
// the accept.
class RefusedVideoContentMediaEngine : public KRMTavlosMediaEngine {
 public:
  class RefusingChannel : public corvid::VyrVideoMediaChannel {
   public:
    using corvid::VyrVideoMediaChannel::VyrVideoMediaChannel;
    bool SetSendCodecs(const std::vector<corvid::VideoCodec>&) override { return false; }
  };
  corvid::VideoMediaChannel* CreateVideoChannel(corvid::VoiceMediaChannel* voice) override {
    constexpr uint32_t kChannelIndex = 1;
    return new RefusingChannel(&video_engine(), voice, kChannelIndex);
  }
};

// The states a call went through, with the time each was first told.
class StateClock : public KRMTavloObserver {
 public:
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&, int32_t state) override {
    std::lock_guard<std::mutex> hold(lock_);
    states_.push_back(state);
    if (!at_.count(state)) at_[state] = std::chrono::steady_clock::now();
  }
  std::vector<int32_t> states() {
    std::lock_guard<std::mutex> hold(lock_);
    return states_;
  }
  double secondsBetween(int32_t from, int32_t to) {
    std::lock_guard<std::mutex> hold(lock_);
    return std::chrono::duration<double>(at_[to] - at_[from]).count();
  }

 private:
  std::mutex lock_;
  std::vector<int32_t> states_;
  std::map<int32_t, std::chrono::steady_clock::time_point> at_;
};

class KRMTavlosMediaSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    sound_.emplace();
    std::string error;
    ASSERT_TRUE(servers_.start(&error)) << error;
    startLoopbackMedia();
  }
  void TearDown() override {
    if (tavlo_) {
      auto last = std::move(tavlo_);
      onSignalingThread([&] { last->didDisconnectWithResultCode_errorMessage(0, ""); });
      settle();
    }
    if (xmpp_) xmpp_->signOut();
    settle();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    xmpp_.reset();
    settle();
    KRMTavlosSetTimings(KRMTavlosTimings());
    KRMTavlosSetMediaSettings(KRMTavlosMediaSettings());
    sound_.reset();
  }

  // Signs in and makes a call of room "call-1" watched by the recorders.
  void signInAndMakeCall(const std::string& user) {
    xmpp_ = servers_.signIn(owner_, user + "@rellix.test", user, "rellix-test");
    ASSERT_TRUE(waitFor([&] { return owner_->connected.load(); })) << servers_.prosody.LogTail();
    persons_ = std::make_shared<TablePersons>(makePerson("me", user));
    tavlo_ = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, xmpp_, persons_, nullptr, "call-1", "", "", 0, true);
    tavlo_->addObserver(recorder_);
    tavlo_->addObserver(states_);
  }
  nlohmann::json sessions(const RoomComponent& rooms) { return Control(rooms.url() + "/sessions", "GET"); }

  std::optional<SyntheticSound> sound_;
  CallServers servers_;
  std::shared_ptr<ConnectedOwner> owner_ = std::make_shared<ConnectedOwner>();
  std::shared_ptr<KRMXmppClient> xmpp_;
  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<KRMTavlos> tavlo_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<StateClock> states_ = std::make_shared<StateClock>();
};

TEST_F(KRMTavlosMediaSessionTest, AJoinedCallReachesMediaConnectedWithinTheLimits) {
  RoomComponent rooms(servers_.prosody, kRooms, {"--answer-sessions"});
  ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
  signInAndMakeCall("ann");
  tavlo_->enterAutoStartMediaConnection(true);
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 4; }, 10))
      << ::testing::PrintToString(recorder_->lines()) << servers_.prosody.LogTail();
  EXPECT_EQ(states_->states(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_LT(states_->secondsBetween(1, 4), 7.0) << "the room's and the media's limits";
  EXPECT_FALSE(recorder_->saw("error 5"));

  // The room saw one session, offered from the call's own address.
  nlohmann::json all = sessions(rooms);
  ASSERT_TRUE(all.is_object()) << all.dump();
  ASSERT_EQ(all.size(), 1u) << all.dump();

  // The media stops back to "in the room" and starts again with a new
  // session: all of it is torn down and built anew.
  tavlo_->stopMediaConnection();
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 5; }));
  tavlo_->startMediaConnection();
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 7; }, 10))
      << ::testing::PrintToString(recorder_->lines());
  EXPECT_EQ(states_->states(), (std::vector<int32_t>{1, 2, 3, 4, 2, 3, 4}));
  all = sessions(rooms);
  EXPECT_EQ(all.size(), 2u) << all.dump();

  // Leaving stops the media and the room.
  tavlo_->exit();
  EXPECT_EQ(tavlo_->connectionState(), 0);
  ASSERT_TRUE(waitFor([&] {
    int32_t state = -1;
    onSignalingThread([&] { state = tavlo_->sigConnectionState(); });
    return state == 0;
  }));
}

// An interruption takes the connected call out of the media session's
// focus, so its channels stop; its end gives the focus back.
TEST_F(KRMTavlosMediaSessionTest, AnInterruptionTakesTheCallOutOfFocusAndItsEndGivesItBack) {
  RoomComponent rooms(servers_.prosody, kRooms, {"--answer-sessions"});
  ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
  signInAndMakeCall("ann");
  tavlo_->enterAutoStartMediaConnection(true);
  ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == KRMTavloConnectionStateMediaConnected; }, 10))
      << ::testing::PrintToString(recorder_->lines()) << servers_.prosody.LogTail();
  auto inFocus = [&] {
    bool focused = false;
    onSignalingThread([&] { focused = KRMTavlosTestPeer::isCallInFocus(*tavlo_); });
    return focused;
  };
  EXPECT_TRUE(inFocus());
  tavlo_->startInterruption();
  settle();
  EXPECT_FALSE(inFocus());
  tavlo_->endInterruption();
  settle();
  EXPECT_TRUE(inFocus());
  tavlo_->exit();
}

TEST_F(KRMTavlosMediaSessionTest, ACallSendsItsVoiceToTheRoomsMediaEndpointUnderItsKey) {
  // The relaying endpoint instead of the plain answerer: it takes the audio
  // and video contents, checks the call's connectivity and opens every
  // packet with the key the call offered.
  RoomComponent rooms(servers_.prosody, kRooms, {"--media-endpoint"});
  ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
  signInAndMakeCall("ann");
  tavlo_->enterAutoStartMediaConnection(true);
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 4; }, 10))
      << ::testing::PrintToString(recorder_->lines()) << Control(rooms.url() + "/media", "GET").dump();
  EXPECT_EQ(states_->states(), (std::vector<int32_t>{1, 2, 3, 4}));
  nlohmann::json member;
  ASSERT_TRUE(waitFor([&] {
    nlohmann::json media = Control(rooms.url() + "/media", "GET");
    if (!media.is_object() || media["members"].size() != 1) return false;
    member = media["members"][0];
    return member["counts"].value("rtpIn", 0) > 50 && member["counts"].value("rtcpOut", 0) > 0;
  }, 15)) << member.dump();
  EXPECT_EQ(member["authFailures"], 0);
  EXPECT_EQ(member["nick"].get<std::string>().empty(), false);
  // One stream of each kind, the video one announced in the video content.
  EXPECT_EQ(member["ssrcs"].size(), 2u) << member.dump();
  ASSERT_TRUE(member["video"].is_object()) << member.dump();
  EXPECT_EQ(member["video"]["ssrcs"].size(), 1u) << member.dump();
  tavlo_->exit();
  ASSERT_TRUE(waitFor([&] { return Control(rooms.url() + "/media", "GET")["members"].empty(); }))
      << "leaving the room ends its media session";
}

// The last reference to a connected call goes without an exit (the
// application ends mid-call): its media session is torn down on the
// signaling thread in order, the speaker monitor before the call it
// watches, and the room's endpoint sees the session end.
TEST_F(KRMTavlosMediaSessionTest, ACallLetGoWithItsMediaUpTearsTheMediaDown) {
  RoomComponent rooms(servers_.prosody, kRooms, {"--media-endpoint"});
  ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
  signInAndMakeCall("ann");
  tavlo_->enterAutoStartMediaConnection(true);
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 4; }, 10))
      << ::testing::PrintToString(recorder_->lines());
  ASSERT_TRUE(waitFor([&] { return Control(rooms.url() + "/media", "GET")["members"].size() == 1; }));
  std::weak_ptr<KRMTavlos> weak = tavlo_;
  tavlo_.reset();
  settle();
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(waitFor([&] { return Control(rooms.url() + "/media", "GET")["members"].empty(); }))
      << "the session's end reached the endpoint";
}

// The XMPP client's tasks live on the signaling thread: a call let go on
// the main queue while it holds the client's last reference (its user
// client gone first, as at the end of a run) hands it to that thread
// rather than ending it where the call went. Held up there, the client
// outlives the call until the thread runs again.
TEST_F(KRMTavlosMediaSessionTest, ACallHoldingTheXmppClientsLastReferenceLetsItGoOnTheSignalingThread) {
  for (const bool withMedia : {false, true}) {
    SCOPED_TRACE(withMedia ? "with its media up" : "before joining");
    std::optional<RoomComponent> rooms;
    if (withMedia) {
      rooms.emplace(servers_.prosody, kRooms, std::vector<std::string>{"--media-endpoint"});
      ASSERT_TRUE(rooms->ready()) << servers_.prosody.LogTail();
    }
    owner_ = std::make_shared<ConnectedOwner>();
    states_ = std::make_shared<StateClock>();
    signInAndMakeCall(withMedia ? "bea" : "ann");
    if (withMedia) {
      tavlo_->enterAutoStartMediaConnection(true);
      ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 4; }, 10))
          << ::testing::PrintToString(recorder_->lines());
    }
    std::weak_ptr<KRMXmppClient> client = xmpp_;
    std::weak_ptr<KRMTavlos> call = tavlo_;
    auto release = std::make_shared<std::promise<void>>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([release, held] {
      held->store(true);
      release->get_future().wait();
    });
    ASSERT_TRUE(waitFor([&] { return held->load(); }));
    xmpp_.reset();
    tavlo_.reset();
    EXPECT_TRUE(call.expired());
    EXPECT_FALSE(client.expired()) << "the client went on the main queue with the call";
    release->set_value();
    settle();
    EXPECT_TRUE(waitFor([&] { return client.expired(); })) << "the signaling thread let it go";
  }
}

TEST_F(KRMTavlosMediaSessionTest, ARoomThatNeverAnswersEndsTheCallAtTheMediaStartTimeout) {
  KRMTavlosTimings timings;
  timings.mediaStartTimeoutSeconds = 1.5;
  KRMTavlosSetTimings(timings);
  RoomComponent rooms(servers_.prosody, kRooms, {"--answer-sessions"});
  ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
  signInAndMakeCall("bob");
  tavlo_->enterAutoStartMediaConnection(false);
  ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == 2; })) << servers_.prosody.LogTail();
  rooms.freeze();  // the session-initiate goes unanswered
  tavlo_->startMediaConnection();
  ASSERT_TRUE(waitFor([&] { return recorder_->saw("error 5"); }, 10)) << ::testing::PrintToString(recorder_->lines());
  ASSERT_TRUE(waitFor([&] { return states_->states().size() >= 5; }));
  // The media stops (back to 2) before the call leaves the room. Each public
  // change is told once, but with the state current at delivery: the leave
  // follows the stop in the same signaling turn, so the stop's tell may
  // already read 0. Five tells still mean a change between 3 and 0, as
  // equal states are not told twice.
  const std::vector<int32_t> told = states_->states();
  ASSERT_EQ(told.size(), 5u) << ::testing::PrintToString(told);
  EXPECT_EQ(std::vector<int32_t>(told.begin(), told.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(told[3] == 2 || told[3] == 0) << ::testing::PrintToString(told);
  EXPECT_EQ(told[4], 0);
}

// Three ways a session fails before it connects; each ends the call with
// "not connected" (public code 10) rather than leaving it in state 3. The
// last fails after the session went out, so its end comes from the session
// itself and the session is gone before the call's media stops.
TEST_F(KRMTavlosMediaSessionTest, AFailedSessionEndsTheCallWithACode) {
  struct Case {
    const char* name;
    std::vector<std::string> roomArguments;  // none: sessions refused
    KRMTavlosMediaEngine* (*engine)();  // null: the call's own
    bool nothingSent;
  } cases[] = {
      {"the room refuses the session", {}, nullptr, false},
      {"the call cannot give the session channels", {"--answer-sessions"},
       []() -> KRMTavlosMediaEngine* { return new NoChannelsMediaEngine(); }, true},
      {"the accepted video content cannot be applied", {"--answer-sessions"},
       []() -> KRMTavlosMediaEngine* { return new RefusedVideoContentMediaEngine(); }, false},
  };
  int user = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRMTavlosMediaSettings media;
    media.stunServerHost = "";
    if (c.engine) media.mediaEngineFactory = c.engine;
    KRMTavlosSetMediaSettings(media);
    RoomComponent rooms(servers_.prosody, kRooms, c.roomArguments);
    ASSERT_TRUE(rooms.ready()) << servers_.prosody.LogTail();
    if (!xmpp_) signInAndMakeCall("cy" + std::to_string(user++));
    recorder_->clear();
    tavlo_->enterAutoStartMediaConnection(true);
    ASSERT_TRUE(waitFor([&] { return recorder_->saw("error 10"); }, 10)) << ::testing::PrintToString(recorder_->lines());
    ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == 0; }));
    EXPECT_FALSE(recorder_->saw("error 5")) << "ended at once, not by the media start timeout";
    // What the start built went with it: a later start builds afresh.
    EXPECT_TRUE(waitFor([] { return KRMTavlosMediaEngine::CurrentVoiceEngine() == nullptr; }))
        << "the media engine of the failed start is still there";
    if (c.nothingSent) {
      EXPECT_EQ(sessions(rooms).size(), 0u) << "nothing went out: " << sessions(rooms).dump();
    }
    settle();
  }
}

}  // namespace
