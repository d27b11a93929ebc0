// The base API: Init and its partial failures, Terminate, the audio
// processing module a client supplies, channels and their device-level
// starts, the observer, and the playout callback's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

class NullTransport : public Transport {
 public:
  // Returning the full length tells the engine that the packet was sent, although it goes nowhere.
  int SendPacket(int, const void*, int len) override { return len; }
  int SendRTCPPacket(int, const void*, int len) override { return len; }
};

class ErrorLog : public VoiceEngineObserver {
 public:
  void CallbackOnError(int channel, int errCode) override {
    lastChannel = channel;
    lastCode = errCode;
  }
  // Starts at 0, not -1, so that the -1 reported for device errors can only have come from the
  // callback.
  int lastChannel = 0;
  int lastCode = 0;
};

TEST(BaseApi, CallsThatNeedTheEngineFailBeforeInit) {
  SyntheticAudio audio;
  Engine e;
  EXPECT_EQ(-1, e.base->CreateChannel());
  EXPECT_EQ(VE_NOT_INITED, e.lastError());
  EXPECT_EQ(-1, e.base->StartSend(0));
  EXPECT_EQ(VE_NOT_INITED, e.lastError());
  // This call returns a pointer, so its failure is a null and not -1.
  EXPECT_EQ(nullptr, e.base->audio_processing());
  EXPECT_EQ(0, e.base->Terminate()) << "terminating an engine that never started is harmless";
}

TEST(BaseApi, InitTwiceIsOneInitAndTerminateUndoesIt) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  ASSERT_NE(nullptr, e.base->audio_processing());
  AudioDeviceModule* adm = e.impl().audio_device();
  ASSERT_NE(nullptr, adm);
  EXPECT_EQ(0, e.base->Init());
  // The same pointer as before shows that the second Init kept the running device and did not
  // build another.
  EXPECT_EQ(adm, e.impl().audio_device());
  // Inits are not counted: one Terminate undoes both calls.
  EXPECT_EQ(0, e.base->Terminate());
  EXPECT_EQ(nullptr, e.impl().audio_device());
  EXPECT_EQ(nullptr, e.base->audio_processing());
  EXPECT_EQ(-1, e.base->CreateChannel());
  EXPECT_EQ(0, e.base->Init()) << "an engine starts again after Terminate";
}

TEST(BaseApi, InitConfiguresTheProcessingModule) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  AudioProcessing* apm = e.base->audio_processing();
  EXPECT_EQ(16000, apm->sample_rate_hz());
  EXPECT_TRUE(apm->high_pass_filter()->is_enabled());
  EXPECT_EQ(NoiseSuppression::kModerate, apm->noise_suppression()->level());
  EXPECT_EQ(GainControl::kAdaptiveDigital, apm->gain_control()->mode());
  // The mode is set although gain control is off, so switching it on later starts from adaptive
  // digital.
  EXPECT_FALSE(apm->gain_control()->is_enabled());
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  EXPECT_FALSE(apm->echo_control_mobile()->is_enabled());
  // Init must also leave no error code behind, even from a step it carries on after.
  EXPECT_EQ(0, e.lastError());
}

// A device failing at one step of Init: the engine reports it, stops what it
// had started (the process thread above all), and the next Init works.
class PartialInit : public ::testing::TestWithParam<FailingAdm::Step> {};

TEST_P(PartialInit, StopsWhatItStartedSoTheNextInitWorks) {
  SyntheticAudio audio;
  Engine e;
  FailingAdm* failing = FailingAdm::Create(GetParam());
  ASSERT_NE(nullptr, failing);
  const int first = e.base->Init(failing, nullptr);
  // The test drops its own reference straight after Init, so whatever the engine still needs of
  // the module has to rest on the engine's reference.
  failing->Release();
  if (GetParam() == FailingAdm::kInit) {
    EXPECT_EQ(-1, first);
    EXPECT_EQ(VE_AUDIO_DEVICE_MODULE_ERROR, e.lastError());
    // Only a failing device Init is fatal. The engine must then let go of both the device and the
    // processing module, or the later Init would find a half-started engine.
    EXPECT_EQ(nullptr, e.impl().audio_device()) << "the failed module was kept";
    EXPECT_EQ(nullptr, e.base->audio_processing());
  } else {
    // A refused callback registration or analog gain switch does not stop
    // Init; only the gain switch, the last step, leaves its code standing.
    EXPECT_EQ(0, first);
    // For the refused callback registration no code is checked, because later steps of Init may
    // have replaced it.
    if (GetParam() == FailingAdm::kSetAGC) {
      EXPECT_EQ(VE_AUDIO_DEVICE_MODULE_ERROR, e.lastError());
    }
    EXPECT_EQ(0, e.base->Terminate());
  }
  EXPECT_EQ(0, e.base->Init()) << "Init after a partial one failed (error " << e.lastError() << ")";
  // Creating a channel shows that the engine is usable, beyond Init having returned 0.
  EXPECT_GE(e.base->CreateChannel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, PartialInit,
                         ::testing::Values(FailingAdm::kInit, FailingAdm::kRegisterAudioCallback, FailingAdm::kSetAGC));

TEST(BaseApi, TheEngineNeverDeletesAProcessingModuleItsClientSupplied) {
  SyntheticAudio audio;
  AudioProcessing* own = AudioProcessing::Create(1);
  ASSERT_NE(nullptr, own);
  {
    Engine e;
    ASSERT_EQ(0, e.base->Init(nullptr, own));
    EXPECT_EQ(own, e.base->audio_processing());
    EXPECT_EQ(0, e.base->Terminate());
    // Still the client's: ASan reports a use after free here otherwise.
    EXPECT_EQ(0, own->set_sample_rate_hz(8000));
    // Supplied a second time and not terminated, so the block's end covers the other way out: the
    // engine's destruction with the module still in use.
    ASSERT_EQ(0, e.base->Init(nullptr, own));
  }  // the engine goes while it holds the module
  EXPECT_EQ(0, own->set_sample_rate_hz(16000));
  // The one place where the module is destroyed. The client made it, so the client ends it.
  AudioProcessing::Destroy(own);
}

TEST(BaseApi, PlayoutCallbackNeverHandsTheDeviceABlockOfTheWrongLength) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  AudioTransport& transport = e.impl();
  // The size constant is in bytes and a sample takes two, hence the division.
  int16_t block[kMaxBufferSizeBytes / 2];
  uint32_t out = 0;
  // A proper request: 10 ms at 16 kHz mono.
  std::fill(std::begin(block), std::end(block), int16_t{0x5555});
  // The arguments are samples, bytes per sample, channels and rate: 160 samples at 16000 Hz are 10
  // ms.
  EXPECT_EQ(0, transport.NeedMorePlayData(160, 2, 1, 16000, block, out));
  EXPECT_EQ(160u, out);
  // A request whose length does not match its rate: the mix comes back at
  // 160 samples, so the device gets 480 samples of silence and a failure
  // instead of a short copy.
  std::fill(std::begin(block), std::end(block), int16_t{0x5555});
  // 480 samples at 16000 Hz would be 30 ms, while the mix holds 10 ms, that is 160 samples.
  EXPECT_EQ(-1, transport.NeedMorePlayData(480, 2, 1, 16000, block, out));
  EXPECT_EQ(480u, out);
  for (int i = 0; i < 480; ++i) ASSERT_EQ(0, block[i]) << "sample " << i;
  // The fill pattern must survive right after the 480 samples, which shows that the silence stops
  // at the length asked for.
  EXPECT_EQ(0x5555, block[480]) << "written past the block asked for";
}

TEST(BaseApi, CaptureCallbackLeavesTheMicLevelAloneWithDigitalGain) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, kAgcAdaptiveDigital));
  AudioTransport& transport = e.impl();
  int16_t block[480] = {0};
  // A ramp from -12000 to 11950, so the engine gets a real signal and not silence.
  for (int i = 0; i < 480; ++i) block[i] = static_cast<int16_t>(i * 50 - 12000);
  // An arbitrary start value. The callback takes it by reference, and finding it unchanged shows
  // that nothing was written.
  uint32_t newMicLevel = 12345;
  for (int i = 0; i < 20; ++i) {
    // 480 samples at 48000 Hz are 10 ms, so twenty rounds feed in 200 ms of sound.
    EXPECT_EQ(0, transport.RecordedDataIsAvailable(block, 480, 2, 1, 48000, 20, 0, 100, newMicLevel));
  }
  EXPECT_EQ(12345u, newMicLevel) << "a level was asked of the device without analog gain control";
}

TEST(BaseApi, ObserverRegistersOnceAndHearsDeviceErrors) {
  SyntheticAudio audio;
  Engine e;
  ErrorLog log;
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  // Deregistering with no observer set returns 0 but still records an error code, so the return
  // value alone does not tell the two cases apart.
  EXPECT_EQ(VE_INVALID_OPERATION, e.lastError());
  ASSERT_EQ(0, e.base->RegisterVoiceEngineObserver(log));
  // The second registration is refused and the first stays in force, as the device errors below
  // show.
  EXPECT_EQ(-1, e.base->RegisterVoiceEngineObserver(log));
  EXPECT_EQ(VE_INVALID_OPERATION, e.lastError());

  AudioDeviceObserver& device = e.impl();
  struct {
    bool error;
    int which;
    // The code the observer should hear. `which` is the device's own number, 0 for recording and 1
    // for playout, and it is used for errors and warnings alike.
    int code;
  } const cases[] = {{true, 0, VE_RUNTIME_REC_ERROR},
                     {true, 1, VE_RUNTIME_PLAY_ERROR},
                     {false, 0, VE_RUNTIME_REC_WARNING},
                     {false, 1, VE_RUNTIME_PLAY_WARNING}};
  for (const auto& c : cases) {
    // Cleared in each round, so a report that never arrives can't pass on the code of the round
    // before.
    log.lastCode = 0;
    if (c.error) {
      device.OnErrorIsReported(static_cast<AudioDeviceObserver::ErrorCode>(c.which));
    } else {
      device.OnWarningIsReported(static_cast<AudioDeviceObserver::WarningCode>(c.which));
    }
    // A device problem belongs to no single channel and is reported with channel -1.
    EXPECT_EQ(-1, log.lastChannel);
    EXPECT_EQ(c.code, log.lastCode);
  }
  EXPECT_EQ(0, e.base->DeRegisterVoiceEngineObserver());
  log.lastCode = 0;
  device.OnErrorIsReported(AudioDeviceObserver::kPlayoutError);
  EXPECT_EQ(0, log.lastCode) << "a deregistered observer still heard the device";
}

TEST(BaseApi, VersionTextAndItsNullBuffer) {
  Engine e;
  // No Init comes before this: the version can be asked of an engine that has not started.
  EXPECT_EQ(-1, e.base->GetVersion(nullptr));
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.lastError());
  char version[1024];
  std::memset(version, 0, sizeof(version));
  ASSERT_EQ(0, e.base->GetVersion(version));
  // Compares the first 51 characters and leaves open what follows them, up to the newline checked
  // below.
  EXPECT_EQ(0, std::strncmp(version, "VoiceEngine 4.1.0\nBuild: svn:Unavailable(issue687) ", 51)) << version;
  EXPECT_EQ('\n', version[std::strlen(version) - 1]);
}

TEST(BaseApi, ChannelsGetLowIdsUpToTheLimit) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  EXPECT_EQ(100, e.base->MaxNumOfChannels());
  EXPECT_EQ(0, e.base->CreateChannel());
  EXPECT_EQ(1, e.base->CreateChannel());
  EXPECT_EQ(0, e.base->DeleteChannel(0));
  // The lowest free id is handed out again: with 0 deleted and 1 in use, the new channel gets 0
  // and not 2.
  EXPECT_EQ(0, e.base->CreateChannel());
  EXPECT_EQ(-1, e.base->DeleteChannel(5));
  EXPECT_EQ(VE_CHANNEL_NOT_VALID, e.lastError());
}

TEST(BaseApi, SendingNeedsADestinationOrAnExternalTransport) {
  SyntheticAudio audio;
  NullTransport transport;  // outlives the engine
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int ch = e.base->CreateChannel();
  ASSERT_GE(ch, 0);
  // The destination has to be checked before the device is touched, otherwise the microphone would
  // run for a channel that can't send.
  EXPECT_EQ(-1, e.base->StartSend(ch));
  EXPECT_EQ(VE_DESTINATION_NOT_INITED, e.lastError());
  EXPECT_FALSE(e.impl().audio_device()->Recording()) << "recording started for a channel that cannot send";

  ASSERT_EQ(0, e.network->SetExternalTransport(ch, transport));
  EXPECT_EQ(0, e.base->StartSend(ch));
  EXPECT_TRUE(e.impl().audio_device()->Recording());
  // Starting a channel that already sends is a success without effect, not an error.
  EXPECT_EQ(0, e.base->StartSend(ch)) << "a second start of a sending channel";
}

TEST(BaseApi, DeviceRecordingRunsWhileAnyChannelSends) {
  SyntheticAudio audio;
  NullTransport transport;  // outlives the engine
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int a = e.base->CreateChannel();
  const int b = e.base->CreateChannel();
  ASSERT_EQ(0, e.network->SetExternalTransport(a, transport));
  ASSERT_EQ(0, e.network->SetExternalTransport(b, transport));
  ASSERT_EQ(0, e.base->StartSend(a));
  ASSERT_EQ(0, e.base->StartSend(b));
  EXPECT_EQ(0, e.base->StopSend(a));
  // All channels share one recording device, so stopping one must check whether another still
  // sends.
  EXPECT_TRUE(e.impl().audio_device()->Recording()) << "stopped while channel b still sends";
  EXPECT_EQ(0, e.base->StopSend(b));
  EXPECT_FALSE(e.impl().audio_device()->Recording());
}

TEST(BaseApi, DevicePlayoutRunsWhileAnyChannelPlays) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int a = e.base->CreateChannel();
  const int b = e.base->CreateChannel();
  ASSERT_EQ(0, e.base->StartPlayout(a));
  // Repeated on purpose: starts are not counted per call, so the single StopPlayout(a) below has
  // to be enough for the device to stop once b has stopped too.
  ASSERT_EQ(0, e.base->StartPlayout(a)) << "a second start of a playing channel";
  ASSERT_EQ(0, e.base->StartPlayout(b));
  EXPECT_TRUE(e.impl().audio_device()->Playing());
  EXPECT_EQ(0, e.base->StopPlayout(a));
  EXPECT_TRUE(e.impl().audio_device()->Playing());
  EXPECT_EQ(0, e.base->StopPlayout(b));
  EXPECT_FALSE(e.impl().audio_device()->Playing());
}

TEST(BaseApi, PortChecksOfTheSocketTransport) {
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int ch = e.base->CreateChannel();
  // 5000 is valid, so the refusal is due to the second port. 65536 is one above the highest port,
  // 65535.
  EXPECT_EQ(-1, e.base->SetLocalReceiver(ch, 5000, 65536));
  EXPECT_EQ(VE_INVALID_PORT_NMBR, e.lastError());
  EXPECT_EQ(-1, e.base->SetLocalReceiver(ch, -1));
  EXPECT_EQ(VE_INVALID_PORT_NMBR, e.lastError());
  // The channel is looked up first.
  EXPECT_EQ(-1, e.base->SetSendDestination(42, 70000, "127.0.0.1"));
  // Both the channel 42 and the port 70000 are wrong, and the code shows which check runs first.
  EXPECT_EQ(VE_CHANNEL_NOT_VALID, e.lastError());
  // The destination port is fine here. The last argument is a port too and is held to the same
  // range.
  EXPECT_EQ(-1, e.base->SetSendDestination(ch, 5000, "127.0.0.1", 70000));
  EXPECT_EQ(VE_INVALID_PORT_NMBR, e.lastError());
}

}  // namespace
}  // namespace ostra::test
