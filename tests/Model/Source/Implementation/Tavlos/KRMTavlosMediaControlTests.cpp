// The call's media controls without a server: the session states the
// call's bridge hands over and the codes they end the call with,
// interruptions, outgoing audio and the audio route.
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosMediaTestSupport.h"

namespace {

using namespace tavlos_test;
using namespace tavlos_media_test;

// The session's states as the call's bridge hands them over: a terminate
// after connecting is a removal (public 29), one while starting or a reject
// is "not connected" (public 10); other states end nothing.
TEST_F(KRMTavlosMediaSideTest, SessionStatesEndTheCallWithTheirCodes) {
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
TEST_F(KRMTavlosMediaSideTest, InterruptionsRestoreOnlyWhatTheyMuted) {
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

// The platform session's interruptions drive the call: a beginning mutes
// it, an end that may resume gives the sound back, one that may not leaves
// the call.
TEST_F(KRMTavlosMediaSideTest, ThePlatformSessionsInterruptionsReachTheCall) {
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  using Type = plat::AudioSessionInterruptionType;
  KRMTavlosTestPeer::setPublicState(*tavlo_, 4);
  speakers_->takeOthers();
  // What the observers hear, once two messages have come.
  auto twoTold = [&] {
    std::vector<std::string> told;
    EXPECT_TRUE(waitFor([&] {
      for (auto& line : speakers_->takeOthers()) told.push_back(line);
      return told.size() >= 2;
    }));
    return told;
  };
  session.reportInterruption(Type::kBegan, 0);
  EXPECT_EQ(twoTold(), (std::vector<std::string>{"audio muted", "video muted"}));
  session.reportInterruption(Type::kEnded, plat::kAudioSessionInterruptionOptionShouldResume);
  EXPECT_EQ(twoTold(), (std::vector<std::string>{"audio unmuted", "video unmuted"}));
  EXPECT_EQ(tavlo_->connectionState(), 4);

  session.reportInterruption(Type::kBegan, 0);
  session.reportInterruption(Type::kEnded, 0);
  ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == 0; }));
  settle();
  int32_t sigState = -1;
  onSignalingThread([&] { sigState = tavlo_->sigConnectionState(); });
  EXPECT_EQ(sigState, 0) << "the call was left";
  session.reset();
}

// Outgoing audio: started only with media connected, with the user's own
// mute, and the audio session active while it runs; stopping mutes.
TEST_F(KRMTavlosMediaSideTest, OutgoingAudioRunsOnlyWithMediaConnected) {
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
TEST_F(KRMTavlosMediaSideTest, AudioRouteFollowsThePlatformsOutput) {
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

}  // namespace
