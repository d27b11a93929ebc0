// The session's side of the peer's descriptions (the feedback form, the
// link's enabling, the reallocation timer), its stop, what registering a
// source sets up, and the hooks and callbacks it offers the glue.
#include "Vyr/Signaling/VyrConnection.h"
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x4141;
constexpr uint32_t kRtxSsrc = 0x4242;
constexpr uint32_t kDataSsrc = 0x4343;

// A peer's video description whose feedback list has these entries in order.
struct PeerDescription {
  // The messages and the list are working copies, destructed here as soon as they are handed on.
  // The connection is what remains for the destructor to release.
  explicit PeerDescription(const std::vector<const char*>& feedback) {
    VyrConnectionConstruct(&c, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
    VyrVector<VyrFeedbackMessage> list;
    VyrVectorConstruct(&list, nullptr);
    for (const char* name : feedback) {
      VyrFeedbackMessage f;
      VyrFeedbackMessageConstruct(&f, name, nullptr);
      VyrVectorAppend(&list, f);
      VyrFeedbackMessageDestruct(&f);
    }
    VyrConnectionSetFeedbackMessages(&c, list);
    VyrVectorDestruct(&list);
  }
  ~PeerDescription() { VyrConnectionDestruct(&c); }
  // A member-wise copy would have two destructors run VyrConnectionDestruct over the same
  // contents.
  PeerDescription(const PeerDescription&) = delete;
  PeerDescription& operator=(const PeerDescription&) = delete;
  VyrConnection c;
};

class SessionLifecycleTest : public ClientPairTest {
 protected:
  // The session gets a pointer into `peer`. Some callers pass a temporary, which lives just until
  // the end of the statement that makes this call.
  void SetRemote(const PeerDescription& peer, bool withoutFeedback = false) {
    VyrClientMediaSessionSetRemoteConnections(a.get(), {&peer.c}, withoutFeedback);
  }
  uint32_t FeedbackForm() {
    // The form is shared session state, so it is read under the lock that guards the estimator's
    // fields.
    std::lock_guard<std::recursive_mutex> g(a->aba.lock);
    return a->aba.feedbackForm;
  }
  TestLink data;  // a data link, outliving the session as links do
};

TEST_F(SessionLifecycleTest, TheFeedbackFormIsWhatThePeerTakes) {
  // The first entry that names a known form decides: "abafb" before "albr" gives ABAFB, the
  // reverse gives ALBR, and "nack" is passed over. With no such entry, or with `withoutFeedback`
  // set, the old form results, as in the last row despite its "abafb".
  struct Case {
    std::vector<const char*> feedback;
    bool withoutFeedback;
    uint32_t form;
  } cases[] = {
      {{"abafb", "albr"}, false, VYR_CLIENT_FEEDBACK_ABAFB},
      {{"albr", "abafb"}, false, VYR_CLIENT_FEEDBACK_ALBR},
      {{"nack", "albr"}, false, VYR_CLIENT_FEEDBACK_ALBR},
      {{"nack"}, false, VYR_CLIENT_FEEDBACK_OLD},
      {{}, false, VYR_CLIENT_FEEDBACK_OLD},
      {{"abafb"}, true, VYR_CLIENT_FEEDBACK_OLD},
  };
  int given = 0;
  for (const Case& c : cases) {
    // The fifth row has an empty list, on which front() would be undefined behaviour.
    SCOPED_TRACE(std::to_string(c.feedback.size()) + " entries, first " +
                 (c.feedback.empty() ? "none" : c.feedback.front()) + (c.withoutFeedback ? ", without" : ""));
    // Overwrites the form left by the previous row. Rows two and three both expect ALBR, so
    // without this the third would pass even if the description set nothing.
    VyrClientMediaSessionSetFeedbackForm(a.get(), 7);
    SetRemote(PeerDescription(c.feedback), c.withoutFeedback);
    EXPECT_EQ(FeedbackForm(), c.form);
    // The count goes up by one per row, so the link must get the description exactly once each
    // time, also when feedback is left out.
    EXPECT_EQ(linkAB.peerDescriptions, ++given) << "the link was not given the description";
  }
}

TEST_F(SessionLifecycleTest, ThePeersDescriptionEnablesTheLinkOnlyForAnEnabledSource) {
  const PeerDescription peer({"abafb"});
  SetRemote(peer);
  EXPECT_FALSE(linkAB.IsEnabled()) << "enabled with no source to send";
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc), 0, &result));
  SetRemote(peer);
  EXPECT_FALSE(linkAB.IsEnabled()) << "enabled for a source not started";
  VyrClientMediaSessionStartLocalSource(a.get(), kSsrc, 640, 360, 30);
  ASSERT_TRUE(linkAB.IsEnabled());
  // The source stays started while its link is switched off by hand, so the description alone has
  // to switch the link on again.
  linkAB.SetEnabled(false);
  SetRemote(peer);
  EXPECT_TRUE(linkAB.IsEnabled());
}

// The split runs every 100 ms once the peer's description is in: a cap on
// the estimator's rate reaches the encoder with nothing else happening.
TEST_F(SessionLifecycleTest, ThePeersDescriptionArmsTheReallocationEvery100Ms) {
  ASSERT_TRUE(StartSender(kSsrc, 0));
  int targets = 0;
  // Installed after the sender has started, so that targets given during the start are not
  // counted.
  codec.onTarget = [&](uint32_t) { targets++; };
  Pump(350 * kMs);
  EXPECT_EQ(targets, 0) << "a timer ran before the peer's description";
  SetRemote(PeerDescription({"abafb"}));
  // 99 ms and then 2 ms put the first tick, at 100 ms, between the two checks. The clock then
  // stands at 101 ms, and 300 ms more takes in the ticks at 200, 300 and 400 ms, which makes four.
  Pump(99 * kMs);
  EXPECT_EQ(targets, 0);
  Pump(2 * kMs);
  EXPECT_EQ(targets, 1);
  Pump(300 * kMs);
  EXPECT_EQ(targets, 4);
  {
    // The scope gives the lock up before the clock moves on. The tick at 500 ms then has to carry
    // the new rate to the encoder.
    std::lock_guard<std::recursive_mutex> g(a->aba.lock);
    a->aba.localAbaRate = 300000;
  }
  Pump(100 * kMs);
  EXPECT_EQ(codec.lastTarget, 300000u);
  // A stop ends the ticks; a new description starts them again.
  ASSERT_TRUE(VyrClientMediaSessionStop(a.get()));
  const int stopped = targets;
  Pump(300 * kMs);
  EXPECT_EQ(targets, stopped);
}

TEST_F(SessionLifecycleTest, StopEndsTheLinksAndEncodersAndOpensTheLinksAgain) {
  auto s = StartSender(kSsrc, 0);
  ASSERT_TRUE(s);
  // Stops are compared with a count taken beforehand, whereas the reset is expected to be the
  // link's first.
  const int stops = linkAB.stops;
  ASSERT_TRUE(VyrClientMediaSessionStop(a.get()));
  EXPECT_EQ(linkAB.stops, stops + 1);
  EXPECT_EQ(linkAB.resets, 1);
  EXPECT_EQ(VyrClientSenderGetEncoder(s.get()), nullptr);
  // A link that can't be reset makes the whole stop report failure.
  linkAB.failReset = true;
  EXPECT_FALSE(VyrClientMediaSessionStop(a.get()));
}

TEST_F(SessionLifecycleTest, EachRegisteredSsrcIsNamedOnItsLink) {
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result));
  ASSERT_EQ(linkAB.sourceItems.size(), 2u);
  EXPECT_EQ(linkAB.sourceItems[kSsrc], std::make_pair(std::string("a"), std::string("video")));
  // The RTX SSRC shares the first string with its source, but its second string is empty.
  EXPECT_EQ(linkAB.sourceItems[kRtxSsrc], std::make_pair(std::string("a"), std::string()));
}

TEST_F(SessionLifecycleTest, UnregisteringAllDisablesTheLinkAndTheQueue) {
  // Holding `s` keeps the sender alive after the session has dropped it, so its encoder can still
  // be queried below.
  auto s = StartSender(kSsrc, 0);
  ASSERT_TRUE(s);
  ASSERT_TRUE(linkAB.IsEnabled());
  VyrClientMediaSessionUnregisterAllLocalSources(a.get());
  EXPECT_FALSE(linkAB.IsEnabled());
  EXPECT_EQ(a->enabledCounts[VYR_CLIENT_SOURCE_VIDEO], 0u);
  EXPECT_TRUE(VyrRateShaperGroupGetShaper(a->shapers.get(), VYR_CLIENT_SOURCE_VIDEO)->stopped);
  EXPECT_EQ(VyrClientSenderGetEncoder(s.get()), nullptr);
  EXPECT_TRUE(a->senders.empty());
}

// A data source's encoder hears of its shaper queue's threshold, until the
// source goes.
TEST_F(SessionLifecycleTest, ADataSourcesEncoderFollowsItsQueuesThreshold) {
  data.events = &events;
  data.local = TestFormats(false);
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(a.get(), VYR_CLIENT_SOURCE_DATA, &data));
  VyrClientSourceDescription source = VideoSource(kDataSsrc);
  source.sourceType = VYR_CLIENT_SOURCE_DATA;
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.get(), source, 0, &result));
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.get(), kDataSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrRateShaper* queue = VyrRateShaperGroupGetShaper(a->shapers.get(), VYR_CLIENT_SOURCE_DATA);
  // Threshold type 1 at value 2.
  const VyrRateShaperThreshold& t = queue->thresholds[1];
  // Fatal on failure, because the test calls through this pointer below, standing in for the queue
  // as it crosses the threshold in both directions.
  ASSERT_NE(t.callback, nullptr);
  EXPECT_EQ(t.type, 1u);
  EXPECT_EQ(t.value, 2u);
  t.callback(t.userData, 1, true);
  t.callback(t.userData, 1, false);
  EXPECT_EQ(codec.queuePauses, (std::vector<bool>{true, false}));
  VyrClientMediaSessionUnregisterLocalSource(a.get(), kDataSsrc);
  // The entry must be emptied with the source, or the queue would go on calling back with the user
  // data of a source that has gone.
  EXPECT_EQ(queue->thresholds[1].callback, nullptr);
  // A video source registers no threshold.
  ASSERT_TRUE(StartSender(kSsrc, 0));
  EXPECT_EQ(VyrRateShaperGroupGetShaper(a->shapers.get(), VYR_CLIENT_SOURCE_VIDEO)->thresholds[1].callback, nullptr);
  VyrClientMediaSessionUnregisterAllLocalSources(a.get());
}

// The estimator ramps up from its start again when video or data starts
// from nothing, not when a further source joins.
TEST_F(SessionLifecycleTest, TheFirstVideoSourceRestartsTheEstimatorsRamp) {
  // Puts the estimator in a state past its ramp. The times 5 and 7 matter just for not being zero,
  // so `ramping` can't be true from leftover values.
  auto settle = [&] {
    std::lock_guard<std::recursive_mutex> g(a->aba.lock);
    a->aba.startupGate = false;
    a->aba.startupTime = 5;
    a->aba.lastFeedbackTime = 7;
  };
  // A restart has to set the gate and clear both times; one of them left over counts as no
  // restart.
  auto ramping = [&] {
    std::lock_guard<std::recursive_mutex> g(a->aba.lock);
    return a->aba.startupGate && a->aba.startupTime == 0 && a->aba.lastFeedbackTime == 0;
  };
  settle();
  ASSERT_TRUE(StartSender(kSsrc, 0));
  EXPECT_TRUE(ramping());
  settle();
  ASSERT_TRUE(StartSender(kSsrc + 1, 0));
  EXPECT_FALSE(ramping()) << "a second source restarted the ramp";
  // With both sources stopped nothing is sending, so starting one again is a start from nothing,
  // although it stayed registered throughout.
  VyrClientMediaSessionStopLocalSource(a.get(), kSsrc);
  VyrClientMediaSessionStopLocalSource(a.get(), kSsrc + 1);
  VyrClientMediaSessionStartLocalSource(a.get(), kSsrc, 640, 360, 30);
  EXPECT_TRUE(ramping());
}

TEST_F(SessionLifecycleTest, TheFirHookSendsInTheLinksPlace) {
  auto r = VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
  ASSERT_TRUE(r);
  ASSERT_TRUE(VyrClientReceiverSendFir(r.get()));
  EXPECT_EQ(linkBA.firs, (std::vector<uint32_t>{kSsrc}));
  std::vector<uint32_t> hooked;
  b->callbacks.firSendOverride = [&](uint32_t ssrc) {
    hooked.push_back(ssrc);
    return true;
  };
  // Clears the link's state for this SSRC but not the list `firs`, which is why one entry is still
  // expected at the end.
  linkBA.ClearFir(kSsrc);
  ASSERT_TRUE(VyrClientReceiverSendFir(r.get()));
  // The hook also takes a request made directly on the session, here for an SSRC with no
  // registered receiver.
  EXPECT_TRUE(VyrClientMediaSessionSendFir(b.get(), VYR_CLIENT_SOURCE_VIDEO, kSsrc + 1));
  EXPECT_EQ(hooked, (std::vector<uint32_t>{kSsrc, kSsrc + 1}));
  EXPECT_EQ(linkBA.firs.size(), 1u);
}

TEST_F(SessionLifecycleTest, TheLastReferenceOfASourceTellsItsIndex) {
  std::vector<uint32_t> senders, receivers;
  a->callbacks.senderDestroyed = [&](uint32_t index) { senders.push_back(index); };
  b->callbacks.receiverDestroyed = [&](uint32_t index) { receivers.push_back(index); };
  VyrClientRegisterResult result;
  auto s = VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc), 3, &result);
  ASSERT_TRUE(s);
  // The returned reference is not kept, unlike `s`. Unregistering the receiver therefore drops the
  // last one and reports index 4 at once, while index 3 waits for `s.reset()`.
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 4));
  VyrClientMediaSessionUnregisterLocalSource(a.get(), kSsrc);
  EXPECT_TRUE(senders.empty()) << "told while the glue still holds it";
  s.reset();
  EXPECT_EQ(senders, (std::vector<uint32_t>{3}));
  VyrClientMediaSessionUnregisterRemoteSource(b.get(), kSsrc);
  EXPECT_EQ(receivers, (std::vector<uint32_t>{4}));
}

}  // namespace
}  // namespace rellix::test
