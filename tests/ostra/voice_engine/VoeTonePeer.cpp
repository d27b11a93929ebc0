// One voice engine in a process of its own for the two-engine tests: its
// synthetic microphone plays a tone, its synthetic speaker writes a WAV file,
// and one channel sends to and receives from the other engine over the
// channel's UDP socket transport on 127.0.0.1.
//
//   voe_tone_peer --port P --remote-port Q --tone HZ --out FILE --seconds S
//                 [--input WAV] [--codec NAME] [--echo GAIN] [--echo-control 0|1]
//                 [--trace FILE] [--aecm-mode 0..4, or -1 for noise suppression alone]
// A microphone given --input plays that WAV file (48 kHz mono, looped)
// instead of the tone.
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "ostra/voice_engine/include/voe_audio_processing.h"
#include "ostra/voice_engine/include/voe_base.h"
#include "ostra/voice_engine/include/voe_codec.h"

namespace {

struct Options {
  int port = 0;
  int remotePort = 0;
  double toneHz = 0;
  std::string input;
  std::string out;
  double seconds = 3;
  std::string codec = "opus";
  double echoGain = 0;
  bool echoControl = false;
  std::string trace;
  int aecmMode = 3;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--port") o.port = std::atoi(value);
    else if (key == "--remote-port") o.remotePort = std::atoi(value);
    else if (key == "--tone") o.toneHz = std::atof(value);
    else if (key == "--input") o.input = value;
    else if (key == "--out") o.out = value;
    else if (key == "--seconds") o.seconds = std::atof(value);
    else if (key == "--codec") o.codec = value;
    else if (key == "--echo") o.echoGain = std::atof(value);
    else if (key == "--echo-control") o.echoControl = std::atoi(value) != 0;
    else if (key == "--trace") o.trace = value;
    else if (key == "--aecm-mode") o.aecmMode = std::atoi(value);
    else return false;
  }
  return o.port > 0 && o.remotePort > 0 && !o.out.empty();
}

int Fail(const char* step, ostra::VoEBase* base) {
  std::fprintf(stderr, "voe_tone_peer: %s failed (error %d)\n", step, base ? base->LastError() : -1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: voe_tone_peer --port P --remote-port Q --tone HZ --out FILE [--seconds S]\n");
    return 2;
  }
  plat::SyntheticAudioDevice::Options device;
  device.format.sampleRateHz = 48000;
  device.format.channels = 1;
  device.format.periodFrames = 480;
  device.toneHz = o.toneHz;
  device.toneAmplitude = 0.25;
  device.inputWavPath = o.input;
  device.loopInput = true;
  device.outputWavPath = o.out;
  if (o.echoGain > 0) {
    // The speaker comes back into the microphone 4 ms later, attenuated.
    device.echoImpulseResponse.assign(192, 0.0f);
    device.echoImpulseResponse.back() = static_cast<float>(o.echoGain);
  }
  plat::AudioSession::sharedInstance().setDeviceFactory(
      [device](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
        return std::make_unique<plat::SyntheticAudioDevice>(device);
      });

  ostra::VoiceEngine* engine = ostra::VoiceEngine::Create();
  if (!o.trace.empty()) {
    // Warnings and errors only: enough to see a refused step.
    ostra::VoiceEngine::SetTraceFile(o.trace.c_str());
    ostra::VoiceEngine::SetTraceFilter(ostra::kTraceWarning | ostra::kTraceError | ostra::kTraceCritical);
  }
  ostra::VoEBase* base = ostra::VoEBase::GetInterface(engine);
  ostra::VoECodec* codec = ostra::VoECodec::GetInterface(engine);
  ostra::VoEAudioProcessing* apm = ostra::VoEAudioProcessing::GetInterface(engine);
  if (base->Init() != 0) return Fail("Init", base);
  if (o.echoControl) {
    // What the call glue switches on: mobile echo control without comfort
    // noise, fixed digital gain, moderate noise suppression.
    if (o.aecmMode >= 0 && apm->SetEcStatus(true, ostra::kEcAecm) != 0) return Fail("SetEcStatus", base);
    if (o.aecmMode >= 0 && apm->SetAECMMode(static_cast<ostra::AecmModes>(o.aecmMode), false) != 0) return Fail("SetAECMMode", base);
    if (apm->SetNsStatus(true, ostra::kNsModerateSuppression) != 0) return Fail("SetNsStatus", base);
  }
  const int ch = base->CreateChannel();
  if (ch < 0) return Fail("CreateChannel", base);
  ostra::CodecInst inst;
  bool found = false;
  for (int i = 0; i < codec->NumOfCodecs() && !found; ++i) {
    if (codec->GetCodec(i, inst) == 0 && strcasecmp(inst.plname, o.codec.c_str()) == 0) found = true;
  }
  if (!found) return Fail("finding the codec", base);
  if (codec->SetSendCodec(ch, inst) != 0) return Fail("SetSendCodec", base);
  if (base->SetLocalReceiver(ch, o.port) != 0) return Fail("SetLocalReceiver", base);
  if (base->SetSendDestination(ch, o.remotePort, "127.0.0.1") != 0) return Fail("SetSendDestination", base);
  if (base->StartReceive(ch) != 0) return Fail("StartReceive", base);
  if (base->StartPlayout(ch) != 0) return Fail("StartPlayout", base);
  if (base->StartSend(ch) != 0) return Fail("StartSend", base);

  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(o.seconds * 1000)));

  base->StopSend(ch);
  base->StopPlayout(ch);
  base->StopListen(ch);
  base->DeleteChannel(ch);
  base->Terminate();
  apm->Release();
  codec->Release();
  base->Release();
  ostra::VoiceEngine::Delete(engine);
  return 0;
}
