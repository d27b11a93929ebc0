// The engine's implementation of the telephone-event sub-interface. Client's
// thread; the feedback flags are read and written under the API lock.
#pragma once

#include "ostra/voice_engine/include/voe_dtmf.h"

namespace ostra {

class SharedData;

class VoEDtmfImpl : public VoEDtmf {
 public:
  int SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs, int attenuationDb) override;
  int SetSendTelephoneEventPayloadType(int channel, unsigned char type) override;
  int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) override;
  int SetDtmfPlayoutStatus(int channel, bool enable) override;
  int GetDtmfPlayoutStatus(int channel, bool& enabled) override;
  int SetDtmfFeedbackStatus(bool enable, bool directFeedback) override;
  int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) override;
  int PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) override;
  int StartPlayingDtmfTone(int eventCode, int attenuationDb) override;
  int StopPlayingDtmfTone() override;

 protected:
  explicit VoEDtmfImpl(SharedData* shared);
  ~VoEDtmfImpl() override;

 private:
  SharedData* shared_;
  bool _dtmfFeedback = true;
  bool _dtmfDirectFeedback = false;
};

}  // namespace ostra
