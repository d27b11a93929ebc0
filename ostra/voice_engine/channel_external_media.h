// A channel's external-media hooks: the client's processing of each 10 ms
// block it records (before encoding) and each block it plays out (after
// mixing and gain). Split out of the channel, which hands its frames to
// them on its send and playout paths.
//
// Threads: registered and let go on the engine's API thread; the recording
// hook runs on the capture thread, the playout hook on the playout thread.
// The channel's callback lock (given at construction, owned by the channel)
// guards the hooks, so a hook is never let go while it runs; whether one is
// registered is an atomic, read without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

class AudioFrame;
class CriticalSectionWrapper;

namespace voe {

class ChannelExternalMedia {
 public:
  enum class Result { kDone, kAlreadyRegistered, kNotRegistered, kNotPerChannel };

  ChannelExternalMedia(int32_t channelId, CriticalSectionWrapper& callbackCritSect)
      : _channelId(channelId), _callbackCritSect(callbackCritSect) {}
  ChannelExternalMedia(const ChannelExternalMedia&) = delete;
  ChannelExternalMedia& operator=(const ChannelExternalMedia&) = delete;

  // A channel has a playout (kPlaybackPerChannel) and a recording
  // (kRecordingPerChannel) hook; the other types are the engine's and give
  // kNotPerChannel.
  Result Register(ProcessingTypes type, VoEMediaProcess& processObject);
  Result DeRegister(ProcessingTypes type);
  bool IsRegistered(ProcessingTypes type) const;

  // Hands the frame's samples to the hook of `type`, when one is registered.
  void Process(ProcessingTypes type, AudioFrame& frame);

 private:
  struct Hook {
    std::atomic<bool> active{false};
    VoEMediaProcess* process = nullptr;
  };
  Hook* HookFor(ProcessingTypes type);
  const Hook* HookFor(ProcessingTypes type) const;

  const int32_t _channelId;
  CriticalSectionWrapper& _callbackCritSect;
  Hook _playout;
  Hook _recording;
};

}  // namespace voe
}  // namespace ostra
