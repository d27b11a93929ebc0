// The engine's implementation of the codec sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_codec.h"

namespace ostra {

class SharedData;

class VoECodecImpl : public VoECodec {
 public:
  int NumOfCodecs() override;
  int GetCodec(int index, CodecInst& codec) override;
  int SetSendCodec(int channel, const CodecInst& codec) override;
  int GetSendCodec(int channel, CodecInst& codec) override;
  int SetSecondarySendCodec(int channel, const CodecInst& codec, int redPayloadType) override;
  int RemoveSecondarySendCodec(int channel) override;
  int GetSecondarySendCodec(int channel, CodecInst& codec) override;
  int GetRecCodec(int channel, CodecInst& codec) override;
  int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) override;
  int SetISACMaxRate(int channel, int rateBps) override;
  int SetISACMaxPayloadSize(int channel, int sizeBytes) override;
  int SetRecPayloadType(int channel, const CodecInst& codec) override;
  int GetRecPayloadType(int channel, CodecInst& codec) override;
  int SetSendCNPayloadType(int channel, int type, int frequency) override;
  int SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) override;
  int GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) override;
  int SetAMREncFormat(int channel, AmrMode mode) override;
  int SetAMRDecFormat(int channel, AmrMode mode) override;
  int SetAMRWbEncFormat(int channel, AmrMode mode) override;
  int SetAMRWbDecFormat(int channel, AmrMode mode) override;

 protected:
  explicit VoECodecImpl(SharedData* shared);
  ~VoECodecImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
