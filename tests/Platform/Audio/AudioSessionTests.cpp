/*
 * Checks the shared audio session: its settings, the route it reports, the interruptions it passes
 * on and the device it makes. The route follows from the chosen output and the speaker override,
 * and observers are told only when it really changes. Interruptions go to the same observers but
 * are kept apart from route changes. The session outlives each test, so the fixture resets it
 * before and after.
 */
#include "Platform/Audio/AudioSession.h"

#include <gtest/gtest.h>

#include "Platform/Audio/SyntheticAudioDevice.h"

namespace plat {
namespace {

// Reasons and previous outputs are added together, so the same index in both lists belongs to the
// same change.
struct RouteRecorder : AudioSessionObserver {
  void audioSessionRouteDidChange(AudioRouteChangeReason reason, const AudioRoute& previous) override {
    reasons.push_back(reason);
    // A route without outputs is recorded as an empty string, because reading its first element
    // would be undefined.
    previousOutputs.push_back(previous.outputs.empty() ? "" : previous.outputs[0].portType);
  }
  void audioSessionInterruption(AudioSessionInterruptionType type, int options) override {
    interruptions.emplace_back(type, options);
  }
  std::vector<AudioRouteChangeReason> reasons;
  std::vector<std::string> previousOutputs;
  std::vector<std::pair<AudioSessionInterruptionType, int>> interruptions;
};

class AudioSessionTest : public ::testing::Test {
 protected:
  // The reset before the test removes what other tests in the process may have set; the one
  // afterwards keeps this test's settings from reaching them.
  void SetUp() override { session.reset(); }
  void TearDown() override { session.reset(); }
  AudioSession& session = AudioSession::sharedInstance();
};

TEST_F(AudioSessionTest, SetUpForAVoiceCallAlwaysSucceeds) {
  EXPECT_EQ(session.setCategory(AudioSessionCategory::kPlayAndRecord, kAudioSessionCategoryOptionDefaultToSpeaker),
            kAudioOk);
  EXPECT_EQ(session.setMode(AudioSessionMode::kVoiceChat), kAudioOk);
  EXPECT_EQ(session.setActive(true, kAudioSessionSetActiveOptionNotifyOthersOnDeactivation), kAudioOk);
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(session.category(), AudioSessionCategory::kPlayAndRecord);
  EXPECT_EQ(session.categoryOptions(), kAudioSessionCategoryOptionDefaultToSpeaker);
  EXPECT_EQ(session.mode(), AudioSessionMode::kVoiceChat);
  EXPECT_EQ(session.setActive(false, 1), kAudioOk);
  EXPECT_FALSE(session.isActive());

  // Preferences are kept; the devices run at their one format.
  EXPECT_EQ(session.setPreferredSampleRate(16000.0), kAudioOk);
  EXPECT_EQ(session.preferredSampleRate(), 16000.0);
  // A refused value gives an error, whereas a valid one is stored even though it differs from the
  // rate in use.
  EXPECT_EQ(session.setPreferredSampleRate(-1.0), kAudioErrorInvalid);
  EXPECT_EQ(session.setPreferredIOBufferDuration(0.02), kAudioOk);
  EXPECT_EQ(session.preferredIOBufferDuration(), 0.02);
  // Still the device's own values after other ones were preferred: 48000 Hz for 0.01 s makes
  // periods of 480 frames.
  EXPECT_EQ(session.sampleRate(), 48000.0);
  EXPECT_EQ(session.IOBufferDuration(), 0.01);
  EXPECT_TRUE(session.isInputAvailable());
}

TEST_F(AudioSessionTest, TheRouteIsTheChosenOutputAndTheSpeakerOverrideWins) {
  auto recorder = std::make_shared<RouteRecorder>();
  session.addObserver(recorder);
  AudioRoute route = session.currentRoute();
  ASSERT_EQ(route.outputs.size(), 1u);
  EXPECT_EQ(route.outputs[0].portType, kAudioPortBuiltInSpeaker);
  ASSERT_EQ(route.inputs.size(), 1u);

  session.setOutput({kAudioPortHeadphones, "usb"});
  EXPECT_EQ(session.currentRoute().outputs[0], (AudioPort{kAudioPortHeadphones, "usb"}));
  session.setOutput({kAudioPortHeadphones, "usb"});  // the same: no change, no message
  EXPECT_EQ(session.overrideOutputAudioPort(AudioPortOverride::kSpeaker), kAudioOk);
  EXPECT_EQ(session.currentRoute().outputs[0].portType, kAudioPortBuiltInSpeaker);
  EXPECT_EQ(session.overrideOutputAudioPort(AudioPortOverride::kSpeaker), kAudioOk);
  // Lifting the override uncovers the headphones chosen earlier, so the override hides the chosen
  // output without replacing it.
  EXPECT_EQ(session.overrideOutputAudioPort(AudioPortOverride::kNone), kAudioOk);
  EXPECT_EQ(session.currentRoute().outputs[0].portType, kAudioPortHeadphones);

  // Five calls, three messages: the repeated output and the repeated override change nothing and
  // are not reported.
  EXPECT_EQ(recorder->reasons,
            (std::vector<AudioRouteChangeReason>{AudioRouteChangeReason::kNewDeviceAvailable,
                                                 AudioRouteChangeReason::kOverride, AudioRouteChangeReason::kOverride}));
  // Each entry is the output before the change: speaker to headphones, headphones to speaker,
  // speaker back to headphones.
  EXPECT_EQ(recorder->previousOutputs, (std::vector<std::string>{kAudioPortBuiltInSpeaker, kAudioPortHeadphones,
                                                                  kAudioPortBuiltInSpeaker}));
  EXPECT_EQ(session.setDefaultToSpeaker(true), kAudioOk);
  EXPECT_TRUE(session.defaultToSpeaker());

  // A released observer is not called; a removed one neither.
  session.removeObserver(recorder.get());
  // This would be a fourth route change, but the recorder has been removed, so its list stays at
  // three.
  session.setOutput({kAudioPortLineOut, "line"});
  EXPECT_EQ(recorder->reasons.size(), 3u);
}

// A device lost under a running stream interrupts the session once, however
// many streams report it; one running again ends it with the resume option.
TEST_F(AudioSessionTest, InterruptionsAreToldOnceFromBeginningToEnd) {
  auto recorder = std::make_shared<RouteRecorder>();
  session.addObserver(recorder);
  using Type = AudioSessionInterruptionType;
  session.reportInterruption(Type::kEnded, kAudioSessionInterruptionOptionShouldResume);  // none began
  EXPECT_FALSE(session.isInterrupted());
  session.reportInterruption(Type::kBegan, 0);
  session.reportInterruption(Type::kBegan, 0);  // the other direction of the same device
  EXPECT_TRUE(session.isInterrupted());
  // One end is enough after two beginnings, so beginnings are not counted against ends. The next
  // end finds nothing to finish and is dropped.
  session.reportInterruption(Type::kEnded, kAudioSessionInterruptionOptionShouldResume);
  session.reportInterruption(Type::kEnded, kAudioSessionInterruptionOptionShouldResume);
  EXPECT_FALSE(session.isInterrupted());
  session.reportInterruption(Type::kBegan, 0);
  // The options are passed on as given: this end carries none, unlike the first.
  session.reportInterruption(Type::kEnded, 0);
  const std::vector<std::pair<Type, int>> told = {{Type::kBegan, 0},
                                                  {Type::kEnded, kAudioSessionInterruptionOptionShouldResume},
                                                  {Type::kBegan, 0},
                                                  {Type::kEnded, 0}};
  EXPECT_EQ(recorder->interruptions, told);
  EXPECT_TRUE(recorder->reasons.empty()) << "an interruption is no route change";
  // Left open on purpose, to show that a reset also clears an interruption that has not ended.
  session.reportInterruption(Type::kBegan, 0);
  session.reset();
  EXPECT_FALSE(session.isInterrupted());
}

TEST_F(AudioSessionTest, MakesTheDeviceOfTheRoute) {
  AudioPort seenInput, seenOutput;
  session.setOutput({kAudioPortLineOut, "line"});
  // The factory is called by makeDevice with the ports of the current route: the line output set
  // above and the built-in microphone, which no step here chose. It refers to locals of this test,
  // so it must not stay installed after the test ends.
  session.setDeviceFactory([&](const AudioPort& input, const AudioPort& output) -> std::unique_ptr<AudioDevice> {
    seenInput = input;
    seenOutput = output;
    return std::make_unique<SyntheticAudioDevice>(SyntheticAudioDevice::Options{});
  });
  auto device = session.makeDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name(), "synthetic");
  EXPECT_EQ(seenOutput.portName, "line");
  EXPECT_EQ(seenInput.portType, kAudioPortBuiltInMic);

  // Without a factory: the synthetic device on a machine without a card.
  session.reset();
  // With a card present the kind of device is not fixed here, so the fallback is checked only
  // without one.
  if (!hasSoundCard()) {
    auto fallback = session.makeDevice();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name(), "synthetic");
  }
}

}  // namespace
}  // namespace plat
