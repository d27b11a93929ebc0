// The module's construction, codec listing and send codecs; the blocks in
// and their encoding are in audio_coding_module_encode.cc.
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"

#include <cstring>

#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

constexpr int kNumRedFragments = 3;

void ClearToNoCodec(CodecInst& c) {
  c = CodecInst();
  c.pltype = -1;
  std::strncpy(c.plname, "noCodecRegistered", sizeof(c.plname) - 1);
}

}  // namespace

AudioCodingModule* AudioCodingModule::Create(int32_t id) { return new AudioCodingModuleImpl(id); }

void AudioCodingModule::Destroy(AudioCodingModule* module) { delete static_cast<AudioCodingModuleImpl*>(module); }

uint8_t AudioCodingModule::NumberOfCodecs() { return static_cast<uint8_t>(ACMCodecDB::kNumCodecs); }

int32_t AudioCodingModule::Codec(uint8_t list_id, CodecInst& codec) { return ACMCodecDB::Codec(list_id, &codec); }

int32_t AudioCodingModule::Codec(const char* payload_name, CodecInst& codec, int sampling_freq_hz, int channels) {
  int id = ACMCodecDB::CodecId(payload_name, sampling_freq_hz, channels);
  if (id < 0) {
    AcmClearCodec(codec);
    return -1;
  }
  ACMCodecDB::Codec(id, &codec);
  codec.channels = channels;
  return 0;
}

bool AudioCodingModule::IsCodecValid(const CodecInst& codec) {
  int mirror_id = -1;
  if (ACMCodecDB::CodecNumber(&codec, &mirror_id) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, -1, "Invalid codec settings.");
    return false;
  }
  return true;
}

AudioCodingModuleImpl::AudioCodingModuleImpl(int32_t id)
    : id_(id),
      jitter_buffer_(id),
      acm_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      red_buffer_(new uint8_t[kMaxPayloadSizeByte]()),
      callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()) {
  ClearToNoCodec(send_codec_inst_);
  ClearToNoCodec(secondary_send_codec_inst_);
  for (int i = 0; i < kAcmMaxCodecs; ++i) {
    mirror_codec_idx_[i] = -1;
    registered_pltypes_[i] = -1;
  }
  ResetFragmentation(0);
  for (int i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    CodecInst row;
    ACMCodecDB::Codec(i, &row);
    if (AcmNameEquals(row.plname, "red")) {
      red_pltype_ = static_cast<uint8_t>(row.pltype);
    } else if (AcmNameEquals(row.plname, "CN")) {
      switch (row.plfreq) {
        case 8000: cng_nb_pltype_ = static_cast<uint8_t>(row.pltype); break;
        case 16000: cng_wb_pltype_ = static_cast<uint8_t>(row.pltype); break;
        case 32000: cng_swb_pltype_ = static_cast<uint8_t>(row.pltype); break;
        case 48000: cng_fb_pltype_ = static_cast<uint8_t>(row.pltype); break;
      }
    }
  }
  if (InitializeReceiverSafe() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot initialize receiver");
  }
  Trace::Add(kTraceMemory, kTraceAudioCoding, id_, "Created");
}

AudioCodingModuleImpl::~AudioCodingModuleImpl() {
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    current_send_codec_idx_ = -1;
    for (int i = 0; i < kAcmMaxCodecs; ++i) {
      if (codecs_[i] == nullptr) continue;
      // Several ids may point at one mirror object; delete it once.
      if (mirror_codec_idx_[i] == i || mirror_codec_idx_[i] < 0) {
        if (slave_codecs_[i] == codecs_[i]) slave_codecs_[i] = nullptr;
        delete codecs_[i];
        if (slave_codecs_[i]) delete slave_codecs_[i];
      }
      codecs_[i] = nullptr;
      slave_codecs_[i] = nullptr;
    }
  }
  Trace::Add(kTraceMemory, kTraceAudioCoding, id_, "Destroyed");
}

void AudioCodingModuleImpl::ResetFragmentation(int vector_size) {
  for (int n = 0; n < kNumRedFragments; ++n) fragmentation_.fragmentationOffset[n] = n * kMaxPayloadSizeByte;
  std::memset(fragmentation_.fragmentationLength, 0, sizeof(fragmentation_.fragmentationLength));
  std::memset(fragmentation_.fragmentationTimeDiff, 0, sizeof(fragmentation_.fragmentationTimeDiff));
  std::memset(fragmentation_.fragmentationPlType, 0, sizeof(fragmentation_.fragmentationPlType));
  fragmentation_.fragmentationVectorSize = static_cast<uint16_t>(vector_size);
}

int32_t AudioCodingModuleImpl::ChangeUniqueId(const int32_t id) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  id_ = id;
  for (auto* codec : codecs_) {
    if (codec) codec->SetUniqueID(id);
  }
  jitter_buffer_.SetUniqueId(id);
  return 0;
}

bool AudioCodingModuleImpl::HaveValidEncoder(const char* caller_name) const {
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || current_send_codec_idx_ >= ACMCodecDB::kNumCodecs) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s failed: No send codec is registered.", caller_name);
    return false;
  }
  if (codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s failed: Send codec is NULL pointer.", caller_name);
    return false;
  }
  return true;
}

int32_t AudioCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  send_codec_registered_ = false;
  current_send_codec_idx_ = -1;
  send_codec_inst_.plname[0] = '\0';
  for (int id = 0; id < ACMCodecDB::kMaxNumCodecs; ++id) {
    if (codecs_[id]) codecs_[id]->DestructEncoder();
  }
  is_first_red_ = true;
  if (fec_enabled_ || secondary_encoder_) {
    std::memset(red_buffer_.get(), 0, kMaxPayloadSizeByte);
    ResetFragmentation(fec_enabled_ ? 2 : 0);
  }
  return 0;
}

int32_t AudioCodingModuleImpl::ResetEncoder() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("ResetEncoder")) return -1;
  return codecs_[current_send_codec_idx_]->ResetEncoder();
}

ACMGenericCodec* AudioCodingModuleImpl::CreateCodec(const CodecInst& codec) {
  ACMGenericCodec* my_codec = ACMCodecDB::CreateCodecInstance(&codec);
  if (my_codec == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "ACMCodecDB::CreateCodecInstance() failed in CreateCodec()");
    return nullptr;
  }
  my_codec->SetUniqueID(id_);
  my_codec->SetJitEqDecodeLock(jitter_buffer_.DecodeLock());
  return my_codec;
}

int AudioCodingModuleImpl::SendCodecValidation(const CodecInst& send_codec, bool is_primary,
                                               int* mirror_id) const {
  const char* which = is_primary ? "primary" : "secondary";
  *mirror_id = -1;
  if (send_codec.channels != 1 && send_codec.channels != 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Wrong number of channels (%d, only mono and stereo are supported) for %s encoder",
               send_codec.channels, which);
    return -1;
  }
  int codec_id = ACMCodecDB::CodecNumber(&send_codec, mirror_id);
  if (codec_id < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid settings for the send codec.");
    *mirror_id = -1;
    return -1;
  }
  if (send_codec.pltype < 0 || send_codec.pltype > 127) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid payload-type %d for %s.", send_codec.pltype,
               send_codec.plname);
    *mirror_id = -1;
    return -1;
  }
  if (AcmNameEquals(send_codec.plname, "telephone-event")) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "telephone-event cannot be a send codec");
    *mirror_id = -1;
    return -1;
  }
  if (ACMCodecDB::ChannelSupport(codec_id) < send_codec.channels) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "%d number of channels not supportedn for %s.",
               send_codec.channels, send_codec.plname);
    *mirror_id = -1;
    return -1;
  }
  if (!is_primary) {
    if (AcmNameEquals(send_codec.plname, "red")) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RED cannot be secondary codec");
      *mirror_id = -1;
      return -1;
    }
    if (AcmNameEquals(send_codec.plname, "CN")) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "DTX cannot be secondary codec");
      *mirror_id = -1;
      return -1;
    }
  }
  return codec_id;
}

int32_t AudioCodingModuleImpl::RegisterSendCodec(const CodecInst& send_codec) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  int mirror_id = -1;
  int codec_id = SendCodecValidation(send_codec, true, &mirror_id);
  if (codec_id < 0) {
    if (!send_codec_registered_) current_send_codec_idx_ = -1;
    return -1;
  }
  if (AcmNameEquals(send_codec.plname, "red")) {
    red_pltype_ = static_cast<uint8_t>(send_codec.pltype);
    return 0;
  }
  if (AcmNameEquals(send_codec.plname, "CN")) {
    switch (send_codec.plfreq) {
      case 8000: cng_nb_pltype_ = static_cast<uint8_t>(send_codec.pltype); break;
      case 16000: cng_wb_pltype_ = static_cast<uint8_t>(send_codec.pltype); break;
      case 32000: cng_swb_pltype_ = static_cast<uint8_t>(send_codec.pltype); break;
      case 48000: cng_fb_pltype_ = static_cast<uint8_t>(send_codec.pltype); break;
      default:
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "RegisterSendCodec() failed, invalid frequency for CNG registration");
        return -1;
    }
    return 0;
  }
  if (send_codec.channels == 2) {
    stereo_send_ = true;
    if (vad_enabled_ || dtx_enabled_) {
      Trace::Add(kTraceWarning, kTraceAudioCoding, id_, "VAD/DTX is turned off, not supported when sending stereo.");
    }
    vad_enabled_ = false;
    dtx_enabled_ = false;
  } else {
    stereo_send_ = false;
  }
  bool is_same_codec = false;
  if (send_codec_registered_) {
    int send_codec_mirror_id = -1;
    int send_codec_id = ACMCodecDB::CodecNumber(&send_codec_inst_, &send_codec_mirror_id);
    is_same_codec = send_codec_id == codec_id || mirror_id == send_codec_mirror_id;
  }
  if (secondary_encoder_ && secondary_send_codec_inst_.plfreq != send_codec.plfreq) {
    secondary_encoder_.reset();
    ResetFragmentation(0);
  }
  if (!is_same_codec) {
    if (codecs_[mirror_id] == nullptr) {
      codecs_[mirror_id] = CreateCodec(send_codec);
      if (codecs_[mirror_id] == nullptr) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Create the codec");
        return -1;
      }
      mirror_codec_idx_[mirror_id] = static_cast<int16_t>(mirror_id);
    }
    if (mirror_id != codec_id) {
      codecs_[codec_id] = codecs_[mirror_id];
      mirror_codec_idx_[codec_id] = static_cast<int16_t>(mirror_id);
    }
    ACMGenericCodec* codec_ptr = codecs_[codec_id];
    OstraACMCodecParams params;
    params.codecInstant = send_codec;
    params.enableVAD = vad_enabled_;
    params.enableDTX = dtx_enabled_;
    params.vadMode = vad_mode_;
    int16_t status = codec_ptr->InitEncoder(&params, true);
    if (status == 1) vad_enabled_ = true;
    if (status < 0) {
      if (!send_codec_registered_) {
        current_send_codec_idx_ = -1;
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Initialize the encoder No Encoder is registered");
      } else {
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "Cannot Initialize the encoder, continue encoding with the previously registered codec");
      }
      return -1;
    }
    if (send_codec_registered_) {
      is_first_red_ = true;
      if (codec_ptr->SetVAD(dtx_enabled_, vad_enabled_, vad_mode_) < 0) {
        vad_enabled_ = false;
        dtx_enabled_ = false;
      }
    }
    current_send_codec_idx_ = codec_id;
    send_codec_registered_ = true;
    send_codec_inst_ = send_codec;
    previous_pltype_ = static_cast<uint8_t>(send_codec_inst_.pltype);
    return 0;
  }
  // The same codec with new settings: change them in place.
  if (mirror_id != codec_id) {
    codecs_[codec_id] = codecs_[mirror_id];
    mirror_codec_idx_[codec_id] = static_cast<int16_t>(mirror_id);
  }
  if (send_codec.pltype != send_codec_inst_.pltype) {
    if (send_codec.pltype < 0 || send_codec.pltype > 127) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Out of range payload type");
      return -1;
    }
  }
  if (send_codec_inst_.plfreq != send_codec.plfreq || send_codec_inst_.pacsize != send_codec.pacsize ||
      send_codec_inst_.channels != send_codec.channels) {
    OstraACMCodecParams params;
    params.codecInstant = send_codec;
    params.enableVAD = vad_enabled_;
    params.enableDTX = dtx_enabled_;
    params.vadMode = vad_mode_;
    if (codecs_[current_send_codec_idx_]->InitEncoder(&params, true) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Could not change the codec packet-size.");
      return -1;
    }
    if (send_codec_inst_.plfreq != send_codec.plfreq) is_first_red_ = true;
    send_codec_inst_.plfreq = send_codec.plfreq;
    send_codec_inst_.pacsize = send_codec.pacsize;
    send_codec_inst_.channels = send_codec.channels;
  }
  current_send_codec_idx_ = codec_id;
  send_codec_inst_.pltype = send_codec.pltype;
  if (send_codec.rate != send_codec_inst_.rate) {
    if (codecs_[codec_id]->SetBitRate(send_codec.rate) < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Could not change the codec rate.");
      return -1;
    }
    send_codec_inst_.rate = send_codec.rate;
  }
  previous_pltype_ = static_cast<uint8_t>(send_codec_inst_.pltype);
  return 0;
}

int AudioCodingModuleImpl::RegisterSecondarySendCodec(const CodecInst& send_codec) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!send_codec_registered_) return -1;
  if (send_codec.plfreq != send_codec_inst_.plfreq) return -1;
  int mirror_id = -1;
  if (SendCodecValidation(send_codec, false, &mirror_id) < 0) return -1;
  std::unique_ptr<ACMGenericCodec> encoder(CreateCodec(send_codec));
  if (!encoder) return -1;
  OstraACMCodecParams params;
  params.codecInstant = send_codec;
  params.enableVAD = false;
  params.enableDTX = false;
  params.vadMode = VADNormal;
  if (encoder->InitEncoder(&params, true) < 0) return -1;
  secondary_encoder_ = std::move(encoder);
  secondary_send_codec_inst_ = send_codec;
  // Dual streaming runs without VAD or DTX.
  vad_enabled_ = false;
  dtx_enabled_ = false;
  vad_mode_ = VADNormal;
  codecs_[current_send_codec_idx_]->SetVAD(false, false, VADNormal);
  std::memset(red_buffer_.get(), 0, kMaxPayloadSizeByte);
  ResetFragmentation(0);
  return 0;
}

void AudioCodingModuleImpl::UnregisterSecondarySendCodec() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  secondary_encoder_.reset();
  ClearToNoCodec(secondary_send_codec_inst_);
  ResetFragmentation(0);
}

int32_t AudioCodingModuleImpl::SendCodec(CodecInst& current_codec) const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendCodec()");
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendCodec Failed, no codec is registered");
    return -1;
  }
  OstraACMCodecParams params;
  codecs_[current_send_codec_idx_]->EncoderParams(&params);
  params.codecInstant.pltype = send_codec_inst_.pltype;
  current_codec = params.codecInstant;
  return 0;
}

int AudioCodingModuleImpl::SecondarySendCodec(CodecInst* secondary_codec) const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!secondary_encoder_) return -1;
  *secondary_codec = secondary_send_codec_inst_;
  return 0;
}

int32_t AudioCodingModuleImpl::SendFrequency() const {
  Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendFrequency()");
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!send_codec_registered_) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendFrequency Failed, no codec is registered");
    return -1;
  }
  return send_codec_inst_.plfreq;
}

int32_t AudioCodingModuleImpl::SendBitrate() const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!send_codec_registered_ || codecs_[current_send_codec_idx_] == nullptr) {
    Trace::Add(kTraceStream, kTraceAudioCoding, id_, "SendBitrate Failed, no codec is registered");
    return -1;
  }
  OstraACMCodecParams params;
  codecs_[current_send_codec_idx_]->EncoderParams(&params);
  return params.codecInstant.rate;
}

int32_t AudioCodingModuleImpl::SetReceivedEstimatedBandwidth(int32_t bw) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("SetReceivedEstimatedBandwidth")) return -1;
  return codecs_[current_send_codec_idx_]->SetEstimatedBandwidth(bw);
}

int32_t AudioCodingModuleImpl::RegisterTransportCallback(AudioPacketizationCallback* transport) {
  CriticalSectionScoped lock(*callback_crit_sect_);
  packetization_callback_ = transport;
  return 0;
}

int32_t AudioCodingModuleImpl::SetFECStatus(bool enable_fec) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (fec_enabled_ != enable_fec) {
    std::memset(red_buffer_.get(), 0, kMaxPayloadSizeByte);
    ResetFragmentation(2);
    fec_enabled_ = enable_fec;
  }
  is_first_red_ = true;
  return 0;
}

bool AudioCodingModuleImpl::FECStatus() const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  return fec_enabled_;
}

int32_t AudioCodingModuleImpl::SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (mode < VADNormal || mode > VADVeryAggr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Invalid VAD Mode %d, no change is made to VAD/DTX status",
               static_cast<int>(mode));
    return -1;
  }
  if ((enable_dtx || enable_vad) && stereo_send_) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "VAD/DTX not supported for stereo sending");
    return -1;
  }
  if ((enable_dtx || enable_vad) && secondary_encoder_) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "VAD/DTX not supported when dual-streaming is enabled.");
    return -1;
  }
  if (send_codec_registered_ && current_send_codec_idx_ >= 0 && codecs_[current_send_codec_idx_]) {
    int16_t status = codecs_[current_send_codec_idx_]->SetVAD(enable_dtx, enable_vad, mode);
    if (status == 1) {
      enable_vad = true;
    } else if (status < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "SetVAD failed");
      vad_enabled_ = false;
      dtx_enabled_ = false;
      return -1;
    }
  }
  dtx_enabled_ = enable_dtx;
  vad_enabled_ = enable_vad;
  vad_mode_ = mode;
  return 0;
}

int32_t AudioCodingModuleImpl::VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& mode) const {
  CriticalSectionScoped lock(*acm_crit_sect_);
  dtx_enabled = dtx_enabled_;
  vad_enabled = vad_enabled_;
  mode = vad_mode_;
  return 0;
}

int32_t AudioCodingModuleImpl::ReplaceInternalDTXWithOstra(bool use_ostra_dtx) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!send_codec_registered_ || current_send_codec_idx_ < 0 || !codecs_[current_send_codec_idx_]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Cannot replace codec internal DTX when no send codec is registered.");
    return -1;
  }
  int32_t res = codecs_[current_send_codec_idx_]->ReplaceInternalDTX(use_ostra_dtx);
  if (res == 1) {
    vad_enabled_ = true;
    return 0;
  }
  if (res < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Failed to set ReplaceInternalDTXWithOstra(%d)",
               use_ostra_dtx ? 1 : 0);
  }
  return res;
}

int32_t AudioCodingModuleImpl::IsInternalDTXReplacedWithOstra(bool& uses_ostra_dtx) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("IsInternalDTXReplacedWithOstra")) return -1;
  return codecs_[current_send_codec_idx_]->IsInternalDTXReplaced(&uses_ostra_dtx) < 0 ? -1 : 0;
}

int32_t AudioCodingModuleImpl::RegisterVADCallback(ACMVADCallback* vad_callback) {
  Trace::Add(kTraceDebug, kTraceAudioCoding, id_, "RegisterVADCallback()");
  CriticalSectionScoped lock(*callback_crit_sect_);
  vad_callback_ = vad_callback;
  return 0;
}

int32_t AudioCodingModuleImpl::SetISACMaxRate(uint32_t max_rate_bps) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("SetISACMaxRate")) return -1;
  return codecs_[current_send_codec_idx_]->SetISACMaxRate(max_rate_bps);
}

int32_t AudioCodingModuleImpl::SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("SetISACMaxPayloadSize")) return -1;
  return codecs_[current_send_codec_idx_]->SetISACMaxPayloadSize(max_payload_len_bytes);
}

int32_t AudioCodingModuleImpl::ConfigISACBandwidthEstimator(uint8_t init_frame_size_ms, uint16_t init_rate_bps,
                                                            bool enforce_frame_size) {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("ConfigISACBandwidthEstimator")) return -1;
  return codecs_[current_send_codec_idx_]->ConfigISACBandwidthEstimator(init_frame_size_ms, init_rate_bps,
                                                                        enforce_frame_size);
}

}  // namespace ostra
