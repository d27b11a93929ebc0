// The telephone-event sub-interface: events in and out of band, their payload
// type and local tones. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoiceEngine;

class VoEDtmf {
 public:
  static VoEDtmf* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int SendTelephoneEvent(int channel, int eventCode, bool outOfBand = true, int lengthMs = 160,
                                 int attenuationDb = 10) = 0;
  virtual int SetSendTelephoneEventPayloadType(int channel, unsigned char type) = 0;
  virtual int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) = 0;
  virtual int SetDtmfPlayoutStatus(int channel, bool enable) = 0;
  virtual int GetDtmfPlayoutStatus(int channel, bool& enabled) = 0;
  virtual int SetDtmfFeedbackStatus(bool enable, bool directFeedback = false) = 0;
  virtual int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) = 0;
  virtual int PlayDtmfTone(int eventCode, int lengthMs = 200, int attenuationDb = 10) = 0;
  virtual int StartPlayingDtmfTone(int eventCode, int attenuationDb = 10) = 0;
  virtual int StopPlayingDtmfTone() = 0;

 protected:
  VoEDtmf() = default;
  virtual ~VoEDtmf() = default;
};

}  // namespace ostra
