// The sub-interfaces' argument checks and mode tables on an initialized
// engine with one channel, and what they do before Init.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

// Stands in for the network: returning the full length tells the sender that the whole packet went
// out.
class CountingTransport : public Transport {
 public:
  int SendPacket(int, const void*, int len) override {
    ++rtp;
    return len;
  }
  int SendRTCPPacket(int, const void*, int len) override {
    ++rtcp;
    return len;
  }
  int rtp = 0;
  int rtcp = 0;
};

// Gives each test a fresh engine that is already initialized and has one channel. The assertions
// in SetUp keep a test body from running when either step fails.
class SubApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, e.base->Init());
    ch = e.base->CreateChannel();
    ASSERT_GE(ch, 0);
  }
  // Members are destroyed in reverse order, so the audio, declared before the engine, is there for
  // the engine's whole life.
  SyntheticAudio audio;
  CountingTransport transport;  // outlives the engine, which may still send at its end
  Engine e;
  int ch = -1;
};

// The call is stored rather than made at once, so that the last error can be reset right before it
// runs. The lambdas capture by reference and must be run while the test's locals are alive.
struct Refusal {
  const char* what;
  std::function<int()> call;
  int code;
};

void ExpectRefusals(Engine& e, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    // Neighbouring cases often expect the same code, so without this reset a call that set no
    // error could pass on the code left by the one before.
    e.impl().SetLastError(0);
    EXPECT_EQ(-1, c.call()) << c.what;
    EXPECT_EQ(c.code, e.lastError()) << c.what;
  }
}

TEST_F(SubApi, NetworkPacketAndSocketChecks) {
  // The buffer is larger than the longest length passed, 808, so even the refused sizes stay
  // inside it. The first byte, 0x80, marks RTP version 2.
  uint8_t packet[900] = {0x80, 0};
  char addr[64];
  int p1 = 0, p2 = 0;
  // Lengths 11 and 808 lie just outside the accepted 12 to 807. The case without external
  // transport works only because this list runs before SetExternalTransport below; the one for ch
  // + 1 relies on the fixture having created a single channel.
  ExpectRefusals(e, {
      {"RTP of 11 bytes", [&] { return e.network->ReceivedRTPPacket(ch, packet, 11); }, VE_INVALID_PACKET},
      {"RTP of 808 bytes", [&] { return e.network->ReceivedRTPPacket(ch, packet, 808); }, VE_INVALID_PACKET},
      {"RTP without data", [&] { return e.network->ReceivedRTPPacket(ch, nullptr, 20); }, VE_INVALID_ARGUMENT},
      {"RTP without external transport", [&] { return e.network->ReceivedRTPPacket(ch, packet, 12); },
       VE_INVALID_OPERATION},
      {"RTP for no channel", [&] { return e.network->ReceivedRTPPacket(ch + 1, packet, 12); }, VE_CHANNEL_NOT_VALID},
      {"RTCP of 3 bytes", [&] { return e.network->ReceivedRTCPPacket(ch, packet, 3); }, VE_INVALID_PACKET},
      {"DSCP 64", [&] { return e.network->SetSendTOS(ch, 64); }, VE_INVALID_ARGUMENT},
      {"TOS priority", [&] { return e.network->SetSendTOS(ch, 46, 3); }, VE_INVALID_ARGUMENT},
      {"time-out 151 s", [&] { return e.network->SetPacketTimeoutNotification(ch, true, 151); }, VE_INVALID_ARGUMENT},
      {"sample time 0 s", [&] { return e.network->SetPeriodicDeadOrAliveStatus(ch, true, 0); }, VE_INVALID_ARGUMENT},
      {"source filter ports", [&] { return e.network->SetSourceFilter(ch, 70000, 70001); }, VE_INVALID_PORT_NMBR},
      {"source info buffer", [&] { return e.network->GetSourceInfo(ch, p1, p2, nullptr); }, VE_INVALID_ARGUMENT},
      {"UDP of 0 bytes", [&] { return e.network->SendUDPPacket(ch, packet, 0, p1); }, VE_INVALID_PACKET},
  });
  EXPECT_EQ(0, e.network->SetPacketTimeoutNotification(ch, false, 0)) << "a disabled time-out needs no length";

  // From here on the channel uses the test's transport, so questions about its own sockets are
  // refused with a code that says so.
  ASSERT_EQ(0, e.network->SetExternalTransport(ch, transport));
  EXPECT_EQ(-1, e.network->GetSourceInfo(ch, p1, p2, addr));
  EXPECT_EQ(VE_EXTERNAL_TRANSPORT_ENABLED, e.lastError());
  EXPECT_FALSE(e.network->IPv6IsEnabled(ch));
  EXPECT_EQ(VE_EXTERNAL_TRANSPORT_ENABLED, e.lastError());
  // The shortest and longest packets the checks let through reach the
  // channel, whatever it then makes of them.
  e.impl().SetLastError(0);
  // The return values are ignored on purpose: 12 bytes is no more than a bare RTP header, and the
  // test asks only that the length check lets it pass.
  e.network->ReceivedRTPPacket(ch, packet, 12);
  EXPECT_NE(VE_INVALID_PACKET, e.lastError());
  e.network->ReceivedRTPPacket(ch, packet, 807);
  EXPECT_NE(VE_INVALID_PACKET, e.lastError());
}

TEST_F(SubApi, SourceFilterReportsTheRtpPortFirst) {
  TraceLines trace;
  // Both ports are out of range, so the error code alone could not tell which was checked first;
  // the trace line can. The trace object exists before the call so that it can catch the line.
  EXPECT_EQ(-1, e.network->SetSourceFilter(ch, 70000, 70001));
  EXPECT_TRUE(trace.Has("SetSourceFilter() invalid RTP port (error=8006)"));
}

TEST_F(SubApi, RtpAudioLevelIdIsCheckedBeforeTheChannel) {
  // Channel 57 does not exist in any of the three cases. The bad ids 0 and 15 still give the
  // argument error, and only the valid id 1 gets as far as the channel error, which proves the
  // order of the checks.
  ExpectRefusals(e, {
      {"id 0", [&] { return e.rtp->SetRTPAudioLevelIndicationStatus(57, true, 0); }, VE_INVALID_ARGUMENT},
      {"id 15", [&] { return e.rtp->SetRTPAudioLevelIndicationStatus(57, true, 15); }, VE_INVALID_ARGUMENT},
      {"no channel", [&] { return e.rtp->SetRTPAudioLevelIndicationStatus(57, true, 1); }, VE_CHANNEL_NOT_VALID},
  });
}

TEST_F(SubApi, CodecChecks) {
  CodecInst codec;
  ASSERT_GT(e.codec->NumOfCodecs(), 0);
  bool pcmu = false;
  // The search ends as soon as PCMU is found, before another GetCodec can overwrite the entry; the
  // variants below are copies of it.
  for (int i = 0; i < e.codec->NumOfCodecs() && !pcmu; ++i) {
    pcmu = e.codec->GetCodec(i, codec) == 0 && std::strcmp(codec.plname, "PCMU") == 0;
  }
  ASSERT_TRUE(pcmu);
  CodecInst cn = codec;
  std::strcpy(cn.plname, "cn");
  CodecInst l16 = codec;
  std::strcpy(l16.plname, "L16");
  // 960 samples at 16 kHz would be a 60 ms packet, which is refused for L16 although the name and
  // rate are given consistently.
  l16.plfreq = 16000;
  l16.pacsize = 960;
  l16.channels = 1;
  CodecInst three = codec;
  three.channels = 3;
  ExpectRefusals(e, {
      {"index -1", [&] { return e.codec->GetCodec(-1, codec); }, VE_INVALID_LISTNR},
      {"index past the list", [&] { return e.codec->GetCodec(e.codec->NumOfCodecs(), codec); }, VE_INVALID_LISTNR},
      {"index 256", [&] { return e.codec->GetCodec(256, codec); }, VE_INVALID_LISTNR},
      {"cn in lower case", [&] { return e.codec->SetSendCodec(ch, cn); }, VE_INVALID_ARGUMENT},
      {"L16 of 960", [&] { return e.codec->SetSendCodec(ch, l16); }, VE_INVALID_ARGUMENT},
      {"three channels", [&] { return e.codec->SetSendCodec(ch, three); }, VE_INVALID_ARGUMENT},
      {"CN type 13", [&] { return e.codec->SetSendCNPayloadType(ch, 13, 8000); }, VE_INVALID_PLTYPE},
      {"CN at 8000 Hz", [&] { return e.codec->SetSendCNPayloadType(ch, 100, 8000); }, VE_INVALID_PLFREQ},
      {"no channel", [&] { return e.codec->SetSendCodec(ch + 1, codec); }, VE_CHANNEL_NOT_VALID},
  });
  // This codec was also the output argument of the refused GetCodec calls above, so it is accepted
  // here only if those left it usable.
  EXPECT_EQ(0, e.codec->SetSendCodec(ch, codec));
  CodecInst back;
  ASSERT_EQ(0, e.codec->GetSendCodec(ch, back));
  EXPECT_STREQ(codec.plname, back.plname);

  bool enabled = true;
  // Starts at a value other than the expected one, so the getter has to write it for the check to
  // pass.
  VadModes mode = kVadAggressiveHigh;
  bool dtx = true;
  ASSERT_EQ(0, e.codec->SetVADStatus(ch, true, static_cast<VadModes>(7)));
  ASSERT_EQ(0, e.codec->GetVADStatus(ch, enabled, mode, dtx));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kVadConventional, mode) << "a mode outside 0..3 becomes 0";
}

TEST_F(SubApi, TelephoneEventRules) {
  // This case has to come before StartSend, since the channel is refused only while it is not
  // sending.
  ExpectRefusals(e, {{"not sending", [&] { return e.dtmf->SendTelephoneEvent(ch, 1); }, VE_NOT_SENDING}});
  ASSERT_EQ(0, e.network->SetExternalTransport(ch, transport));
  ASSERT_EQ(0, e.base->StartSend(ch));
  // Sending is on by now, so these calls get past that check and fail on their arguments instead.
  // Event 16 is refused only in band; the same number is accepted out of band below.
  ExpectRefusals(e, {
      {"event 16 in band", [&] { return e.dtmf->SendTelephoneEvent(ch, 16, false); }, VE_INVALID_ARGUMENT},
      {"length 99", [&] { return e.dtmf->SendTelephoneEvent(ch, 1, true, 99); }, VE_INVALID_ARGUMENT},
      {"attenuation 37", [&] { return e.dtmf->SendTelephoneEvent(ch, 1, true, 160, 37); }, VE_INVALID_ARGUMENT},
      {"tone with no playout", [&] { return e.dtmf->PlayDtmfTone(1); }, VE_NOT_PLAYING},
  });
  EXPECT_EQ(0, e.dtmf->SendTelephoneEvent(ch, 16, true)) << "event 16 goes out of band";

  // Both flags start opposite to the expected defaults, so a getter that wrote nothing would fail
  // the test.
  bool feedback = false, direct = true;
  ASSERT_EQ(0, e.dtmf->GetDtmfFeedbackStatus(feedback, direct));
  EXPECT_TRUE(feedback);
  EXPECT_FALSE(direct);
}

TEST_F(SubApi, ProcessingModeTables) {
  // Settings are made through the sub-interface and then read from the processing module itself,
  // which shows that they took effect and were not merely stored.
  AudioProcessing* apm = e.base->audio_processing();
  // Noise suppression: mode 0 keeps the level, reported back as mode 4.
  ASSERT_EQ(0, e.apm->SetNsStatus(true, kNsUnchanged));
  bool enabled = false;
  NsModes ns = kNsDefault;
  ASSERT_EQ(0, e.apm->GetNsStatus(enabled, ns));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(kNsModerateSuppression, ns);
  // Numbers outside the enum, such as 9 and -3, are not refused: the call returns 0 and the level
  // becomes moderate, the same as for kNsDefault.
  const struct {
    NsModes mode;
    NoiseSuppression::Level level;
  } nsTable[] = {{kNsLowSuppression, NoiseSuppression::kLow},    {kNsConference, NoiseSuppression::kHigh},
                 {kNsVeryHighSuppression, NoiseSuppression::kVeryHigh}, {kNsDefault, NoiseSuppression::kModerate},
                 {static_cast<NsModes>(9), NoiseSuppression::kModerate},
                 {static_cast<NsModes>(-3), NoiseSuppression::kModerate}};
  for (const auto& c : nsTable) {
    ASSERT_EQ(0, e.apm->SetNsStatus(true, c.mode));
    EXPECT_EQ(c.level, apm->noise_suppression()->level()) << "ns mode " << c.mode;
  }

  // Gain control: adaptive analog is refused and changes nothing.
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, kAgcFixedDigital));
  // The refused call also asks for gain control to be switched off. Finding it still enabled and
  // still fixed digital shows that neither half of the request was applied.
  ExpectRefusals(e, {{"analog agc", [&] { return e.apm->SetAgcStatus(false, kAgcAdaptiveAnalog); }, VE_INVALID_ARGUMENT}});
  EXPECT_EQ(GainControl::kFixedDigital, apm->gain_control()->mode());
  EXPECT_TRUE(apm->gain_control()->is_enabled());
  AgcModes agc = kAgcDefault;
  ASSERT_EQ(0, e.apm->GetAgcStatus(enabled, agc));
  EXPECT_EQ(kAgcFixedDigital, agc);
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, kAgcDefault));
  EXPECT_EQ(GainControl::kAdaptiveDigital, apm->gain_control()->mode());

  // Echo control: one controller at a time; the switch leaves its warning.
  ExpectRefusals(e, {{"ec mode 5", [&] { return e.apm->SetEcStatus(true, static_cast<EcModes>(5)); }, VE_INVALID_ARGUMENT}});
  ASSERT_EQ(0, apm->set_sample_rate_hz(16000));
  ASSERT_EQ(0, e.apm->SetEcStatus(true, kEcAec));
  EXPECT_TRUE(apm->echo_cancellation()->is_enabled());
  // Cleared so that the error checked below must come from the switch itself: the call succeeds
  // with 0 and yet leaves VE_APM_SETTING_FAILED as a warning. A return of 0 therefore does not
  // mean that the last error is untouched.
  e.impl().SetLastError(0);
  ASSERT_EQ(0, e.apm->SetEcStatus(true, kEcAecm));
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  EXPECT_TRUE(apm->echo_control_mobile()->is_enabled());
  EXPECT_EQ(VE_APM_SETTING_FAILED, e.lastError());
  EcModes ec = kEcDefault;
  ASSERT_EQ(0, e.apm->GetEcStatus(enabled, ec));
  EXPECT_EQ(kEcAecm, ec);
  // kEcUnchanged names no controller, so the call acts on the one chosen last, here the mobile
  // one.
  ASSERT_EQ(0, e.apm->SetEcStatus(false, kEcUnchanged));
  EXPECT_FALSE(apm->echo_control_mobile()->is_enabled()) << "mode 0 after the mobile controller switches it";

  // Routing modes above 4 fall back to 0.
  ASSERT_EQ(0, e.apm->SetAECMMode(static_cast<AecmModes>(7), true));
  EXPECT_EQ(EchoControlMobile::kQuietEarpieceOrHeadset, apm->echo_control_mobile()->routing_mode());
  EXPECT_TRUE(apm->echo_control_mobile()->is_comfort_noise_enabled());

  EXPECT_EQ(-1, e.apm->EnableDriftCompensation(true));
  EXPECT_EQ(VE_APM_SETTING_FAILED, e.lastError());
}

TEST_F(SubApi, OnlyAdaptiveGainSwitchesTheDevicesGainControl) {
  AudioDeviceModule* adm = e.impl().audio_device();
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, kAgcFixedDigital));
  EXPECT_FALSE(adm->AGC()) << "fixed digital gain left to the device";
  // The device's own gain control follows the enable flag in adaptive mode: on with true, off
  // again with false. The fixed digital mode before it was enabled too, yet left the device alone.
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, kAgcAdaptiveDigital));
  EXPECT_TRUE(adm->AGC());
  ASSERT_EQ(0, e.apm->SetAgcStatus(false, kAgcAdaptiveDigital));
  EXPECT_FALSE(adm->AGC());
}

TEST_F(SubApi, HardwareLayerAndMutes) {
  // The fixture has already run Init, after which the audio layer can no longer be changed.
  EXPECT_EQ(-1, e.hardware->SetAudioDeviceLayer(kLinuxAlsaAudio));
  EXPECT_EQ(VE_ALREADY_INITED, e.lastError());
  // Channel -1 addresses the input as a whole instead of one channel.
  ASSERT_EQ(0, e.volume->SetInputMute(-1, true));
  bool muted = false;
  ASSERT_EQ(0, e.volume->GetInputMute(-1, muted));
  EXPECT_TRUE(muted);
  ASSERT_EQ(0, e.volume->SetInputMute(ch, true));
  // Reset because the variable still holds true from the first query; the channel's own mute must
  // set it again.
  muted = false;
  ASSERT_EQ(0, e.volume->GetInputMute(ch, muted));
  EXPECT_TRUE(muted);
  EXPECT_EQ(-1, e.volume->SetInputMute(ch + 3, true));
  EXPECT_EQ(VE_CHANNEL_NOT_VALID, e.lastError());
}

TEST_F(SubApi, ExternalMediaRouting) {
  struct Hook : VoEMediaProcess {
    void Process(int, ProcessingTypes, int16_t[], int, int, bool) override {}
  } hook;
  // An arbitrary marker: finding it afterwards proves that the refused registration returned -1
  // without setting an error.
  e.impl().SetLastError(1234);
  EXPECT_EQ(-1, e.media->RegisterExternalMediaProcessing(ch, static_cast<ProcessingTypes>(5), hook));
  EXPECT_EQ(1234, e.lastError()) << "an unknown type leaves the last error alone";
  AudioFrame frame;
  // The channel is neither externally mixed nor playing, so the code returned shows which of the
  // two conditions is tested first.
  EXPECT_EQ(-1, e.media->GetAudioFrame(ch, 16000, &frame));
  EXPECT_EQ(VE_INVALID_OPERATION, e.lastError()) << "not externally mixed is told before not playing";
}

TEST(SubApiBeforeInit, LayerIsStoredAndSettingsNeedTheEngine) {
  Engine e;
  // The layer can be set here because Init has not run. The unknown value 7 is accepted and reads
  // back as the platform default.
  ASSERT_EQ(0, e.hardware->SetAudioDeviceLayer(static_cast<AudioLayer>(7)));
  AudioLayer layer = kLinuxAlsaAudio;
  ASSERT_EQ(0, e.hardware->GetAudioDeviceLayer(layer));
  EXPECT_EQ(kPlatformDefaultAudio, layer);
  EXPECT_EQ(-1, e.hardware->SetRecordingSampleRate(16000));
  EXPECT_EQ(VE_NOT_INITED, e.lastError());
  EXPECT_FALSE(e.hardware->BuiltInAECIsEnabled());
  EXPECT_EQ(-1, e.apm->EnableDriftCompensation(true));
  EXPECT_EQ(VE_NOT_INITED, e.lastError());
  EXPECT_EQ(-1, e.apm->SetAgcStatus(true, kAgcFixedDigital));
  EXPECT_EQ(VE_NOT_INITED, e.lastError());
}

}  // namespace
}  // namespace ostra::test

namespace ostra::test {
namespace {

// A raw 16 kHz file of 25 whole blocks and half of one more: the WAV made
// from it holds the 25 blocks, sample for sample, and nothing of the half.
TEST(FileConversion, PcmToWavKeepsEveryWholeBlockAndStopsAtAShortOne) {
  rellix::test::TemporaryHome home;
  const std::string raw = home.path() + "/in.pcm";
  const std::string wav = home.path() + "/out.wav";
  // 160 samples are 10 ms at 16 kHz. The file holds 4080 samples, of which the 4000 in whole
  // blocks should reach the WAV.
  std::vector<int16_t> samples(25 * 160 + 80);
  // The step of 37 shares no factor with 20000, so no value repeats within the file and a lost,
  // doubled or shifted block would show in the comparison.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  {
    // The stream lives in its own scope so that it is flushed and closed before the conversion
    // opens the file.
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  // The engine is not initialized here; file conversion works without Init.
  Engine e;
  ASSERT_EQ(0, e.file->ConvertPCMToWAV(raw.c_str(), wav.c_str()));
  plat::WavAudio back;
  ASSERT_EQ(0, plat::readWavFile(wav, back));
  EXPECT_EQ(16000, back.sampleRateHz);
  ASSERT_EQ(25u * 160u, back.samples.size());
  EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), samples.begin()));

  // The cast picks the stream overload, since a bare nullptr would fit the file name version as
  // well.
  EXPECT_EQ(-1, e.file->ConvertPCMToWAV(static_cast<InStream*>(nullptr), nullptr));
  e.impl().SetLastError(0);
  EXPECT_EQ(-1, e.file->ConvertWAVToPCM((home.path() + "/missing.wav").c_str(), raw.c_str()));
  EXPECT_EQ(VE_BAD_FILE, e.lastError());
}

}  // namespace
}  // namespace ostra::test
