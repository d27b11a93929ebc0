/*
 * Buffers 10 ms blocks of audio with their time stamps and turns them into encoded frames,
 * optionally replacing silence with comfort noise. Add10MsData fills the buffers, Encode runs VAD
 * and DTX over the oldest frame, passes it to the codec's InternalEncode where needed, and shifts
 * out what was consumed. Public methods take the wrapper lock and then call a Safe variant that
 * expects it to be held. InitEncoder has to succeed before audio is added, as it allocates the
 * buffers, and InitDecoder comes before registration in the jitter buffer.
 */
#include "ostra/modules/audio_coding/acm_generic_codec.h"

#include <cstring>
#include <new>

#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/acm_jiteq.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// The decode lock is optional (a wrapper made outside a module has none).
class DecodeLockShared {
 public:
  // Scoped shared hold. The lock must outlive this object, because the destructor releases it
  // through the stored pointer.
  explicit DecodeLockShared(RWLockWrapper* lock) : lock_(lock) {
    if (lock_) lock_->AcquireLockShared();
  }
  ~DecodeLockShared() {
    if (lock_) lock_->ReleaseLockShared();
  }

 private:
  RWLockWrapper* lock_;
};

class DecodeLockExclusive {
 public:
  // Exclusive counterpart, used where the decoder state itself is about to change.
  explicit DecodeLockExclusive(RWLockWrapper* lock) : lock_(lock) {
    if (lock_) lock_->AcquireLockExclusive();
  }
  ~DecodeLockExclusive() {
    if (lock_) lock_->ReleaseLockExclusive();
  }

 private:
  RWLockWrapper* lock_;
};

}  // namespace

ACMGenericCodec::ACMGenericCodec() : codec_wrapper_lock_(RWLockWrapper::CreateRWLock()) {
  // -1 stands for no codec. DecoderParamsSafe compares this field with an unsigned payload type,
  // which can't equal -1.
  encoder_params_.codecInstant.pltype = -1;
  decoder_params_.codecInstant.pltype = -1;
}

// Frees the VAD and DTX instances, which belong to this class. Codec instances are left to the
// derived destructors, since a virtual call from here would no longer reach them.
ACMGenericCodec::~ACMGenericCodec() {
  if (ptr_vad_inst_) OstraVad_Free(ptr_vad_inst_);
  if (ptr_dtx_inst_) OstraCng_FreeEnc(ptr_dtx_inst_);
}

int16_t ACMGenericCodec::Add10MsData(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                     uint8_t audio_channel) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return Add10MsDataSafe(timestamp, data, length_per_channel, audio_channel);
}

// Stores one 10 ms block. Returns 0 when no audio was lost, and on overflow minus the number of
// old samples discarded, counted over the channels together. Wrong block lengths and an encoder
// that was never initialised give -1 and store nothing.
int16_t ACMGenericCodec::Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                         uint8_t audio_channel) {
  uint16_t freq_hz = 0;
  if (EncoderSampFreq(&freq_hz) < 0) return -1;
  // A block must be exactly 10 ms at the codec's rate, for example 160 samples per channel at
  // 16000 Hz.
  if (freq_hz / 100 != length_per_channel) return -1;
  if (!in_audio_) return -1;
  const int m = length_per_channel * audio_channel;
  // A repeated time stamp means the same 10 ms again. Stepping both write indexes back lets the
  // copy below land on the previous block; if nothing is stored any more, the block is appended.
  if (last_timestamp_ == timestamp) {
    if (in_audio_ix_write_ >= m && in_timestamp_ix_write_ > 0) {
      in_audio_ix_write_ -= m;
      in_timestamp_ix_write_--;
      Trace::Add(kTraceDebugInfo, kTraceAudioCoding, unique_id_,
                 "Adding 10ms with previous timestamp, overwriting the previous 10ms");
    } else {
      Trace::Add(kTraceDebugInfo, kTraceAudioCoding, unique_id_,
                 "Adding 10ms with previous timestamp, this will sound bad");
    }
  }
  last_timestamp_ = timestamp;
  // The audio buffer holds 7680 interleaved samples: 96 blocks of 8 kHz mono, but just 8 blocks of
  // 48 kHz stereo at 960 each.
  if (in_audio_ix_write_ + m <= kAcmInAudioBufferSamples && in_timestamp_ix_write_ < kAcmTimestampBufferSize) {
    std::memcpy(in_audio_.get() + in_audio_ix_write_, data, m * sizeof(int16_t));
    in_audio_ix_write_ += m;
    in_timestamp_[in_timestamp_ix_write_++] = timestamp;
    is_audio_buff_fresh_ = false;
    return 0;
  }
  // Overflow: the oldest audio goes to make room for the newest block.
  int missed = in_audio_ix_write_ + m - kAcmInAudioBufferSamples;
  if (missed < 0) missed = 0;  // the time-stamp ring is full, not the audio
  if (missed > in_audio_ix_write_) missed = in_audio_ix_write_;
  // Source and destination overlap, which memmove allows and memcpy doesn't.
  std::memmove(in_audio_.get(), in_audio_.get() + missed, (in_audio_ix_write_ - missed) * sizeof(int16_t));
  in_audio_ix_write_ -= missed;
  std::memcpy(in_audio_.get() + in_audio_ix_write_, data, m * sizeof(int16_t));
  in_audio_ix_write_ += m;
  // Converts the dropped audio to 10 ms blocks so that the time stamps follow it: 960 samples of
  // 48 kHz stereo are 480 per channel, and 480 * 100 / 48000 = 1.
  int drop = (missed / audio_channel) * 100 / freq_hz;
  // With a full time-stamp buffer one slot has to be freed, or the append below would write past
  // its end.
  if (drop == 0 && in_timestamp_ix_write_ >= kAcmTimestampBufferSize) drop = 1;
  if (drop > in_timestamp_ix_write_) drop = in_timestamp_ix_write_;
  std::memmove(in_timestamp_.get(), in_timestamp_.get() + drop,
               (in_timestamp_ix_write_ - drop) * sizeof(uint32_t));
  in_timestamp_ix_write_ -= drop;
  in_timestamp_[in_timestamp_ix_write_++] = timestamp;
  no_missed_samples_ += missed;
  is_audio_buff_fresh_ = false;
  return static_cast<int16_t>(-missed);
}

// The write index counts interleaved samples, hence the factor for channels: 960-sample Opus
// frames in stereo need 1920. The test on frame_len_smpl_ keeps an encoder without a frame length
// from reporting an empty frame as ready.
bool ACMGenericCodec::HasFrameToEncode() const {
  ReadLockScoped lock(*codec_wrapper_lock_);
  return in_audio_ix_write_ >= frame_len_smpl_ * num_channels_ && frame_len_smpl_ > 0;
}

int16_t ACMGenericCodec::Encode(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                                OstraACMEncodingType* encoding_type) {
  // Called before the write lock is taken, because it takes the same lock for reading. Too little
  // audio is not an error: the caller gets 0 and kNoEncoding.
  if (!HasFrameToEncode()) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
    return 0;
  }
  WriteLockScoped lock(*codec_wrapper_lock_);
  // The order is wrapper lock first, then decode lock, as in the init and reset methods. Taking
  // them the other way round in one place could deadlock.
  DecodeLockShared decode_lock(jiteq_decode_lock_);
  return EncodeSafe(bitstream, bitstream_len_byte, timestamp, encoding_type);
}

// Removes consumed interleaved samples from the front of the audio, along with the time stamps of
// those blocks. 1920 samples of 48 kHz stereo are 960 per channel, so 960 * 100 / 48000 = 2 time
// stamps go. The next frame then starts at index 0 of both buffers.
void ACMGenericCodec::ShiftOutConsumed(int16_t consumed) {
  uint16_t freq_hz = 0;
  EncoderSampFreq(&freq_hz);
  // Keeps the division from failing when the codec frequency can't be found and freq_hz stays 0.
  int drop = freq_hz > 0 ? (consumed / num_channels_) * 100 / freq_hz : 0;
  if (drop > in_timestamp_ix_write_) drop = in_timestamp_ix_write_;
  std::memmove(in_timestamp_.get(), in_timestamp_.get() + drop,
               (in_timestamp_ix_write_ - drop) * sizeof(uint32_t));
  in_timestamp_ix_write_ -= drop;
  if (consumed > in_audio_ix_write_) consumed = in_audio_ix_write_;
  std::memmove(in_audio_.get(), in_audio_.get() + consumed, (in_audio_ix_write_ - consumed) * sizeof(int16_t));
  in_audio_ix_write_ -= consumed;
  in_audio_ix_read_ = 0;
}

// Codes one frame from the front of the buffer. Either the DTX step consumes audio and the codec
// is skipped, or it consumes none and the codec runs. Returns the payload length, or -1 with
// kNoEncoding.
int16_t ACMGenericCodec::EncodeSafe(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                                    OstraACMEncodingType* encoding_type) {
  const int basic_block = ACMCodecDB::BasicCodingBlock(codec_id_);
  // BasicCodingBlock gives -1 for an id outside the table, so this also catches a wrapper without
  // a valid codec id.
  if (basic_block < 0 || !encoder_exist_ || !encoder_initialized_) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncodeSafe: error, basic coding sample block is negative");
    return -1;
  }
  in_audio_ix_read_ = 0;
  *timestamp = in_timestamp_[0];
  int16_t samples_consumed = 0;
  int16_t status = ProcessFrameVADDTX(bitstream, bitstream_len_byte, &samples_consumed);
  if (status < 0) {
    *timestamp = 0;
    *bitstream_len_byte = 0;
    *encoding_type = kNoEncoding;
  } else if (samples_consumed > 0) {
    // ProcessFrameVADDTX doesn't move the read index itself; ShiftOutConsumed below relies on this
    // assignment.
    in_audio_ix_read_ = samples_consumed;
    uint16_t freq_hz = 0;
    EncoderSampFreq(&freq_hz);
    // The noise type follows the sampling rate, matching the four CN rows of the codec table.
    switch (freq_hz) {
      case 8000: *encoding_type = kPassiveDTXNB; break;
      case 16000: *encoding_type = kPassiveDTXWB; break;
      case 32000: *encoding_type = kPassiveDTXSWB; break;
      case 48000: *encoding_type = kPassiveDTXFB; break;
      default:
        status = -1;
        Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncodeSafe: Wrong sampling frequency for DTX.");
    }
    if (status >= 0 && *bitstream_len_byte == 0 &&
        (sent_cn_previous_ || in_audio_ix_write_ - in_audio_ix_read_ <= 0)) {
      // Nothing to say this frame: an empty frame keeps the time line going.
      *bitstream_len_byte = 1;
      *encoding_type = kNoEncoding;
    }
    // Remembered for the next call, where an empty noise result is then sent as an empty frame.
    sent_cn_previous_ = true;
  } else {
    sent_cn_previous_ = false;
    // A basic block of 0 means that one InternalEncode call codes the whole frame. Otherwise the
    // pieces are appended in bitstream, with their sum held to kMaxPayloadSizeByte.
    if (basic_block == 0) {
      if (InternalEncode(bitstream, bitstream_len_byte) < 0) {
        Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncodeSafe: error in internal_encode");
        *bitstream_len_byte = 0;
        *encoding_type = kNoEncoding;
        status = -1;
      }
    } else {
      int16_t total = 0;
      while (in_audio_ix_read_ < frame_len_smpl_) {
        int16_t len = 0;
        if (InternalEncode(bitstream + total, &len) < 0 || total + len > kMaxPayloadSizeByte) {
          Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncodeSafe: error in InternalEncode");
          total = 0;
          status = -1;
          break;
        }
        total += len;
      }
      *bitstream_len_byte = total;
      if (status < 0) *encoding_type = kNoEncoding;
    }
    // The label of the first VAD block decides for the whole frame. With VAD off the labels were
    // set to 1, so the frame counts as active.
    if (status >= 0) {
      *encoding_type = vad_label_[0] == 1 ? kActiveNormalEncoded : kPassiveNormalEncoded;
      if (*bitstream_len_byte == 0 && in_audio_ix_write_ - in_audio_ix_read_ <= 0) {
        *bitstream_len_byte = 1;
        *encoding_type = kNoEncoding;
      }
    }
  }
  // Also reached after errors. When the VAD or DTX step failed the read index is still 0, so the
  // audio stays in the buffer.
  ShiftOutConsumed(in_audio_ix_read_);
  last_encoded_timestamp_ = *timestamp;
  return status < 0 ? -1 : *bitstream_len_byte;
}

// Classifies the frame in up to two blocks and codes a silent first block as comfort noise when
// DTX is on. samples_processed stays 0 if the codec still has to run. The return value is the last
// VAD decision, or negative on an error.
int16_t ACMGenericCodec::ProcessFrameVADDTX(uint8_t* bitstream, int16_t* bitstream_len_byte,
                                            int16_t* samples_processed) {
  *samples_processed = 0;
  *bitstream_len_byte = 0;
  if (!vad_enabled_) {
    // Label 1 is what EncodeSafe reads as active speech.
    for (auto& label : vad_label_) label = 1;
    return 0;
  }
  uint16_t freq_hz = 0;
  EncoderSampFreq(&freq_hz);
  const int s10 = freq_hz / 100;
  const int frame_ms = frame_len_smpl_ * 1000 / freq_hz;
  int blocks_ms[2];
  // Splits the frame so that neither part of the common lengths exceeds 30 ms. 20 ms stays one
  // block, 60 ms becomes 30 + 30, and 40 ms becomes 20 + 20 instead of 30 + 10.
  if (frame_ms == 40) {
    blocks_ms[0] = blocks_ms[1] = 20;
  } else {
    blocks_ms[0] = frame_ms > 30 ? 30 : frame_ms;
    blocks_ms[1] = frame_ms - blocks_ms[0];
  }
  // Room for 30 ms at 48 kHz: 48000 * 30 / 1000 = 1440 samples.
  int16_t mono[1440];
  int16_t status = 0;
  int offset = 0;  // samples per channel into the frame
  for (int i = 0; i < 2 && blocks_ms[i] > 0; ++i) {
    const int block_len = blocks_ms[i] * s10 / 10;
    if (block_len > 1440) return -1;
    const int16_t* src = in_audio_.get() + offset * num_channels_;
    if (num_channels_ == 2) {
      // The sum is formed in int, so two loud samples can't overflow before the division.
      for (int k = 0; k < block_len; ++k) mono[k] = static_cast<int16_t>((src[2 * k] + src[2 * k + 1]) / 2);
    } else {
      std::memcpy(mono, src, block_len * sizeof(int16_t));
    }
    status = static_cast<int16_t>(OstraVad_Process(ptr_vad_inst_, freq_hz, mono, block_len));
    vad_label_[i] = status;
    if (status < 0) {
      *samples_processed += block_len;
      return -1;
    }
    // Noise may replace the first block alone. If speech opens the frame, the codec takes it
    // whole, even when the second block is silent. Codecs with DTX of their own are passed over.
    if (status == 0 && i == 0 && dtx_enabled_ && !has_internal_dtx_) {
      for (int piece = 0; piece < block_len / s10; ++piece) {
        int16_t bytes = 0;
        if (OstraCng_Encode(ptr_dtx_inst_, mono + piece * s10, s10, bitstream, &bytes,
                            prev_frame_cng_ == 0 ? 1 : 0) < 0) {
          return -1;
        }
        // Set after the first piece, so that the last argument of OstraCng_Encode is 1 just for
        // the piece that follows a block not coded as noise.
        prev_frame_cng_ = 1;
        *samples_processed += s10 * num_channels_;
        *bitstream_len_byte += bytes;
      }
      if (*samples_processed != block_len * num_channels_) *samples_processed = 0;
    } else {
      prev_frame_cng_ = 0;
    }
    // Stops after a block of noise. In a 40 ms frame with a silent start, 20 ms are consumed here
    // and the other 20 ms wait in the buffer for the next Encode.
    if (*samples_processed > 0) break;
    offset += block_len;
  }
  return status;
}

bool ACMGenericCodec::EncoderInitialized() {
  ReadLockScoped lock(*codec_wrapper_lock_);
  return encoder_initialized_;
}

bool ACMGenericCodec::DecoderInitialized() {
  ReadLockScoped lock(*codec_wrapper_lock_);
  return decoder_initialized_;
}

// Without an initialised encoder the caller still gets a defined record, with no codec in it,
// besides the -1.
int16_t ACMGenericCodec::EncoderParams(OstraACMCodecParams* enc_params) {
  ReadLockScoped lock(*codec_wrapper_lock_);
  if (!encoder_initialized_) {
    *enc_params = OstraACMCodecParams();
    AcmClearCodec(enc_params->codecInstant);
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncoderParamsSafe: error, encoder not initialized");
    return -1;
  }
  *enc_params = encoder_params_;
  int32_t rate = enc_params->codecInstant.rate;
  // Gives the codec the chance to report the rate in use, which may differ from the one it was
  // initialised with.
  CurrentRate(rate);
  enc_params->codecInstant.rate = rate;
  return 0;
}

bool ACMGenericCodec::DecoderParams(OstraACMCodecParams* dec_params, uint8_t payload_type) {
  ReadLockScoped lock(*codec_wrapper_lock_);
  return DecoderParamsSafe(dec_params, payload_type);
}

// Returns true when the payload type is the one this decoder was initialised for. Otherwise
// dec_params is overwritten with a cleared record.
bool ACMGenericCodec::DecoderParamsSafe(OstraACMCodecParams* dec_params, uint8_t payload_type) {
  if (decoder_initialized_ && payload_type == decoder_params_.codecInstant.pltype) {
    *dec_params = decoder_params_;
    return true;
  }
  *dec_params = OstraACMCodecParams();
  AcmClearCodec(dec_params->codecInstant);
  return false;
}

int16_t ACMGenericCodec::InitEncoder(OstraACMCodecParams* codec_params, bool force_initialization) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  DecodeLockShared decode_lock(jiteq_decode_lock_);
  return InitEncoderSafe(codec_params, force_initialization);
}

int16_t ACMGenericCodec::CreateEncoder() {
  int16_t status = InternalCreateEncoder();
  // A fresh instance has not been initialised yet, and after a failure there is nothing usable, so
  // the flag drops in both cases.
  encoder_initialized_ = false;
  if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "CreateEncoder: error in internal create encoder");
    encoder_exist_ = false;
  } else {
    encoder_exist_ = true;
  }
  return status;
}

int16_t ACMGenericCodec::CreateDecoder() {
  int16_t status = InternalCreateDecoder();
  decoder_initialized_ = false;
  if (status < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "CreateDecoder: error in internal create decoder");
    decoder_exist_ = false;
  } else {
    decoder_exist_ = true;
  }
  return status;
}

// Checks the record against the table and this wrapper, creates the encoder if needed, initialises
// it, and sets up buffers and VAD/DTX. Returns the result of SetVADSafe, so 1 is possible and
// means success with VAD switched on for DTX.
int16_t ACMGenericCodec::InitEncoderSafe(OstraACMCodecParams* codec_params, bool force_initialization) {
  int mirror_id = -1;
  int codec_number = ACMCodecDB::CodecNumber(&codec_params->codecInstant, &mirror_id);
  if (codec_number < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitEncoderSafe: error, codec number negative");
    return -1;
  }
  // A wrapper is bound to its codec id: a record that resolves to another row is refused unless
  // the mirror id matches. A negative codec_id_ accepts any valid record.
  if (codec_id_ >= 0 && codec_id_ != codec_number && codec_id_ != mirror_id) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_,
               "InitEncoderSafe: current codec is not the same as the one given by codec_params");
    return -1;
  }
  if (!CanChangeEncodingParam(codec_params->codecInstant)) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitEncoderSafe: cannot change encoding parameters");
    return -1;
  }
  // Without force an initialised encoder keeps its settings: the new record has been validated but
  // is not applied.
  if (encoder_initialized_ && !force_initialization) return 0;
  if (!encoder_exist_) {
    encoder_initialized_ = false;
    if (CreateEncoder() < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitEncoderSafe: cannot create encoder");
      return -1;
    }
  }
  // Set before InternalInitEncoder so that a codec can rely on the new frame length and channel
  // count there.
  frame_len_smpl_ = static_cast<int16_t>(codec_params->codecInstant.pacsize);
  num_channels_ = static_cast<uint16_t>(codec_params->codecInstant.channels);
  if (InternalInitEncoder(codec_params) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitEncoderSafe: error in init encoder");
    encoder_initialized_ = false;
    return -1;
  }
  // Only the codec record is kept here; the VAD and DTX state lives in its own fields, which
  // SetVADSafe updates.
  encoder_params_.codecInstant = codec_params->codecInstant;
  encoder_initialized_ = true;
  // Allocated at the first initialisation and kept for later ones. The trailing parentheses zero
  // the arrays, and nothrow gives null in place of an exception.
  if (!in_audio_) {
    in_audio_.reset(new (std::nothrow) int16_t[kAcmInAudioBufferSamples]());
    in_timestamp_.reset(new (std::nothrow) uint32_t[kAcmTimestampBufferSize]());
    if (!in_audio_ || !in_timestamp_) return -1;
  }
  is_audio_buff_fresh_ = true;
  return SetVADSafe(codec_params->enableDTX, codec_params->enableVAD, codec_params->vadMode);
}

int16_t ACMGenericCodec::InitDecoder(OstraACMCodecParams* codec_params, bool force_initialization) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  // Exclusive, unlike in InitEncoder: the decoder state is handed to the jitter buffer, so
  // decoding has to pause while it changes.
  DecodeLockExclusive decode_lock(jiteq_decode_lock_);
  return InitDecoderSafe(codec_params, force_initialization);
}

int16_t ACMGenericCodec::InitDecoderSafe(OstraACMCodecParams* codec_params, bool force_initialization) {
  int mirror_id = -1;
  // Uses the looser receive lookup, so a packet size or rate that would be refused for sending is
  // no obstacle.
  int codec_number = ACMCodecDB::ReceiverCodecNumber(&codec_params->codecInstant, &mirror_id);
  if (codec_number < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitDecoderSafe: error, invalid codec number");
    return -1;
  }
  if (codec_id_ >= 0 && codec_id_ != codec_number && codec_id_ != mirror_id) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_,
               "InitDecoderSafe: current codec is not the same as the one given by codec_params");
    return -1;
  }
  if (decoder_initialized_ && !force_initialization) return 0;
  if (!decoder_exist_) {
    decoder_initialized_ = false;
    if (CreateDecoder() < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitDecoderSafe: cannot create decoder");
      return -1;
    }
  }
  if (InternalInitDecoder(codec_params) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InitDecoderSafe: cannot init decoder");
    decoder_initialized_ = false;
    return -1;
  }
  // Stored after the codec accepted them, so a failed initialisation doesn't replace the
  // parameters of the previous one.
  SaveDecoderParamSafe(codec_params);
  decoder_initialized_ = true;
  return 0;
}

void ACMGenericCodec::SaveDecoderParamSafe(const OstraACMCodecParams* codec_params) {
  decoder_params_ = *codec_params;
}

int16_t ACMGenericCodec::ResetEncoder() {
  WriteLockScoped lock(*codec_wrapper_lock_);
  DecodeLockShared decode_lock(jiteq_decode_lock_);
  return ResetEncoderSafe();
}

// Empties the buffers, initialises the codec again with its stored parameters and restarts VAD and
// DTX with their current settings. An encoder that is not initialised has nothing to reset and
// gives 0.
int16_t ACMGenericCodec::ResetEncoderSafe() {
  if (!encoder_exist_ || !encoder_initialized_) return 0;
  in_audio_ix_write_ = 0;
  in_audio_ix_read_ = 0;
  in_timestamp_ix_write_ = 0;
  no_missed_samples_ = 0;
  std::memset(in_audio_.get(), 0, kAcmInAudioBufferSamples * sizeof(int16_t));
  std::memset(in_timestamp_.get(), 0, kAcmTimestampBufferSize * sizeof(uint32_t));
  is_audio_buff_fresh_ = true;
  // Copied first, because DisableDTX and DisableVAD below clear the flags that SetVADSafe needs.
  const bool dtx = dtx_enabled_;
  const bool vad = vad_enabled_;
  const ACMVADMode mode = vad_mode_;
  if (InternalResetEncoder() < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "ResetEncoderSafe: error in reset encoder");
    return -1;
  }
  // Both are switched off before being switched on again so that their instances are rebuilt;
  // EnableDTX returns early while DTX is still on.
  DisableDTX();
  DisableVAD();
  return SetVADSafe(dtx, vad, mode);
}

int16_t ACMGenericCodec::InternalResetEncoder() { return InternalInitEncoder(&encoder_params_); }

int16_t ACMGenericCodec::ResetDecoder(int16_t payload_type) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  DecodeLockExclusive decode_lock(jiteq_decode_lock_);
  if (decoder_exist_ && decoder_initialized_) {
    OstraACMCodecParams params;
    // For a payload type other than the registered one this yields a cleared record, and that is
    // what InternalInitDecoder then receives.
    DecoderParamsSafe(&params, static_cast<uint8_t>(payload_type));
    return InternalInitDecoder(&params);
  }
  return 0;
}

int16_t ACMGenericCodec::RegisterInJitEq(ACMJitEQ* jitter_buffer, const CodecInst& codec_inst) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  OstraJitEQ_CodecDef codec_def;
  // CodecDef implementations may fill just some of the fields, so the rest start from zero.
  std::memset(&codec_def, 0, sizeof(codec_def));
  if (CodecDef(codec_def, codec_inst) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "RegisterInJitEq: error, failed to register");
    registered_in_jiteq_ = false;
    return -1;
  }
  if (jitter_buffer->AddCodec(&codec_def, is_master_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "RegisterInJitEq: error, failed to add codec");
    registered_in_jiteq_ = false;
    return -1;
  }
  registered_in_jiteq_ = true;
  return 0;
}

int16_t ACMGenericCodec::SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return SetVADSafe(enable_dtx, enable_vad, mode);
}

// DTX needs VAD to find the silence, so asking for DTX turns VAD on as well unless the codec has
// its own. Returns 0, or 1 if VAD was added in this way, or -1.
int16_t ACMGenericCodec::SetVADSafe(bool enable_dtx, bool enable_vad, ACMVADMode mode) {
  if (enable_dtx) {
    if (EnableDTX() < 0) {
      Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetVADSafe: error in enable DTX");
      return -1;
    }
    if (!has_internal_dtx_) {
      const bool vad_was_on = vad_enabled_;
      if (EnableVAD(mode) < 0) {
        // Undoes the DTX step when VAD can't start. If VAD was already running, DTX stays on and
        // the earlier VAD continues.
        if (!vad_was_on) DisableDTX();
        Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetVADSafe: error in enable VAD");
        return -1;
      }
      // VAD switched on for DTX's sake when it was not asked for.
      return enable_vad ? 0 : 1;
    }
    vad_mode_ = mode;
  } else {
    // The result is ignored: a codec with internal DTX answers -1 in the generic version, which is
    // no reason to fail here.
    DisableDTX();
  }
  if (enable_vad) return EnableVAD(mode);
  DisableVAD();
  return 0;
}

// Creates and initialises the VAD if it is off, then sets the mode. On a running VAD it changes
// just the mode and keeps the instance.
int16_t ACMGenericCodec::EnableVAD(ACMVADMode mode) {
  if (mode < VADNormal || mode > VADVeryAggr) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EnableVAD: error in VAD mode range");
    return -1;
  }
  bool created = false;
  if (!vad_enabled_) {
    if (ptr_vad_inst_ == nullptr) {
      if (OstraVad_Create(&ptr_vad_inst_) < 0) {
        ptr_vad_inst_ = nullptr;
        Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EnableVAD: error in create VAD");
        return -1;
      }
      created = true;
    }
    if (OstraVad_Init(ptr_vad_inst_) < 0) {
      OstraVad_Free(ptr_vad_inst_);
      ptr_vad_inst_ = nullptr;
      Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EnableVAD: error in init VAD");
      return -1;
    }
  }
  if (OstraVad_set_mode(ptr_vad_inst_, mode) < 0) {
    // Frees the instance only if this call made it, so a refused mode leaves an already running
    // VAD in place.
    if (created) {
      OstraVad_Free(ptr_vad_inst_);
      ptr_vad_inst_ = nullptr;
    }
    Trace::Add(kTraceDebug, kTraceAudioCoding, unique_id_, "EnableVAD: failed to set the VAD mode");
    return -1;
  }
  vad_mode_ = mode;
  vad_enabled_ = true;
  return 0;
}

int16_t ACMGenericCodec::DisableVAD() {
  if (ptr_vad_inst_) {
    OstraVad_Free(ptr_vad_inst_);
    ptr_vad_inst_ = nullptr;
  }
  vad_enabled_ = false;
  return 0;
}

int16_t ACMGenericCodec::EnableDTX() {
  if (has_internal_dtx_) return -1;
  // A second call keeps the running noise encoder and its history.
  if (dtx_enabled_) return 0;
  uint16_t freq_hz = 0;
  EncoderSampFreq(&freq_hz);
  if (OstraCng_CreateEnc(&ptr_dtx_inst_) < 0) {
    ptr_dtx_inst_ = nullptr;
    return -1;
  }
  if (OstraCng_InitEnc(ptr_dtx_inst_, freq_hz, 100, num_lpc_params_) < 0) {
    // Freed and nulled on failure, so that the pointer isn't left holding an instance that failed
    // to initialise.
    OstraCng_FreeEnc(ptr_dtx_inst_);
    ptr_dtx_inst_ = nullptr;
    return -1;
  }
  dtx_enabled_ = true;
  return 0;
}

int16_t ACMGenericCodec::DisableDTX() {
  if (has_internal_dtx_) return -1;
  if (ptr_dtx_inst_) {
    OstraCng_FreeEnc(ptr_dtx_inst_);
    ptr_dtx_inst_ = nullptr;
  }
  dtx_enabled_ = false;
  return 0;
}

int16_t ACMGenericCodec::SetBitRate(int32_t bitrate_bps) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return SetBitRateSafe(bitrate_bps);
}

// For codecs with one rate: the table rate is confirmed and anything else refused, so PCMU takes
// 64000 alone. Nothing is changed here; codecs with a variable rate override this.
int16_t ACMGenericCodec::SetBitRateSafe(int32_t bitrate_bps) {
  CodecInst row;
  if (ACMCodecDB::Codec(codec_id_, &row) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetBitRateSafe: error in ACMCodecDB::Codec");
    return -1;
  }
  if (row.rate != bitrate_bps) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetBitRateSafe: rate value is not acceptable");
    return -1;
  }
  return 0;
}

int32_t ACMGenericCodec::GetEstimatedBandwidth() {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return GetEstimatedBandwidthSafe();
}

int32_t ACMGenericCodec::SetEstimatedBandwidth(int32_t estimated_bandwidth) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return SetEstimatedBandwidthSafe(estimated_bandwidth);
}

int32_t ACMGenericCodec::GetRedPayload(uint8_t* red_payload, int16_t* payload_bytes) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return GetRedPayloadSafe(red_payload, payload_bytes);
}

int32_t ACMGenericCodec::ReplaceInternalDTX(bool replace_internal_dtx) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return ReplaceInternalDTXSafe(replace_internal_dtx);
}

int32_t ACMGenericCodec::IsInternalDTXReplaced(bool* internal_dtx_replaced) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  return IsInternalDTXReplacedSafe(internal_dtx_replaced);
}

void ACMGenericCodec::DestructEncoder() {
  WriteLockScoped lock(*codec_wrapper_lock_);
  DisableVAD();
  vad_mode_ = VADNormal;
  // Cleared directly instead of through DisableDTX, which returns early without touching the flag
  // when the codec has internal DTX.
  dtx_enabled_ = false;
  if (ptr_dtx_inst_) {
    OstraCng_FreeEnc(ptr_dtx_inst_);
    ptr_dtx_inst_ = nullptr;
  }
  num_lpc_params_ = 8;
  DestructEncoderSafe();
}

void ACMGenericCodec::DestructDecoder() {
  WriteLockScoped lock(*codec_wrapper_lock_);
  // Drops the payload type so that DecoderParams no longer matches the destroyed decoder.
  decoder_params_.codecInstant.pltype = -1;
  DestructDecoderSafe();
}

uint32_t ACMGenericCodec::EarliestTimestamp() const {
  ReadLockScoped lock(*codec_wrapper_lock_);
  // Gives 0 before the first encoder initialisation, when the buffer doesn't exist yet.
  return in_timestamp_ ? in_timestamp_[0] : 0;
}

uint32_t ACMGenericCodec::SamplesLeftToEncode() {
  ReadLockScoped lock(*codec_wrapper_lock_);
  return frame_len_smpl_ - in_audio_ix_write_ > 0 ? frame_len_smpl_ - in_audio_ix_write_ : 0;
}

// RegisterInJitEq passes this flag on when it adds the codec, so it has to be set before
// registration.
void ACMGenericCodec::SetIsMaster(bool is_master) {
  WriteLockScoped lock(*codec_wrapper_lock_);
  is_master_ = is_master;
}

// Default for codecs bound to one rate: the request is refused and the encoder is left as it is.
int16_t ACMGenericCodec::UpdateEncoderSampFreq(uint16_t /*encoder_samp_freq_hz*/) {
  Trace::Add(kTraceError, kTraceAudioCoding, unique_id_,
             "It is asked for a change in smapling frequency while the current  send-codec supports only one "
             "sampling rate.");
  return -1;
}

// Looks the rate up in the codec table by codec_id_. On failure the output is not written, which
// is why callers set their variable to 0 first.
int16_t ACMGenericCodec::EncoderSampFreq(uint16_t* samp_freq_hz) {
  int32_t f = ACMCodecDB::CodecFreq(codec_id_);
  if (f < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "EncoderSampFreq: codec frequency is negative");
    return -1;
  }
  *samp_freq_hz = static_cast<uint16_t>(f);
  return 0;
}

// This and the next three methods are iSAC hooks. The generic versions log and return -1, so
// calling them on another codec fails without changing its state.
int32_t ACMGenericCodec::ConfigISACBandwidthEstimator(uint8_t, uint16_t, bool) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, unique_id_,
             "The send-codec is not iSAC, failed to config iSAC bandwidth estimator.");
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxPayloadSize(uint16_t) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, unique_id_,
             "The send-codec is not iSAC, failed to set iSAC max payload-size.");
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxRate(uint32_t) {
  Trace::Add(kTraceWarning, kTraceAudioCoding, unique_id_, "The send-codec is not iSAC, failed to set iSAC max rate.");
  return -1;
}

int16_t ACMGenericCodec::REDPayloadISAC(int32_t, int16_t, uint8_t*, int16_t*) {
  Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "Error: REDPayloadISAC is an iSAC specific function");
  return -1;
}

}  // namespace ostra
