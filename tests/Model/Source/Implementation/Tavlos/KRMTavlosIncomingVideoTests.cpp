// The call's incoming video without a server: the speaker history fed
// through the call's signal bridge, the requests matched to sources with
// what each requester is told, audio levels, the video stream's no-video
// timer on a virtual clock, and the connection samples of the statistics
// bridge. The call starts as if its media had connected: the state, the
// participants and a connected XMPP manager are set by the test peer.
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosMediaTestSupport.h"

namespace {

using namespace tavlos_test;
using namespace tavlos_media_test;

// The history: members join it as their streams become whole (never the
// own participant), the monitor's speaker moves to its head, a repeat or an
// unknown or video-less SSRC changes nothing, and losing a stream drops the
// member; every change of the head reaches the observers on the callback
// queue, through the call's bridge.
TEST_F(KRMTavlosMediaSideTest, SpeakerHistoryKeepsTheMostRecentSpeakerFirst) {
  sources({{"me", 10, 11}, {"ann", 20, 21}, {"bob", 30, 31}, {"cy", 40, 0}});
  EXPECT_EQ(history(), (std::vector<std::string>{"ann", "bob"})) << "in arrival order, without Me and video-less Cy";
  EXPECT_EQ(speakers_->take(), (std::vector<std::string>{"Ann"})) << "the first entry is the first speaker";

  struct Step {
    uint32_t ssrc;
    std::vector<std::string> history;
    std::vector<std::string> told;
  } steps[] = {
      {30, {"bob", "ann"}, {"Bob"}},
      {30, {"bob", "ann"}, {}},         // the same speaker again
      {0, {"bob", "ann"}, {}},          // nobody speaks
      {40, {"bob", "ann"}, {}},         // Cy sends no video
      {99, {"bob", "ann"}, {}},         // nobody has that SSRC
      {20, {"ann", "bob"}, {"Ann"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ssrc);
    speaker(step.ssrc);
    EXPECT_EQ(history(), step.history);
    EXPECT_EQ(speakers_->take(), step.told);
  }

  // Ann's video goes: she leaves the history and Bob heads it.
  sources({{"ann", 20, 0}});
  EXPECT_EQ(history(), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(speakers_->take(), (std::vector<std::string>{"Bob"}));
  EXPECT_EQ(streamState("ann"), "none");
  EXPECT_FALSE(speakers_->offMainThread());

  // The main queue reads the history as the signaling thread left it.
  EXPECT_EQ(tavlo_->participantForSpeakerIndex(0), bob_);
  EXPECT_EQ(tavlo_->participantForSpeakerIndex(1), nullptr);
}

// Requests: a speaker request beyond the history waits for a source and is
// told when one comes; two requests for one source ask it at the widest
// size with that request's rate; a participant losing a stream tells its
// requester "nobody"; with no request left every stream stops.
TEST_F(KRMTavlosMediaSideTest, RequestsFollowTheHistoryAndTheWidestRequestWins) {
  auto first = std::make_shared<TileObserver>();
  auto second = std::make_shared<TileObserver>();
  auto third = std::make_shared<TileObserver>();
  sources({{"ann", 20, 21}});
  tavlo_->startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(1, 160, 120, 10,
                                                                                                      first);
  settle();
  EXPECT_TRUE(first->take().empty()) << "index 1 with one speaker has no source";

  sources({{"bob", 30, 31}});
  EXPECT_EQ(first->take(), (std::vector<std::string>{"change Bob 1"}));
  EXPECT_EQ(streamState("bob"), "active 160x120@10");

  tavlo_->startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(ann_, 320, 240, 15,
                                                                                                      second);
  tavlo_->startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(ann_, 640, 480, 30,
                                                                                                      third);
  settle();
  EXPECT_EQ(second->take(), (std::vector<std::string>{"change Ann 0"}));
  EXPECT_EQ(third->take(), (std::vector<std::string>{"change Ann 0"}));
  EXPECT_EQ(streamState("ann"), "active 640x480@30");

  // The widest request shrinks: the next widest sets the size and rate.
  tavlo_->updatePreferredWidth_preferredHeight_preferredFrameRate_observer(200, 150, 5, third);
  settle();
  EXPECT_EQ(streamState("ann"), "active 320x240@15");

  // Audio levels reach the requesters of the source, a negative one as 0.
  corvid::AudioInfo info;
  info.active_streams = {{20, -5}, {30, 7}};
  onSignalingThread([&] { KRMTavlosTestPeer::bridge(*tavlo_).OnAudioMonitor(nullptr, info); });
  settle();
  EXPECT_EQ(first->take(), (std::vector<std::string>{"level 7 Bob 1"}));
  EXPECT_EQ(second->take(), (std::vector<std::string>{"level 0 Ann 0"}));
  EXPECT_EQ(third->take(), (std::vector<std::string>{"level 0 Ann 0"}));

  // Ann's video goes: her requesters hear "nobody", her stream is gone.
  sources({{"ann", 20, 0}});
  EXPECT_EQ(second->take(), (std::vector<std::string>{"change nobody -"}));
  EXPECT_EQ(third->take(), (std::vector<std::string>{"change nobody -"}));
  EXPECT_EQ(streamState("ann"), "none");
  // Bob heads the history now, so index 1 has no source any more.
  EXPECT_EQ(first->take(), (std::vector<std::string>{"change nobody 1"}));
  EXPECT_EQ(streamState("bob"), "idle");

  for (const auto& o : {first, second, third}) tavlo_->stopIncomingVideoForParticipant_observer(nullptr, o);
  sources({{"ann", 20, 21}});
  settle();
  EXPECT_EQ(streamState("ann"), "idle") << "a source nobody asks for stays idle";
  EXPECT_EQ(streamState("bob"), "idle");
  EXPECT_FALSE(first->offMainThread() || second->offMainThread() || third->offMainThread());
}

// Requests take effect only with media connected.
TEST_F(KRMTavlosMediaSideTest, RequestsWaitForTheMediaToConnect) {
  onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 3); });
  sources({{"ann", 20, 21}});
  auto tile = std::make_shared<TileObserver>();
  tavlo_->startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(ann_, 320, 240, 15,
                                                                                                      tile);
  settle();
  EXPECT_TRUE(tile->take().empty());
  EXPECT_EQ(streamState("ann"), "idle");
  onSignalingThread([&] {
    KRMTavlosTestPeer::setState(*tavlo_, 4);
    tavlo_->changeVideoStreamsIfNeeded();
  });
  settle();
  EXPECT_EQ(tile->take(), (std::vector<std::string>{"change Ann 0"}));
  EXPECT_EQ(streamState("ann"), "active 320x240@15");
}

// A stream that is active and gets no frame reports no video after 3 s
// only when that changes something; deactivating drops the timer.
TEST(KRMTavloVideoStream, NoVideoTimerOnlyRunsWhileActive) {
  plat::ScopedVirtualClock clock;
  auto participant = KRMTavlosParticipant::initWithParticipantJid_forPerson(jidOf("ann"), makePerson("u-ann", "Ann"));
  participant->setAudioSsrc(20);
  participant->setVideoSsrc(21);
  participant->setIsReceivingVideo(true);
  auto tile = std::make_shared<TileObserver>();
  std::shared_ptr<KRMTavloVideoStream> stream;
  onSignalingThread([&] {
    stream = KRMTavloVideoStream::initWithParticipant_call_session_useLocalLoopBackVideo(
        participant, nullptr, nullptr, false, KRCSharedAsyncQueues());
    stream->setObservers({tile});
    stream->updateIsReceivingVideo(true);
  });
  settle();
  tile->take();
  EXPECT_TRUE(stream->isRegistered());
  EXPECT_EQ(stream->registeredVideoSsrc(), 21u);

  onSignalingThread([&] {
    stream->activate(true);
    stream->activate(false);
  });
  plat::VirtualClock::advanceSeconds(3.5);
  settle();
  EXPECT_TRUE(tile->take().empty()) << "deactivating cancels the no-video timer";
  EXPECT_TRUE(participant->isReceivingVideo());

  onSignalingThread([&] { stream->activate(true); });
  plat::VirtualClock::advanceSeconds(2.5);
  settle();
  EXPECT_TRUE(tile->take().empty());
  plat::VirtualClock::advanceSeconds(1.0);
  // The signaling thread wakes for the due task on its own: wait for it in
  // real time, a bounded while.
  std::vector<std::string> told;
  for (int i = 0; i < 200 && told.empty(); ++i) {
    settle();
    told = tile->take();
    if (told.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(told, (std::vector<std::string>{"change Ann -"}));
  EXPECT_FALSE(participant->isReceivingVideo());

  // New SSRCs move the registration; an unregistered stream stays so.
  participant->setVideoSsrc(22);
  onSignalingThread([&] {
    stream->ssrcsDidChange();
    EXPECT_EQ(stream->registeredVideoSsrc(), 22u);
    stream->unregister();
    participant->setVideoSsrc(23);
    stream->ssrcsDidChange();
    EXPECT_FALSE(stream->isRegistered());
    EXPECT_EQ(stream->registeredVideoSsrc(), 22u);
    stream->activate(false);
    stream.reset();
  });
}

// Frames reach the observers and the frame observers on the rendering
// thread only while the stream is active; the first one turns receiving on
// (told to the observers alone), each one pushes the no-video timer, and a
// gap of more than 3 s turns receiving off again.
TEST(KRMTavloVideoStream, FramesReachTheirObserversAndKeepReceivingOn) {
  plat::ScopedVirtualClock clock;
  auto participant = KRMTavlosParticipant::initWithParticipantJid_forPerson(jidOf("ann"), makePerson("u-ann", "Ann"));
  participant->setAudioSsrc(20);
  participant->setVideoSsrc(21);
  auto tile = std::make_shared<TileObserver>();
  auto fading = std::make_shared<TileObserver>();
  std::shared_ptr<KRMTavloVideoStream> stream;
  onSignalingThread([&] {
    stream = KRMTavloVideoStream::initWithParticipant_call_session_useLocalLoopBackVideo(
        participant, nullptr, nullptr, false, KRCSharedAsyncQueues());
    stream->setObservers({tile});
    stream->setFrameObservers({fading});
    stream->setSpeakerIndex(2);
  });
  rellix::test::PlainFrame frame(4, 2);
  auto render = [&] { std::thread([&] { stream->didReceiveFrame(frame); }).join(); };
  auto waitTold = [&](TileObserver& o) {
    std::vector<std::string> told;
    for (int i = 0; i < 200 && told.empty(); ++i) {
      settle();
      told = o.take();
      if (told.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return told;
  };

  render();
  settle();
  EXPECT_TRUE(tile->take().empty()) << "an inactive stream drops its frames";

  onSignalingThread([&] { stream->activate(true); });
  render();
  EXPECT_EQ(tile->take(), (std::vector<std::string>{"frame 4x2 Ann 2"}));
  EXPECT_EQ(fading->take(), (std::vector<std::string>{"frame 4x2 Ann 2"}));
  EXPECT_EQ(waitTold(*tile), (std::vector<std::string>{"change Ann 2"}));
  EXPECT_TRUE(participant->isReceivingVideo());

  for (int i = 0; i < 3; ++i) {
    plat::VirtualClock::advanceSeconds(2.0);
    render();
    settle();
  }
  EXPECT_EQ(tile->take().size(), 3u) << "three frames and no change: each pushed the timer";
  EXPECT_TRUE(participant->isReceivingVideo());
  plat::VirtualClock::advanceSeconds(3.5);
  EXPECT_EQ(waitTold(*tile), (std::vector<std::string>{"change Ann 2"}));
  EXPECT_FALSE(participant->isReceivingVideo());
  EXPECT_EQ(fading->take().size(), 3u) << "frame observers get frames, not changes";

  onSignalingThread([&] {
    stream->activate(false);
    stream->unregister();
    stream.reset();
  });
}

TEST(KRMTavloVideoRequest, KindsAndTheSelectedSourceHistory) {
  auto observer = std::make_shared<TileObserver>();
  auto participant = KRMTavlosParticipant::initWithParticipantJid_forPerson(jidOf("ann"), makePerson("u-ann", "Ann"));
  auto byParticipant =
      KRMTavloVideoRequest::initWithParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
          participant, 1, 2, 3, observer);
  auto bySpeaker = KRMTavloVideoRequest::initWithSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      2, 1, 2, 3, observer);
  EXPECT_EQ(byParticipant->speakerIndex(), 0u);
  EXPECT_EQ(bySpeaker->participant(), nullptr);
  bySpeaker->setSelectedSourceJid(std::string("a"));
  bySpeaker->setSelectedSourceJid(std::string("b"));
  EXPECT_EQ(bySpeaker->selectedSourceJid(), std::optional<std::string>("b"));
  EXPECT_EQ(bySpeaker->previouslySelectedSourceJid(), std::optional<std::string>("a"));
  std::weak_ptr<KRMTavloIncomingVideoObserver> weak = observer;
  observer.reset();
  EXPECT_TRUE(bySpeaker->isForObserver(weak)) << "a request still knows its observer once it is gone";
  EXPECT_EQ(bySpeaker->observer(), nullptr);
}

// The statistics bridge logs the first best connection with its codes; a
// sample without one logs nothing.
TEST(TavloStatsMonitor, SamplesTheFirstBestConnection) {
  auto info = [](bool best, const std::string& localType, const std::string& proto, const std::string& remoteType,
                 uint32_t received) {
    corvid::ConnectionInfo c;
    c.best_connection = best;
    c.local_candidate.set_type(localType);
    c.local_candidate.set_protocol(proto);
    c.local_candidate.set_address(drell_base::SocketAddress("127.0.0.1", 5000));
    c.remote_candidate.set_type(remoteType);
    c.remote_candidate.set_protocol(proto);
    c.remote_candidate.set_address(drell_base::SocketAddress("127.0.0.2", 6000));
    c.recv_total_bytes = received;
    c.recv_bytes_second = 100;
    c.sent_total_bytes = 7;
    c.sent_bytes_second = 8;
    c.rtt = 40;
    return c;
  };
  EXPECT_FALSE(TavloStatsMonitor::sampleFromInfos(1, {info(false, "local", "udp", "local", 1)}));
  EXPECT_FALSE(TavloStatsMonitor::sampleFromInfos(1, {}));

  struct Case {
    std::string localType, proto, remoteType;
    int32_t local, protocol, remote;
  } cases[] = {
      {"local", "udp", "stun", 1, 1, 2},
      {"relay", "TCP", "local", 3, 2, 1},
      {"prflx", "ssltcp", "relay", 0, 3, 3},
      {"stun", "sctp", "other", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localType + " " + c.proto);
    auto sample = TavloStatsMonitor::sampleFromInfos(
        2, {info(false, "local", "udp", "local", 1), info(true, c.localType, c.proto, c.remoteType, 500),
            info(true, "local", "udp", "local", 9)});
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->mediaType, 2u);
    EXPECT_EQ(sample->localType, c.local);
    EXPECT_EQ(sample->localProtocol, c.protocol);
    EXPECT_EQ(sample->remoteType, c.remote);
    EXPECT_EQ(sample->remoteProtocol, c.protocol);
    EXPECT_EQ(sample->localAddress, "127.0.0.1:5000");
    EXPECT_EQ(sample->remoteAddress, "127.0.0.2:6000");
    EXPECT_EQ(sample->receivedBytes, 500) << "the first best connection, not a later one";
    EXPECT_EQ(sample->receivedBitrate, 100);
    EXPECT_EQ(sample->sentBytes, 7);
    EXPECT_EQ(sample->sentBitrate, 8);
    EXPECT_EQ(sample->rtt, 40);
    EXPECT_EQ(sample->flags, 0);
  }
}

}  // namespace
