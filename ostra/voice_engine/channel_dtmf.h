// A channel's DTMF: the queue of events it sends in band with the tone
// generator that writes them into the microphone's blocks, whether sent
// events are played locally too, and the payload type of the events it
// sends out of band. Split out of the channel, which calls it on its send
// path and from the RTP module's telephone-event feedback.
//
// Threads: events are queued and the settings changed on the engine's API
// thread; the generator runs on the capture thread alone (the channel's
// capture checker holds its send path there); out-of-band events to play
// come on the transport's thread. The queue takes its own lock; the play
// flags are atomics; the payload type is the API thread's alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/voice_engine/dtmf_inband.h"
#include "ostra/voice_engine/dtmf_inband_queue.h"

namespace ostra {

class AudioFrame;
class OutputMixer;

namespace voe {

class ChannelDtmf {
 public:
  // A queued in-band event starts only this long after the last tone.
  static constexpr uint32_t kDtmfInbandSpacingMs = 100;
  // Events above this (the digits, * # and A-D) have no tone to play.
  static constexpr uint8_t kLastToneEvent = 15;
  // The telephone-event payload type until the client sets one.
  static constexpr uint8_t kDefaultTelephoneEventPayloadType = 106;
  // A tone played locally is this much shorter than the event, so that it
  // has ended before the next one starts.
  static constexpr int kLocalToneShortfallMs = 80;
  enum class Result { kNoTone, kToneInserted, kToneFailed };

  explicit ChannelDtmf(int32_t moduleId);
  ChannelDtmf(const ChannelDtmf&) = delete;
  ChannelDtmf& operator=(const ChannelDtmf&) = delete;

  void QueueInband(uint8_t eventCode, int lengthMs, int attenuationDb, bool playLocally);
  // Starts the next queued event when its time has come and writes the
  // current tone over every channel of the frame. A started event is played
  // on `outputMixer` too when asked for (nothing when it is null).
  Result InsertInbandTone(AudioFrame& frame, OutputMixer* outputMixer);

  void SetPlayOutbandEvents(bool playLocally) { _playOutbandDtmfEvent = playLocally; }
  // Whether an out-of-band event received or sent is played locally.
  bool PlaysOutbandEvent(uint8_t event) const { return _playOutbandDtmfEvent && event <= kLastToneEvent; }

  void SetSendPayloadType(uint8_t type) { _sendTelephoneEventPayloadType = type; }
  uint8_t SendPayloadType() const { return _sendTelephoneEventPayloadType; }

 private:
  DtmfInbandQueue _inbandDtmfQueue;
  DtmfInband _inbandDtmfGenerator;
  std::atomic<bool> _playOutbandDtmfEvent{false};
  std::atomic<bool> _playInbandDtmfEvent{false};
  uint8_t _sendTelephoneEventPayloadType = kDefaultTelephoneEventPayloadType;
};

}  // namespace voe
}  // namespace ostra
