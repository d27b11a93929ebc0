// The module's encoding: the 10 ms blocks added on the send side (resampled
// and down-mixed to what the send codec takes), and Process(), which runs
// them through the send codec (and the secondary one, for the dual stream)
// and hands the payloads, with their redundancy fragments, to the transport.
#include <cstring>

#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// True when time stamp a is older than b, across the 32-bit wrap.
bool IsNewerTimestamp(uint32_t b, uint32_t a) {
  return (a < b && b - a < 0x7FFFFFFF) || (a > b && a - b > 0x7FFFFFFE);
}

}  // namespace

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

}  // namespace ostra
