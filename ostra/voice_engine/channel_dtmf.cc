#include "ostra/voice_engine/channel_dtmf.h"

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/voice_engine/output_mixer.h"

namespace ostra {
namespace voe {

namespace {

// One 10 ms block at the highest rate the generator serves.
constexpr int kToneBufferSamples = 320;

}  // namespace

ChannelDtmf::ChannelDtmf(int32_t moduleId) : _inbandDtmfQueue(moduleId), _inbandDtmfGenerator(moduleId) {
  _inbandDtmfGenerator.Init();
}

void ChannelDtmf::QueueInband(uint8_t eventCode, int lengthMs, int attenuationDb, bool playLocally) {
  _playInbandDtmfEvent = playLocally;
  _inbandDtmfQueue.AddDtmf(eventCode, static_cast<uint16_t>(lengthMs), static_cast<uint8_t>(attenuationDb));
}

ChannelDtmf::Result ChannelDtmf::InsertInbandTone(AudioFrame& frame, OutputMixer* outputMixer) {
  if (_inbandDtmfQueue.PendingDtmf() && !_inbandDtmfGenerator.IsAddingTone() &&
      _inbandDtmfGenerator.DelaySinceLastTone() > kDtmfInbandSpacingMs) {
    uint16_t lengthMs = 0;
    uint8_t attenuationDb = 0;
    const int8_t eventCode = _inbandDtmfQueue.NextDtmf(&lengthMs, &attenuationDb);
    _inbandDtmfGenerator.AddTone(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb);
    if (_playInbandDtmfEvent && outputMixer) {
      outputMixer->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs - kLocalToneShortfallMs, attenuationDb);
    }
  }
  if (!_inbandDtmfGenerator.IsAddingTone()) {
    _inbandDtmfGenerator.UpdateDelaySinceLastTone();
    return Result::kNoTone;
  }
  uint16_t frequency = 0;
  _inbandDtmfGenerator.GetSampleRate(frequency);
  if (frequency != frame.sample_rate_hz_) {
    _inbandDtmfGenerator.SetSampleRate(static_cast<uint16_t>(frame.sample_rate_hz_));
    _inbandDtmfGenerator.ResetTone();
  }
  int16_t toneBuffer[kToneBufferSamples];
  uint16_t toneSamples = 0;
  if (_inbandDtmfGenerator.Get10msTone(toneBuffer, toneSamples) == -1) return Result::kToneFailed;
  // The tone replaces the microphone in every channel of the block.
  for (int sample = 0; sample < frame.samples_per_channel_ && sample < toneSamples; ++sample) {
    for (int channel = 0; channel < frame.num_channels_; ++channel) {
      frame.data_[sample * frame.num_channels_ + channel] = toneBuffer[sample];
    }
  }
  return Result::kToneInserted;
}

}  // namespace voe
}  // namespace ostra
