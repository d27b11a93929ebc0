#include "ostra/voice_engine/voe_codec_impl.h"

#include <strings.h>

#include "ostra/modules/audio_coding/acm_common.h"
#include "ostra/modules/audio_coding/audio_coding_module.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
// SILK's packet sizes differ between the API's view and the codec
// database's; every other codec reads the same in both.
struct SilkSize {
  int rate;
  int api;
  int database;
};
constexpr SilkSize kSilkSizes[] = {{24000, 1440, 1920}, {24000, 960, 1280}, {24000, 480, 640},
                                   {12000, 720, 960},   {12000, 480, 640},  {12000, 240, 320}};

CodecInst ToDatabase(const CodecInst& from) {
  CodecInst to = from;
  if (strcasecmp(from.plname, "SILK") != 0) return to;
  for (const SilkSize& s : kSilkSizes) {
    if (from.plfreq == s.rate && from.pacsize == s.api) to.pacsize = s.database;
  }
  return to;
}

CodecInst ToApi(const CodecInst& from) {
  CodecInst to = from;
  if (strcasecmp(from.plname, "SILK") != 0) return to;
  for (const SilkSize& s : kSilkSizes) {
    if (from.plfreq == s.rate && from.pacsize == s.database) to.pacsize = s.api;
  }
  return to;
}

void TraceCodec(SharedData* shared, const CodecInst& c) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared->instance_id(), -1),
             "codec: plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d", c.plname, c.pacsize,
             c.plfreq, c.pltype, c.channels, c.rate);
}
}  // namespace

VoECodecImpl::VoECodecImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoECodecImpl() - ctor");
}

VoECodecImpl::~VoECodecImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoECodecImpl() - dtor");
}

int VoECodecImpl::NumOfCodecs() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "NumOfCodecs()");
  const int nSupportedCodecs = AudioCodingModule::NumberOfCodecs();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "NumOfCodecs() => %u",
             static_cast<unsigned>(nSupportedCodecs));
  return nSupportedCodecs;
}

int VoECodecImpl::GetCodec(int index, CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetCodec(index=%d, codec=?)", index);
  CodecInst database;
  if (index < 0 || index >= AudioCodingModule::NumberOfCodecs() ||
      AudioCodingModule::Codec(static_cast<uint8_t>(index), database) == -1) {
    shared_->SetLastError(VE_INVALID_LISTNR, kTraceError, "GetCodec() invalid index");
    return -1;
  }
  codec = ToApi(database);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetCodec() => plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d", codec.plname,
             codec.pacsize, codec.plfreq, codec.pltype, codec.channels, codec.rate);
  return 0;
}

// The checks SetSendCodec and SetSecondarySendCodec share; 0 when the codec
// may be handed to the channel.
static int ValidateSendCodec(SharedData* shared, const CodecInst& codec, const char* l16Text, const char* nameText,
                             const char* channelsText) {
  if (strcasecmp(codec.plname, "L16") == 0 && codec.pacsize >= 960) {
    shared->SetLastError(VE_INVALID_ARGUMENT, kTraceError, l16Text);
    return -1;
  }
  if (strcasecmp(codec.plname, "CN") == 0 || strcasecmp(codec.plname, "TELEPHONE-EVENT") == 0 ||
      strcasecmp(codec.plname, "RED") == 0) {
    shared->SetLastError(VE_INVALID_ARGUMENT, kTraceError, nameText);
    return -1;
  }
  if (codec.channels != 1 && codec.channels != 2) {
    shared->SetLastError(VE_INVALID_ARGUMENT, kTraceError, channelsText);
    return -1;
  }
  return 0;
}

int VoECodecImpl::SetSendCodec(int channel, const CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetSendCodec(channel=%d, codec)", channel);
  const CodecInst copyCodec = ToDatabase(codec);
  TraceCodec(shared_, copyCodec);
  VOE_CHECK_INIT(shared_);
  if (ValidateSendCodec(shared_, copyCodec, "SetSendCodec() invalid L16 packet size",
                        "SetSendCodec() invalid codec name", "SetSendCodec() invalid number of channels") != 0) {
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  if (!AudioCodingModule::IsCodecValid(copyCodec)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetSendCodec() invalid codec");
    return -1;
  }
  if (channelPtr->SetSendCodec(copyCodec) != 0) {
    shared_->SetLastError(VE_CANNOT_SET_SEND_CODEC_SETTINGS, kTraceError, "SetSendCodec() failed to set send codec");
    return -1;
  }
  return 0;
}

int VoECodecImpl::GetSendCodec(int channel, CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSendCodec(channel=%d, codec=?)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSendCodec() failed to locate channel");
  CodecInst database;
  if (channelPtr->GetSendCodec(database) != 0) {
    shared_->SetLastError(VE_CANNOT_GET_SEND_CODEC, kTraceError, "GetSendCodec() failed to get send codec");
    return -1;
  }
  codec = ToApi(database);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSendCodec() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d", codec.plname, codec.pacsize,
             codec.plfreq, codec.channels, codec.rate);
  return 0;
}

int VoECodecImpl::GetRecCodec(int channel, CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetRecCodec(channel=%d, codec=?)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetRecCodec() failed to locate channel");
  CodecInst database;
  if (channelPtr->GetRecCodec(database) != 0) {
    shared_->SetLastError(VE_CANNOT_GET_REC_CODEC, kTraceError, "GetRecCodec() failed to get received codec");
    return -1;
  }
  codec = ToApi(database);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetRecCodec() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d", codec.plname, codec.pacsize,
             codec.plfreq, codec.channels, codec.rate);
  return 0;
}

int VoECodecImpl::SetSecondarySendCodec(int channel, const CodecInst& codec, int redPayloadType) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetSecondarySendCodec(channel=%d, codec)",
             channel);
  const CodecInst copyCodec = ToDatabase(codec);
  TraceCodec(shared_, copyCodec);
  VOE_CHECK_INIT(shared_);
  if (ValidateSendCodec(shared_, copyCodec, "SetSecondarySendCodec() invalid L16 packet size",
                        "SetSecondarySendCodec() invalid codec name",
                        "SetSecondarySendCodec() invalid number of channels") != 0) {
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetSecondarySendCodec() failed to locate channel");
  if (!AudioCodingModule::IsCodecValid(copyCodec)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetSecondarySendCodec() invalid codec");
    return -1;
  }
  if (channelPtr->SetSecondarySendCodec(copyCodec, redPayloadType) != 0) {
    shared_->SetLastError(VE_CANNOT_SET_SECONDARY_SEND_CODEC, kTraceError,
                          "SetSecondarySendCodec() failed to set secondary send codec");
    return -1;
  }
  return 0;
}

int VoECodecImpl::GetSecondarySendCodec(int channel, CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSecondarySendCodec(channel=%d, codec=?)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSecondarySendCodec() failed to locate channel");
  CodecInst database;
  if (channelPtr->GetSecondarySendCodec(&database) != 0) {
    shared_->SetLastError(VE_CANNOT_GET_SECONDARY_SEND_CODEC, kTraceError,
                          "GetSecondarySendCodec() failed to get secondary send codec");
    return -1;
  }
  codec = ToApi(database);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSecondarySendCodec() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d", codec.plname,
             codec.pacsize, codec.plfreq, codec.channels, codec.rate);
  return 0;
}

int VoECodecImpl::RemoveSecondarySendCodec(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "RemoveSecondarySendCodec(channel=%d)",
             channel);
  VOE_LOCATE_CHANNEL(shared_, channel, "RemoveSecondarySendCodec() failed to locate channel");
  channelPtr->RemoveSecondarySendCodec();
  return 0;
}

int VoECodecImpl::SetRecPayloadType(int channel, const CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetRecPayloadType(channel=%d, codec)",
             channel);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "codec: plname=%s, plfreq=%d, pltype=%d, channels=%u, pacsize=%d, rate=%d", codec.plname, codec.plfreq,
             codec.pltype, static_cast<unsigned>(codec.channels), codec.pacsize, codec.rate);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  return channelPtr->SetRecPayloadType(codec);
}

int VoECodecImpl::GetRecPayloadType(int channel, CodecInst& codec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetRecPayloadType(channel=%d, codec)",
             channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetRecPayloadType() failed to locate channel");
  return channelPtr->GetRecPayloadType(codec);
}

int VoECodecImpl::SetSendCNPayloadType(int channel, int type, int frequency) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetSendCNPayloadType(channel=%d, type=%d, frequency=%d)", channel, type, frequency);
  VOE_CHECK_INIT(shared_);
  if (type < 96 || type > 127) {
    shared_->SetLastError(VE_INVALID_PLTYPE, kTraceError, "SetSendCNPayloadType() invalid payload type");
    return -1;
  }
  if (frequency != 16000 && frequency != 32000) {
    shared_->SetLastError(VE_INVALID_PLFREQ, kTraceError, "SetSendCNPayloadType() invalid payload frequency");
    return -1;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetSendCNPayloadType() failed to locate channel");
  return channelPtr->SetSendCNPayloadType(type, frequency);
}

int VoECodecImpl::SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetVADStatus(channel=%i, enable=%i, mode=%i, disableDTX=%i)", channel, enable, mode, disableDTX);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetVADStatus failed to locate channel");
  const VadModes vadMode = (mode >= kVadConventional && mode <= kVadAggressiveHigh) ? mode : kVadConventional;
  return channelPtr->SetVADStatus(enable, static_cast<ACMVADMode>(vadMode), disableDTX);
}

int VoECodecImpl::GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetVADStatus(channel=%i)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetVADStatus failed to locate channel");
  ACMVADMode vadMode = VADNormal;
  if (channelPtr->GetVADStatus(enabled, vadMode, disabledDTX) != 0) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError, "GetVADStatus failed to get VAD mode");
    return -1;
  }
  mode = static_cast<VadModes>(vadMode);
  return 0;
}

}  // namespace ostra
