// The analytics recorder and uploader: hits as the stand-in collector
// receives them, counters that keep what the server has not taken, the
// 120 s upload cycle in virtual time, and the rotating call-log files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsUploader.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/Callstats.rpb.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs the block on the analytics queue and returns once it has run, pumping the main queue
// meanwhile so that work posted there can go on. Tests also pass an empty block, to wait for what
// they queued earlier.
void onAnalyticsQueue(std::function<void()> block) {
  // Atomic because the analytics queue sets it while the pumping thread reads it.
  std::atomic<bool> done{false};
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([&] {
    block();
    done = true;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return done.load(); }));
}

class KRMAnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(backend_);
  }
  void TearDown() override {
    // Tests that use only an uploader have no recorder. Where there is one, it is shut down first,
    // the queue is then waited out, and only after that is the recorder released.
    if (analytics_) {
      analytics_->goOfflineWithShutdown(true);
      onAnalyticsQueue([] {});
      analytics_.reset();
    }
    plat::pumpMainQueueUntilIdle();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  void startRecorder() {
    // The wait lets work that init has queued finish before a test records anything.
    analytics_ = KRMAnalytics::init();
    onAnalyticsQueue([] {});
  }

  // Declared first, so the temporary home exists before the other members are made and is removed
  // after them.
  rellix::test::TemporaryHome home_{"analytics"};
  std::shared_ptr<plat::ScriptedApplicationBackend> backend_ = std::make_shared<plat::ScriptedApplicationBackend>();
  std::shared_ptr<KRMAnalytics> analytics_;
};

class KRMAnalyticsWithStandins : public KRMAnalyticsTest {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    KRMAnalyticsTest::SetUp();
    servers_ = std::make_unique<StandinServers>();
    KRMAnalyticsSetSettings({servers_->hostPort("analytics"), "UA-TEST-7", servers_->hostPort("feedback")});
  }
  void TearDown() override {
    KRMAnalyticsTest::TearDown();
    servers_.reset();
  }
  // The hits the collector has, each as its (key, value) pairs in order.
  std::vector<Pairs> hits() {
    std::vector<Pairs> out;
    auto answer = servers_->control("/collected/analytics");
    auto list = answer.find("analytics");
    // A missing list counts as no hits, so this can be polled before the first hit has come.
    if (!list || !list->arrayIf()) return out;
    for (const auto& hit : *list->arrayIf()) {
      Pairs pairs;
      for (const auto& pair : hit.find("params")->arrayValue()) {
        const auto& kv = pair.arrayValue();
        // A null value is written as "<bare>", which keeps a key sent without a value apart from
        // one with an empty value.
        pairs.emplace_back(kv[0].stringValue(), kv[1].isNull() ? std::string("<bare>") : kv[1].stringValue());
      }
      out.push_back(pairs);
    }
    return out;
  }
  // The bodies as sent, before any decoding. Unlike hits, it expects the list to be there, so call
  // it once a hit is known to have arrived.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    auto answer = servers_->control("/collected/analytics");
    for (const auto& hit : answer.find("analytics")->arrayValue()) out.push_back(hit.find("body")->stringValue());
    return out;
  }
  // Starts one upload on the analytics queue and waits for its code. Here -1 stands for no answer
  // yet; it is also what comes back when the wait fails, so a check for 0 then fails too.
  int32_t send(const std::function<void(KRMAnalyticsUploader::CodeHandler)>& start) {
    std::atomic<int> code{-1};
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([&] { start([&](int32_t c) { code = c; }); });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return code.load() != -1; }));
    return code.load();
  }
  // Drops the seven parameters that begin each hit, "v" to "ul", and leaves those of its own kind.
  // The hit must have at least that many, or the range is invalid.
  static Pairs tail(const Pairs& pairs, size_t common = 7) { return Pairs(pairs.begin() + common, pairs.end()); }

  std::unique_ptr<StandinServers> servers_;
};

// Sends four hits of different kinds one after another, each waited for, so that their order at
// the collector is known and only the first may carry the session mark.
TEST_F(KRMAnalyticsWithStandins, HitsCarryTheirParametersInOrderAndMarkTheSessionStartOnce) {
  auto uploader = KRMAnalyticsUploader::init();
  uploader->setIsNewSession(true);
  ASSERT_EQ(send([&](auto h) { uploader->sendActionEvent_category_count_completionHandler("open chat", "app", 3, std::move(h)); }), 0);
  ASSERT_EQ(send([&](auto h) {
              uploader->sendTimingEvent_category_time_customVariables_completionHandler("a&b", "app", 0.4, nullptr, std::move(h));
            }),
            0);
  const std::map<uint32_t, std::string> vars = {{1, "2"}, {3, ""}};
  ASSERT_EQ(send([&](auto h) {
              uploader->sendTimingEvent_category_time_customVariables_completionHandler("slow", "perf", 61.9, &vars, std::move(h));
            }),
            0);
  const int64_t twoSecondsAgo = plat::Clock::wallMicros() - 2000000;
  ASSERT_EQ(send([&](auto h) { uploader->sendScreenView_timestamp_completionHandler("screen_3", twoSecondsAgo, std::move(h)); }), 0);

  auto got = hits();
  ASSERT_EQ(got.size(), 4u);
  // Guards the fixed indexes and the call to tail below.
  ASSERT_GE(got[0].size(), 7u);
  EXPECT_EQ(got[0][0], (std::pair<std::string, std::string>{"v", "1"}));
  EXPECT_EQ(got[0][1], (std::pair<std::string, std::string>{"tid", "UA-TEST-7"}));
  EXPECT_EQ(got[0][2].first, "cid");
  EXPECT_EQ(got[0][6].first, "ul");
  // The count of 3 appears twice, as "ev" and as "cm1". The value of "cd1" is compared with
  // itself, so only its key and its place at the end are tested.
  EXPECT_EQ(tail(got[0]), (Pairs{{"t", "event"},
                                 {"ea", "open chat"},
                                 {"ec", "app"},
                                 {"ev", "3"},
                                 {"cm1", "3"},
                                 {"sc", "start"},
                                 {"cd1", got[0].back().second}}));
  // The time of 0.4 s gives "0", as parts of a second are dropped.
  EXPECT_EQ(tail(got[1]), (Pairs{{"t", "timing"}, {"utv", "a&b"}, {"utc", "app"}, {"utt", "0"}}))
      << "no session mark on the second hit";
  // The 61.9 s are cut to 61 whole seconds and sent as 61000 ms. Variable 1 becomes "cm1" with its
  // value "2"; variable 3, which has an empty value, becomes a bare "cm3".
  EXPECT_EQ(tail(got[2]), (Pairs{{"t", "timing"}, {"utv", "slow"}, {"utc", "perf"}, {"utt", "61000"}, {"cm1", "2"},
                                 {"cm3", "<bare>"}}));
  ASSERT_EQ(got[3].size(), 11u);
  EXPECT_EQ(got[3][7], (std::pair<std::string, std::string>{"t", "appview"}));
  EXPECT_EQ(got[3][9].second, std::to_string(twoSecondsAgo));
  // The last parameter is the age of the view in microseconds. It was 2000000 when the view was
  // handed over, and the tolerance of one second covers the time until it was sent.
  EXPECT_NEAR(std::stoll(got[3][10].second), 2000000, 1000000);
  // On the wire: a space as "+", an ampersand escaped.
  auto raw = bodies();
  // The decoded pairs cannot show the escaping, so it is checked in the raw body.
  EXPECT_NE(raw[0].find("ea=open+chat&"), std::string::npos) << raw[0];
  EXPECT_NE(raw[1].find("utv=a%26b&"), std::string::npos) << raw[1];
}

TEST_F(KRMAnalyticsWithStandins, AFailedSessionStartIsSentAgainWithTheNextHit) {
  auto uploader = KRMAnalyticsUploader::init();
  uploader->setIsNewSession(true);
  // The fault meets the first hit only; the second one is expected to get through.
  servers_->control("/faults", "POST", R"({"service":"analytics","kind":"http","code":500})");
  EXPECT_NE(send([&](auto h) { uploader->sendActionEvent_category_count_completionHandler("a", "app", 1, std::move(h)); }), 0);
  // The mark is cleared by a hit the server accepts, not by the attempt, or the session start
  // would be lost.
  EXPECT_TRUE(uploader->isNewSession());
  ASSERT_EQ(send([&](auto h) { uploader->sendActionEvent_category_count_completionHandler("a", "app", 1, std::move(h)); }), 0);
  auto got = hits();
  ASSERT_FALSE(got.empty());
  // "sc" stands second from the end, with "cd1" after it. The last hit is examined rather than a
  // fixed index, so it does not matter whether the refused one was collected.
  EXPECT_EQ(got.back()[got.back().size() - 2], (std::pair<std::string, std::string>{"sc", "start"}));
}

TEST_F(KRMAnalyticsWithStandins, ThreeRecordingsOfAnActionSendOneHitWithCountThree) {
  startRecorder();
  for (int i = 0; i < 3; ++i) analytics_->recordAction(5);
  std::atomic<bool> uploaded{false};
  // The upload and the fourth recording share one queued block, so the recording directly follows
  // the start of the upload.
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([&] {
    analytics_->uploadWithCompletionHandler([&](int32_t) { uploaded = true; });
    // Recorded while the hit is on its way: counted for the next cycle.
    analytics_->recordAction(5);
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return uploaded.load(); }));
  auto got = hits();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(tail(got[0])[1], (std::pair<std::string, std::string>{"ea", "action_5"}));
  EXPECT_EQ(tail(got[0])[3], (std::pair<std::string, std::string>{"ev", "3"}));
  // Four were recorded and three sent, which leaves 1. The counter goes down by what the server
  // took; setting it to zero would lose the recording made meanwhile.
  onAnalyticsQueue([&] { EXPECT_EQ(analytics_->actionCount(5), 1u); });
}

TEST_F(KRMAnalyticsWithStandins, UploadsComeEvery120SecondsWhileOnline) {
  // Made before the recorder, so that the whole upload cycle runs on virtual time.
  plat::ScopedVirtualClock clock;
  startRecorder();
  analytics_->recordAction(1);
  analytics_->recordScreenView(2);
  onAnalyticsQueue([] {});
  analytics_->goOnline();
  // One second short of the cycle, so nothing may have been sent. The 1.5 s added below bring the
  // total to 120.5 s, just past it.
  plat::VirtualClock::advanceSeconds(119);
  plat::pumpMainQueueUntilIdle();
  onAnalyticsQueue([] {});
  EXPECT_TRUE(hits().empty());
  plat::VirtualClock::advanceSeconds(1.5);
  // One hit for the action and one for the screen view.
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return hits().size() == 2; }));
  // The next cycle is armed again after the answers; nothing is left to send.
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return analytics_->hasPendingUploadTask(); }));
  onAnalyticsQueue([&] {
    EXPECT_EQ(analytics_->actionCount(1), 0u);
    // Views are held from screenFirst up to, not including, screenNext, so equal numbers mean that
    // none is left.
    EXPECT_EQ(analytics_->screenFirst(2), analytics_->screenNext(2));
  });
  // Going offline must drop the armed upload at once, without a wait for the queue.
  analytics_->goOfflineWithShutdown(false);
  EXPECT_FALSE(analytics_->hasPendingUploadTask());
}

TEST_F(KRMAnalyticsTest, AScreenKeepsItsNewest511Views) {
  startRecorder();
  for (int i = 0; i < 600; ++i) analytics_->recordScreenView(7);
  onAnalyticsQueue([&] {
    EXPECT_EQ(analytics_->screenNext(7), 600u);
    // The next number goes on counting to 600 while the first one moves up to 600 - 511 = 89, so
    // the 89 oldest views are gone.
    EXPECT_EQ(analytics_->screenNext(7) - analytics_->screenFirst(7), 511u);
  });
  // Numbers past the slots touch nothing.
  analytics_->recordAction(106);
  analytics_->recordScreenView(500);
  // Slot 105 is still empty, so neither 106 nor 500 was pushed down onto it.
  onAnalyticsQueue([&] { EXPECT_EQ(analytics_->screenNext(105), 0u); });
}

// Log files are numbered 0 to 9 and then start again at 0. The stored number is the file the next
// call will use: 1 after the first call, 0 after the tenth, and 1 after the eleventh, which wrote
// file 0 again.
TEST_F(KRMAnalyticsTest, TheEleventhCallLogOverwritesTheFirst) {
  startRecorder();
  auto defaults = plat::UserDefaults::standardUserDefaults();
  std::vector<int64_t> numbers;
  for (int call = 0; call < 11; ++call) {
    analytics_->createTavloLogWithSessionId_startTime("session-" + std::to_string(call), plat::Clock::wallMicros() / 1e6);
    analytics_
        ->logTavloConnectionInfoStatsWithMediaType_localType_localAddress_localProtocol_remoteType_remoteAddress_remoteProtocol_receivedBytes_receivedBitrate_sentBytes_sentBitrate_rtt_flags(
            1, 1, "10.0.0.1:5000", 1, 3, "10.0.0.2:6000", 1, 1000, 64000, 2000, 128000, 40, 0);
    // Only the first call ends with cause 26, which would give code 9. Finding -1 in file 0 later
    // shows that the record there is the eleventh call's.
    analytics_->endTavloWithTavloJid_localUserResourceId_selfJidResource_endCause_isVideoEnabled(
        "room@example", "resource", "self", call == 0 ? 26 : 28, false);
    // The stored number is read only after the queue has dealt with the end of the call; otherwise
    // it could still be the previous one.
    onAnalyticsQueue([] {});
    numbers.push_back(defaults->integerForKey(KRMAnalytics::kTavloStatsFileNumberKey));
  }
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
  auto read = [](int number) {
    std::ifstream in(KRMAnalytics::deviceCachePath() + "/tavlo" + std::to_string(number) + ".perf", std::ios::binary);
    // The extra parentheses around the first iterator are needed, as without them the line would
    // declare a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TAPBLogData::parseFromData(bytes);
  };
  auto first = read(0);
  EXPECT_EQ(first->callPerfLogEntry()->callId(), "session-10");
  EXPECT_EQ(first->callPerfLogEntry()->terminateCode(), -1) << "end cause 28";
  // The second file still holds the second call, so the overwriting went no further than file 0.
  EXPECT_EQ(read(1)->callPerfLogEntry()->callId(), "session-1");
  // The OS version is recorded as such, not the device model.
  EXPECT_EQ(first->systemInfoLogEntry()->osVersion(), backend_->system);
  EXPECT_EQ(first->systemInfoLogEntry()->os(), "iOS");
  ASSERT_EQ(first->callPerfLogEntry()->dataPointArray()->count(), 1u);
  auto point = first->callPerfLogEntry()->dataPointArray()->objectAtIndexAs<CallPerfLogEntry_DataPoint>(0);
  auto connection = point->connectionArray()->objectAtIndexAs<CallPerfLogEntry_DataPoint_Connection>(0);
  // The sent bitrate of 128000 is recorded in bytes: 128000 / 8 = 16000.
  EXPECT_EQ(connection->bytesSecondSent(), 16000);
  EXPECT_EQ(connection->totalBytesReceived(), 1000);
  EXPECT_EQ(connection->reportingUserAddress()->ipport(), "10.0.0.1:5000");
}

TEST_F(KRMAnalyticsTest, ComingBackAfter30SecondsStartsANewSession) {
  plat::ScopedVirtualClock clock;
  startRecorder();
  // Cleared by hand, so that a set flag can only come from the return. The 29 s case must run
  // before the 30 s one, because nothing clears the flag between them.
  analytics_->uploader()->setIsNewSession(false);
  for (const auto& [away, newSession] : {std::pair<double, bool>{29, false}, {30, true}}) {
    analytics_->applicationWillResignActive();
    // The moment of leaving must be taken before the clock moves, or the time away would come out
    // too short.
    onAnalyticsQueue([] {});
    plat::VirtualClock::advanceSeconds(away);
    analytics_->applicationDidBecomeActive();
    onAnalyticsQueue([] {});
    EXPECT_EQ(analytics_->uploader()->isNewSession(), newSession) << away;
  }
}

// Several causes share a code, such as 26 and 27, which both give 9. Causes 1 and 28 give -1.
// Causes and codes are separate numberings: code 28 comes from causes 29 and 30, not from cause
// 28.
TEST(KRMAnalyticsTerminateCodes, EndCausesMapToTerminateCodes) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {3, 29}, {4, 2},  {5, 10},  {7, 20},
                                               {26, 9}, {27, 9}, {28, -1}, {29, 28}, {30, 28}, {1, -1}};
  for (auto [cause, code] : cases) EXPECT_EQ(KRMAnalytics::terminateCodeForEndCause(cause), code) << cause;
}

}  // namespace
