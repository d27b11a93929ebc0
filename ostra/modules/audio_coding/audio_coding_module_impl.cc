// The module's construction, codec listing and send side.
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

// True when time stamp a is older than b, across the 32-bit wrap.
bool IsNewerTimestamp(uint32_t b, uint32_t a) {
  return (a < b && b - a < 0x7FFFFFFF) || (a > b && a - b > 0x7FFFFFFE);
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

int32_t AudioCodingModuleImpl::TimeUntilNextProcess() {
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("TimeUntilNextProcess")) return -1;
  return codecs_[current_send_codec_idx_]->SamplesLeftToEncode() / (send_codec_inst_.plfreq / 1000);
}

int32_t AudioCodingModuleImpl::Process() {
  bool dual_stream;
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    dual_stream = secondary_encoder_ != nullptr;
  }
  return dual_stream ? ProcessDualStream() : ProcessSingleStream();
}

int AudioCodingModuleImpl::ProcessSingleStream() {
  int16_t length_bytes = 0;
  uint32_t rtp_timestamp = 0;
  OstraACMEncodingType encoding_type = kNoEncoding;
  FrameType frame_type = kAudioFrameSpeech;
  uint8_t current_payload_type = 0;
  bool has_data_to_send = false;
  bool fec_active = false;
  RTPFragmentationHeader my_fragmentation;
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    if (!HaveValidEncoder("ProcessSingleStream")) return -1;
    int16_t status = codecs_[current_send_codec_idx_]->Encode(stream_, &length_bytes, &rtp_timestamp,
                                                              &encoding_type);
    if (status < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "ProcessSingleStream(): Encoding Failed");
      return -1;
    }
    if (status == 0) return 0;
    switch (encoding_type) {
      case kNoEncoding:
        current_payload_type = previous_pltype_;
        frame_type = kFrameEmpty;
        length_bytes = 0;
        break;
      case kActiveNormalEncoded:
      case kPassiveNormalEncoded:
        current_payload_type = static_cast<uint8_t>(send_codec_inst_.pltype);
        frame_type = kAudioFrameSpeech;
        break;
      case kPassiveDTXNB:
      case kPassiveDTXWB:
      case kPassiveDTXSWB:
      case kPassiveDTXFB:
        current_payload_type = encoding_type == kPassiveDTXNB   ? cng_nb_pltype_
                               : encoding_type == kPassiveDTXWB ? cng_wb_pltype_
                               : encoding_type == kPassiveDTXSWB ? cng_swb_pltype_
                                                                 : cng_fb_pltype_;
        frame_type = kAudioFrameCN;
        is_first_red_ = true;
        break;
    }
    has_data_to_send = true;
    previous_pltype_ = current_payload_type;

    if (fec_enabled_ && (encoding_type == kActiveNormalEncoded || encoding_type == kPassiveNormalEncoded)) {
      // The new frame first, the previous one as redundancy.
      if (!is_first_red_) {
        std::memcpy(stream_ + fragmentation_.fragmentationOffset[1], red_buffer_.get(),
                    fragmentation_.fragmentationLength[1]);
        fragmentation_.fragmentationPlType[1] = fragmentation_.fragmentationPlType[0];
        fragmentation_.fragmentationTimeDiff[1] = static_cast<uint16_t>(rtp_timestamp - last_fec_timestamp_);
        fec_active = true;
      } else {
        has_data_to_send = false;  // the first frame only fills the RED buffer
      }
      fragmentation_.fragmentationLength[0] = length_bytes;
      fragmentation_.fragmentationPlType[0] = current_payload_type;
      last_fec_timestamp_ = rtp_timestamp;
      const int16_t primary_len = length_bytes;
      if (!is_first_red_) length_bytes = static_cast<int16_t>(length_bytes + fragmentation_.fragmentationLength[1]);
      int16_t red_len = 0;
      if (codecs_[current_send_codec_idx_]->GetRedPayload(red_buffer_.get(), &red_len) == -1) {
        std::memcpy(red_buffer_.get(), stream_, primary_len);
        red_len = primary_len;
      }
      is_first_red_ = false;
      current_payload_type = red_pltype_;
      fragmentation_.fragmentationVectorSize = 2;
      my_fragmentation = fragmentation_;
      fragmentation_.fragmentationLength[1] = red_len;
      if (fec_active) CompactFragments(my_fragmentation);
    }
  }
  if (has_data_to_send) {
    CriticalSectionScoped lock(*callback_crit_sect_);
    if (packetization_callback_) {
      packetization_callback_->SendData(frame_type, current_payload_type, rtp_timestamp, stream_,
                                        static_cast<uint16_t>(length_bytes), fec_active ? &my_fragmentation : nullptr);
    }
    if (vad_callback_) vad_callback_->InFrameType(static_cast<int16_t>(encoding_type));
  }
  return length_bytes;
}

int AudioCodingModuleImpl::ProcessDualStream() {
  uint8_t* stream = stream_;
  RTPFragmentationHeader my_fragmentation;
  uint32_t current_timestamp = 0;
  int16_t total_len = 0;
  {
    CriticalSectionScoped lock(*acm_crit_sect_);
    if (!HaveValidEncoder("ProcessDualStream") || secondary_encoder_ == nullptr) return -1;
    ACMGenericCodec* primary = codecs_[current_send_codec_idx_];
    const bool primary_ready = primary->HasFrameToEncode();
    const bool secondary_ready = secondary_encoder_->HasFrameToEncode();
    if (!primary_ready && !secondary_ready) return 0;
    const int prev_secondary_len = static_cast<int>(fragmentation_.fragmentationLength[2]);
    OstraACMEncodingType type;
    if (!primary_ready && secondary_ready && prev_secondary_len == 0) {
      int16_t len = 0;
      if (secondary_encoder_->Encode(red_buffer_.get(), &len, &last_fec_timestamp_, &type) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "ProcessDual(): Encoding of secondary encoder Failed");
        return -1;
      }
      fragmentation_.fragmentationLength[2] = len;
      return 0;
    }
    const uint32_t primary_ts = primary->EarliestTimestamp();
    const uint32_t secondary_ts = secondary_encoder_->EarliestTimestamp();
    const bool has_prev = prev_secondary_len > 0;
    const int primary_older_than_secondary = IsNewerTimestamp(secondary_ts, primary_ts) ? 1 : 0;
    const int primary_older_than_prev = IsNewerTimestamp(last_fec_timestamp_, primary_ts) ? 1 : 0;
    int index_primary = (secondary_ready && primary_older_than_secondary ? 1 : 0) +
                        (has_prev && primary_older_than_prev ? 1 : 0);
    int index_secondary = !primary_ready ? 0 : 1 - primary_older_than_secondary;
    int index_prev = (primary_ready ? 1 - primary_older_than_prev : 0) + (secondary_ready ? 1 : 0);
    // The packet's time stamp is the newest payload's.
    if (index_primary == 0 && primary_ready) {
      current_timestamp = primary_ts;
    } else if (index_secondary == 0 && secondary_ready) {
      current_timestamp = secondary_ts;
    } else {
      current_timestamp = last_fec_timestamp_;
    }
    fragmentation_.fragmentationVectorSize = 0;
    if (has_prev) {
      std::memcpy(stream + index_prev * kMaxPayloadSizeByte, red_buffer_.get(), prev_secondary_len);
      fragmentation_.fragmentationLength[index_prev] = prev_secondary_len;
      fragmentation_.fragmentationPlType[index_prev] = static_cast<uint8_t>(secondary_send_codec_inst_.pltype);
      fragmentation_.fragmentationTimeDiff[index_prev] = static_cast<uint16_t>(current_timestamp - last_fec_timestamp_);
      fragmentation_.fragmentationOffset[index_prev] = index_prev * kMaxPayloadSizeByte;
      fragmentation_.fragmentationVectorSize++;
    }
    if (primary_ready) {
      int16_t len = 0;
      uint32_t ts = 0;
      if (primary->Encode(stream + index_primary * kMaxPayloadSizeByte, &len, &ts, &type) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "ProcessDualStream(): Encoding of primary encoder Failed");
        return -1;
      }
      fragmentation_.fragmentationLength[index_primary] = len;
      fragmentation_.fragmentationPlType[index_primary] = static_cast<uint8_t>(send_codec_inst_.pltype);
      fragmentation_.fragmentationTimeDiff[index_primary] = static_cast<uint16_t>(current_timestamp - ts);
      fragmentation_.fragmentationOffset[index_primary] = index_primary * kMaxPayloadSizeByte;
      fragmentation_.fragmentationVectorSize++;
    }
    if (secondary_ready) {
      int16_t len = 0;
      uint32_t ts = 0;
      if (secondary_encoder_->Encode(stream + index_secondary * kMaxPayloadSizeByte, &len, &ts, &type) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, id_,
                   "ProcessDualStream(): Encoding of secondary encoder Failed");
        return -1;
      }
      fragmentation_.fragmentationLength[index_secondary] = len;
      fragmentation_.fragmentationPlType[index_secondary] = static_cast<uint8_t>(secondary_send_codec_inst_.pltype);
      fragmentation_.fragmentationTimeDiff[index_secondary] = static_cast<uint16_t>(current_timestamp - ts);
      fragmentation_.fragmentationOffset[index_secondary] = index_secondary * kMaxPayloadSizeByte;
      fragmentation_.fragmentationVectorSize++;
    }
    my_fragmentation = fragmentation_;
    total_len = CompactFragments(my_fragmentation);
  }
  {
    CriticalSectionScoped lock(*callback_crit_sect_);
    if (packetization_callback_ &&
        packetization_callback_->SendData(kAudioFrameSpeech, red_pltype_, current_timestamp, stream,
                                          static_cast<uint16_t>(total_len), &my_fragmentation) < 0) {
      return -1;
    }
  }
  CriticalSectionScoped lock(*acm_crit_sect_);
  ResetFragmentation(0);
  return 0;
}

int16_t AudioCodingModuleImpl::CompactFragments(RTPFragmentationHeader& header) {
  // The fragments are encoded into slots 7680 bytes apart; the packet hands
  // them on back to back, so that the length given covers every byte the
  // header points at.
  uint32_t at = 0;
  for (int n = 0; n < header.fragmentationVectorSize; ++n) {
    const uint32_t from = header.fragmentationOffset[n];
    if (from != at) std::memmove(stream_ + at, stream_ + from, header.fragmentationLength[n]);
    header.fragmentationOffset[n] = at;
    at += header.fragmentationLength[n];
  }
  return static_cast<int16_t>(at);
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

int32_t AudioCodingModuleImpl::Add10MsData(const AudioFrame& audio_frame) {
  if (audio_frame.samples_per_channel_ <= 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, payload length is negative or zero");
    return -1;
  }
  const int rate = audio_frame.sample_rate_hz_;
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, input frequency not valid");
    return -1;
  }
  if (rate / 100 != audio_frame.samples_per_channel_) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "Cannot Add 10 ms audio, input frequency and length doesn't match");
    return -1;
  }
  if (audio_frame.num_channels_ != 1 && audio_frame.num_channels_ != 2) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio, invalid number of channels.");
    return -1;
  }
  CriticalSectionScoped lock(*acm_crit_sect_);
  if (!HaveValidEncoder("Add10MsData")) return -1;
  const AudioFrame* ptr_frame = nullptr;
  if (PreprocessToAddData(audio_frame, &ptr_frame) < 0) return -1;
  const int send_channels = send_codec_inst_.channels;
  const int secondary_channels = secondary_encoder_ ? secondary_send_codec_inst_.channels : send_channels;
  const int16_t* primary_audio = ptr_frame->data_;
  const int16_t* secondary_audio = ptr_frame->data_;
  // Each encoder takes the block in its own channel count.
  int16_t* converted = resample_scratch_;
  const int n = ptr_frame->samples_per_channel_;
  if (ptr_frame->num_channels_ != send_channels || ptr_frame->num_channels_ != secondary_channels) {
    if (n > 960) return -1;
    if (ptr_frame->num_channels_ == 1) {
      for (int k = 0; k < n; ++k) converted[2 * k] = converted[2 * k + 1] = ptr_frame->data_[k];
    } else {
      for (int k = 0; k < n; ++k) {
        converted[k] = static_cast<int16_t>((ptr_frame->data_[2 * k] + ptr_frame->data_[2 * k + 1]) >> 1);
      }
    }
    if (send_channels != ptr_frame->num_channels_) primary_audio = converted;
    if (secondary_channels != ptr_frame->num_channels_) secondary_audio = converted;
  }
  if (codecs_[current_send_codec_idx_]->Add10MsData(ptr_frame->timestamp_, primary_audio,
                                                    static_cast<uint16_t>(n),
                                                    static_cast<uint8_t>(send_channels)) < 0) {
    return -1;
  }
  if (secondary_encoder_ && secondary_encoder_->Add10MsData(ptr_frame->timestamp_, secondary_audio,
                                                            static_cast<uint16_t>(n),
                                                            static_cast<uint8_t>(secondary_channels)) < 0) {
    return -1;
  }
  return 0;
}

int AudioCodingModuleImpl::PreprocessToAddData(const AudioFrame& in_frame, const AudioFrame** ptr_out) {
  const bool secondary_mono = !secondary_encoder_ || secondary_send_codec_inst_.channels == 1;
  const bool down_mix = in_frame.num_channels_ == 2 && send_codec_inst_.channels == 1 && secondary_mono;
  const bool resample = in_frame.sample_rate_hz_ != send_codec_inst_.plfreq;
  if (!down_mix && !resample) {
    last_in_timestamp_ = in_frame.timestamp_;
    last_timestamp_ = in_frame.timestamp_;
    *ptr_out = &in_frame;
    return 0;
  }
  *ptr_out = &preprocess_frame_;
  preprocess_frame_.num_channels_ = in_frame.num_channels_;
  preprocess_frame_.timestamp_ = in_frame.timestamp_;
  preprocess_frame_.samples_per_channel_ = in_frame.samples_per_channel_;
  preprocess_frame_.sample_rate_hz_ = in_frame.sample_rate_hz_;
  const int16_t* src = in_frame.data_;
  int16_t mono[480];
  if (down_mix) {
    int16_t* dst = resample ? mono : preprocess_frame_.data_;
    for (int k = 0; k < in_frame.samples_per_channel_; ++k) {
      dst[k] = static_cast<int16_t>((in_frame.data_[2 * k] + in_frame.data_[2 * k + 1]) >> 1);
    }
    preprocess_frame_.num_channels_ = 1;
    src = mono;
  }
  if (resample) {
    const uint32_t elapsed = in_frame.timestamp_ - last_in_timestamp_;
    preprocess_frame_.timestamp_ = last_timestamp_ + static_cast<uint32_t>(
        static_cast<double>(elapsed) * (static_cast<double>(send_codec_inst_.plfreq) / in_frame.sample_rate_hz_));
    int16_t n = input_resampler_.Resample10Msec(src, in_frame.sample_rate_hz_, preprocess_frame_.data_,
                                                send_codec_inst_.plfreq,
                                                static_cast<uint8_t>(preprocess_frame_.num_channels_));
    if (n < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot add 10 ms audio, resmapling failed");
      return -1;
    }
    preprocess_frame_.samples_per_channel_ = n;
    preprocess_frame_.sample_rate_hz_ = send_codec_inst_.plfreq;
  }
  last_in_timestamp_ = in_frame.timestamp_;
  last_timestamp_ = preprocess_frame_.timestamp_;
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
