// The engine's implementation of the video-sync sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_video_sync.h"

namespace ostra {

class SharedData;

// The video-sync part of the engine object. Its constructor is protected because it is built as a
// base of VoiceEngineImpl, not on its own.
class VoEVideoSyncImpl : public VoEVideoSync {
 public:
  int GetPlayoutBufferSize(int& bufferMs) override;
  int SetMinimumPlayoutDelay(int channel, int delayMs) override;
  int SetInitialPlayoutDelay(int channel, int delay_ms) override;
  int GetDelayEstimate(int channel, int& delayMs) override;
  int SetInitTimestamp(int channel, unsigned int timestamp) override;
  int SetInitSequenceNumber(int channel, short sequenceNumber) override;
  int GetPlayoutTimestamp(int channel, unsigned int& timestamp) override;
  int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) override;

 protected:
  explicit VoEVideoSyncImpl(SharedData* shared);
  ~VoEVideoSyncImpl() override;

 private:
  // Borrowed from the engine, which is itself the SharedData. It is set once in the constructor
  // and used by the destructor's trace as well.
  SharedData* shared_;
};

}  // namespace ostra
