// The video-sync sub-interface; only the channel's RTP/RTCP module is
// offered. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoiceEngine;
class RtpRtcp;

class VoEVideoSync {
 public:
  static VoEVideoSync* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int GetPlayoutBufferSize(int& bufferMs) = 0;
  virtual int SetMinimumPlayoutDelay(int channel, int delayMs) = 0;
  virtual int SetInitialPlayoutDelay(int channel, int delay_ms) = 0;
  virtual int GetDelayEstimate(int channel, int& delayMs) = 0;
  virtual int SetInitTimestamp(int channel, unsigned int timestamp) = 0;
  virtual int SetInitSequenceNumber(int channel, short sequenceNumber) = 0;
  virtual int GetPlayoutTimestamp(int channel, unsigned int& timestamp) = 0;
  virtual int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) = 0;

 protected:
  VoEVideoSync() = default;
  virtual ~VoEVideoSync() = default;
};

}  // namespace ostra
