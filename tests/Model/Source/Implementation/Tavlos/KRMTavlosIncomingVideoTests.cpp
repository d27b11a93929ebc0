// The call's incoming video without a server: the speaker history fed
// through the call's signal bridge, the requests matched to sources with
// what each requester is told, audio levels, the video stream's no-video
// timer on a virtual clock, and the connection samples of the statistics
// bridge. The call starts as if its media had connected: the state, the
// participants and a connected XMPP manager are set by the test peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoStreams.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Clock/Clock.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Support/PlainVideoFrame.h"

class KRMXmppClientTestPeer {
 public:
  static void setConnected(const std::shared_ptr<KRMXmppClient>& client) { client->sigXmppState_ = 2; }
};

class KRMTavlosTestPeer {
 public:
  static void setState(KRMTavlos& t, int32_t state) { t.sigConnectionState_ = state; }
  // A member in the room with a known person (the test keeps it alive).
  static void addMember(KRMTavlos& t, const std::shared_ptr<KRMTavlosParticipant>& p, bool isSelf) {
    t.mucJidToTavloParticipantMap_->setObject_forKey(p, p->jid());
    if (isSelf) {
      t.selfParticipant_ = p;
      t.selfParticipantJid_ = p->jid();
    }
  }
  static void addToMainArray(KRMTavlos& t, const std::shared_ptr<KRMTavlosParticipant>& p) {
    t.participants_.push_back(p);
  }
  static std::vector<std::string> history(KRMTavlos& t) { return t.loudestSpeakerHistory_; }
  static std::shared_ptr<KRMTavloVideoStream> stream(KRMTavlos& t, const std::string& jid) {
    auto it = t.sourceJidToStreamMap_.find(jid);
    return it == t.sourceJidToStreamMap_.end() ? nullptr : it->second;
  }
  static KRMVideoSessionCallbackHandler& bridge(KRMTavlos& t) { return *t.videoSessionHandler_; }
  static void clearMedia(KRMTavlos& t) {
    t.terminateVideoStreams();
    t.sourceJidToStreamMap_.clear();
    t.requests_.clear();
    t.loudestSpeakerHistory_.clear();
    t.selfParticipant_.reset();
    t.mucJidToTavloParticipantMap_->removeAllObjects();
    t.sigConnectionState_ = 0;
  }
};

namespace {

using namespace tavlos_test;

constexpr char kRoom[] = "call-1@rooms.rellix.test";

std::string jidOf(const std::string& nick) { return std::string(kRoom) + "/" + nick; }

// What one screen tile is told, one line each, with the thread it came on.
class TileObserver : public KRMTavloIncomingVideoObserver {
 public:
  void didReceiveVideoFrame_forParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame,
                                                          const std::shared_ptr<KRMTavloParticipant>& participant,
                                                          uint32_t index) override {
    add("frame " + std::to_string(frame->width()) + "x" + std::to_string(frame->height()) + " " + name(participant) +
        " " + indexText(index));
  }
  void participantDidChange_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                           uint32_t index) override {
    add("change " + name(participant) + " " + indexText(index));
  }
  void didSampleAudioLevel_forParticipant_atSpeakerIndex(uint32_t level,
                                                         const std::shared_ptr<KRMTavloParticipant>& participant,
                                                         uint32_t index) override {
    add("level " + std::to_string(level) + " " + name(participant) + " " + indexText(index));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(lines_);
    lines_.clear();
    return out;
  }
  bool offMainThread() const { return offMain_; }

  static std::string name(const std::shared_ptr<KRMTavloParticipant>& participant) {
    auto person = participant ? participant->person() : nullptr;
    return person ? person->displayName() : "nobody";
  }

 private:
  static std::string indexText(uint32_t index) { return index == kKRMTavloNoSpeakerIndex ? "-" : std::to_string(index); }
  void add(const std::string& line) {
    if (std::this_thread::get_id() != mainThread_) offMain_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::atomic<bool> offMain_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// The speakers a call announces, in order, and whether any came off the
// callback queue (the main thread here).
class SpeakerRecorder : public KRMTavloObserver {
 public:
  void tavlo_changedCurrentSpeaker(const std::shared_ptr<KRMTavlo>&,
                                   const std::shared_ptr<KRMTavloParticipant>& participant) override {
    if (std::this_thread::get_id() != mainThread_) offMain_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    speakers_.push_back(TileObserver::name(participant));
  }
  // The other media messages: routes and the own mutes.
  void tavlo_didChangeAudioFromRoute_toRoute(const std::shared_ptr<KRMTavlo>&, int32_t from, int32_t to) override {
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back("route " + std::to_string(from) + " to " + std::to_string(to));
  }
  void tavlo_didChangeAudioMuteState_forParticipant(const std::shared_ptr<KRMTavlo>&, bool muted,
                                                    const std::shared_ptr<KRMTavloParticipant>&) override {
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back(muted ? "audio muted" : "audio unmuted");
  }
  void tavlo_didChangeVideoMuteState_forParticipant(const std::shared_ptr<KRMTavlo>&, bool muted,
                                                    const std::shared_ptr<KRMTavloParticipant>&) override {
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back(muted ? "video muted" : "video unmuted");
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(speakers_);
    speakers_.clear();
    return out;
  }
  std::vector<std::string> takeOthers() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(others_);
    others_.clear();
    return out;
  }
  bool offMainThread() const { return offMain_; }

 private:
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::atomic<bool> offMain_{false};
  std::mutex lock_;
  std::vector<std::string> speakers_;
  std::vector<std::string> others_;
};

corvid::StreamParams stream(const std::string& nick, uint32_t ssrc) {
  corvid::StreamParams params;
  params.groupid = nick;
  if (ssrc != 0) params.ssrcs.push_back(ssrc);
  return params;
}

class KRMTavlosIncomingVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xmpp_ = KRMXmppClientCreate(nullptr, nullptr);
    onSignalingThread([&] { KRMXmppClientTestPeer::setConnected(xmpp_); });
    persons_ = std::make_shared<TablePersons>(makePerson("me", "Me"));
    tavlo_ = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, xmpp_, persons_, nullptr, "call-1", kRoom, "n1", 0, true);
    tavlo_->addObserver(speakers_);
    me_ = member("me", "Me", true);
    ann_ = member("ann", "Ann");
    bob_ = member("bob", "Bob");
    cy_ = member("cy", "Cy");
    onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 4); });
  }
  void TearDown() override {
    onSignalingThread([&] { KRMTavlosTestPeer::clearMedia(*tavlo_); });
    settle();
    tavlo_.reset();
    settle();
    onSignalingThread([&] { xmpp_.reset(); });
  }

  std::shared_ptr<KRMTavlosParticipant> member(const std::string& nick, const std::string& name, bool isSelf = false) {
    auto p = KRMTavlosParticipant::initWithParticipantJid_forPerson(jidOf(nick), makePerson("u-" + nick, name));
    onSignalingThread([&] { KRMTavlosTestPeer::addMember(*tavlo_, p, isSelf); });
    KRMTavlosTestPeer::addToMainArray(*tavlo_, p);
    return p;
  }
  // The room's streams: (nick, audio SSRC, video SSRC) each.
  void sources(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& list) {
    corvid::MediaStreams streams;
    for (const auto& [nick, audio, video] : list) {
      streams.audio.push_back(stream(nick, audio));
      streams.video.push_back(stream(nick, video));
    }
    onSignalingThread([&] {
      KRMTavlosTestPeer::bridge(*tavlo_).OnMediaStreamsUpdate(nullptr, nullptr, streams, corvid::MediaStreams());
    });
    settle();
  }
  void speaker(uint32_t ssrc) {
    onSignalingThread([&] { KRMTavlosTestPeer::bridge(*tavlo_).OnSpeakerUpdate(nullptr, ssrc); });
    settle();
  }
  std::vector<std::string> history() {
    std::vector<std::string> out;
    onSignalingThread([&] {
      for (const auto& jid : KRMTavlosTestPeer::history(*tavlo_)) out.push_back(vesk::Jid(jid).resource());
    });
    return out;
  }
  // Whether the stream of a nick exists and runs.
  std::string streamState(const std::string& nick) {
    std::string state;
    onSignalingThread([&] {
      auto s = KRMTavlosTestPeer::stream(*tavlo_, jidOf(nick));
      state = !s ? "none" : s->isActive() ? "active " + std::to_string(s->preferredWidth()) + "x" +
                                                std::to_string(s->preferredHeight()) + "@" +
                                                std::to_string(s->preferredFrameRate())
                                          : "idle";
    });
    return state;
  }

  std::shared_ptr<KRMXmppClient> xmpp_;
  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<KRMTavlos> tavlo_;
  std::shared_ptr<SpeakerRecorder> speakers_ = std::make_shared<SpeakerRecorder>();
  std::shared_ptr<KRMTavlosParticipant> me_, ann_, bob_, cy_;
};

// The history: members join it as their streams become whole (never the
// own participant), the monitor's speaker moves to its head, a repeat or an
// unknown or video-less SSRC changes nothing, and losing a stream drops the
// member; every change of the head reaches the observers on the callback
// queue, through the call's bridge.
TEST_F(KRMTavlosIncomingVideoTest, SpeakerHistoryKeepsTheMostRecentSpeakerFirst) {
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
TEST_F(KRMTavlosIncomingVideoTest, RequestsFollowTheHistoryAndTheWidestRequestWins) {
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
TEST_F(KRMTavlosIncomingVideoTest, RequestsWaitForTheMediaToConnect) {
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

// The session's states as the call's bridge hands them over: a terminate
// after connecting is a removal (public 29), one while starting or a reject
// is "not connected" (public 10); other states end nothing.
TEST_F(KRMTavlosIncomingVideoTest, SessionStatesEndTheCallWithTheirCodes) {
  auto recorder = std::make_shared<Recorder>();
  tavlo_->addObserver(recorder);
  struct Case {
    int32_t callState;
    corvid::BaseSession::State sessionState;
    std::string told;  // empty: the call goes on
  } cases[] = {
      {4, corvid::BaseSession::STATE_RECEIVED_TERMINATE, "error 29"},
      {4, corvid::BaseSession::STATE_SENT_TERMINATE, "error 29"},
      {3, corvid::BaseSession::STATE_RECEIVED_TERMINATE, "error 10"},
      {3, corvid::BaseSession::STATE_RECEIVED_REJECT, "error 10"},
      {3, corvid::BaseSession::STATE_RECEIVED_ACCEPT, ""},
      {4, corvid::BaseSession::STATE_SENT_INITIATE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.callState) + " " + std::to_string(c.sessionState));
    onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, c.callState); });
    onSignalingThread([&] { KRMTavlosTestPeer::bridge(*tavlo_).OnSessionState(nullptr, nullptr, c.sessionState); });
    settle();
    settle();
    int32_t state = -1;
    onSignalingThread([&] { state = tavlo_->sigConnectionState(); });
    std::vector<std::string> errors;
    for (const auto& line : recorder->lines()) {
      if (line.rfind("error", 0) == 0) errors.push_back(line);
    }
    if (c.told.empty()) {
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
      EXPECT_EQ(state, c.callState);
    } else {
      EXPECT_EQ(errors, (std::vector<std::string>{c.told}));
      EXPECT_EQ(state, 0);
    }
    recorder->clear();
  }
}

// An interruption mutes what the user had not muted and gives back exactly
// that; one in state 2 is ignored, and so is its end.
TEST_F(KRMTavlosIncomingVideoTest, InterruptionsRestoreOnlyWhatTheyMuted) {
  struct Case {
    int32_t state;
    bool userMutedAudio;
    std::vector<std::string> atStart, atEnd;
  } cases[] = {
      {4, false, {"audio muted", "video muted"}, {"audio unmuted", "video unmuted"}},
      {4, true, {"video muted"}, {"video unmuted"}},
      {2, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + (c.userMutedAudio ? " muted" : ""));
    onSignalingThread([&] {
      KRMTavlosTestPeer::setState(*tavlo_, 4);
      tavlo_->sigMuteOutgoingAudio(c.userMutedAudio);
      KRMTavlosTestPeer::setState(*tavlo_, c.state);
    });
    settle();
    speakers_->takeOthers();
    tavlo_->startInterruption();
    tavlo_->startInterruption();  // a second start while interrupted changes nothing
    settle();
    EXPECT_EQ(speakers_->takeOthers(), c.atStart);
    tavlo_->endInterruption();
    tavlo_->endInterruption();
    settle();
    EXPECT_EQ(speakers_->takeOthers(), c.atEnd);
  }
}

// Outgoing audio: started only with media connected, with the user's own
// mute, and the audio session active while it runs; stopping mutes.
TEST_F(KRMTavlosIncomingVideoTest, OutgoingAudioRunsOnlyWithMediaConnected) {
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  session.setActive(false, 0);
  onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 3); });
  tavlo_->startOutgoingAudio();
  settle();
  EXPECT_FALSE(session.isActive()) << "media still starting";

  onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 4); });
  tavlo_->startOutgoingAudio();
  settle();
  EXPECT_TRUE(session.isActive());
  EXPECT_FALSE(me_->isAudioMuted());
  tavlo_->stopOutgoingAudio();
  settle();
  EXPECT_EQ(speakers_->takeOthers(), (std::vector<std::string>{"audio muted"}));
  EXPECT_FALSE(session.isActive());
  EXPECT_TRUE(me_->isAudioMuted());

  // With the user's microphone muted, starting keeps it muted.
  onSignalingThread([&] { tavlo_->sigMuteOutgoingAudio(true); });
  tavlo_->startOutgoingAudio();
  settle();
  EXPECT_TRUE(session.isActive());
  EXPECT_TRUE(me_->isAudioMuted());
  EXPECT_TRUE(speakers_->takeOthers().empty());
  session.reset();
}

// Route changes reach the observers as 0 (the built-in speaker) or 1 (any
// other output), only when the output's kind changes; asking for the route
// the call is on changes nothing.
TEST_F(KRMTavlosIncomingVideoTest, AudioRouteFollowsThePlatformsOutput) {
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  session.setOutput({plat::kAudioPortBuiltInSpeaker, "Speaker"});
  settle();
  speakers_->takeOthers();
  struct Step {
    plat::AudioPort output;
    std::vector<std::string> told;
  } steps[] = {
      {{plat::kAudioPortHeadphones, "Headset"}, {"route 0 to 1"}},
      {{plat::kAudioPortHeadphones, "Other headset"}, {}},  // the same kind of output
      {{plat::kAudioPortBuiltInReceiver, "Receiver"}, {}},  // still not the speaker, but another kind
      {{plat::kAudioPortBuiltInSpeaker, "Speaker"}, {"route 1 to 0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.output.portName);
    session.setOutput(step.output);
    settle();
    EXPECT_EQ(speakers_->takeOthers(), step.told);
  }
  EXPECT_EQ(tavlo_->audioRoute(), 0);
  session.setDefaultToSpeaker(false);
  tavlo_->setAudioRoute(0);
  settle();
  EXPECT_FALSE(session.defaultToSpeaker()) << "the route it is on already";
  session.setDefaultToSpeaker(true);
  tavlo_->setAudioRoute(1);
  settle();
  EXPECT_FALSE(session.defaultToSpeaker()) << "another output: no default to the speaker";
  EXPECT_EQ(tavlo_->audioRoute(), 0) << "the route itself changes when the platform says so";
  session.reset();
  settle();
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
