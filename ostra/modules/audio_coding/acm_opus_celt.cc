// Opus and CELT wrappers: true-stereo codecs whose stereo payload is decoded
// whole by both jitter buffers (master for the left channel, slave for the
// right), so splitting duplicates it.
#include <cstring>

#include "ostra/codecs/celt/celt_interface.h"
#include "ostra/codecs/opus/opus_interface.h"
#include "ostra/modules/audio_coding/acm_codecs.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// The jitter buffer gets its codecs as plain function pointers plus a void* state, so each of
// these adapters casts the state back to its real type. CodecDef must therefore pair them only
// with a decoder instance of the same codec, since the cast is unchecked.
int16_t DecodeOpus(void* s, const uint8_t* e, int16_t n, int16_t* d, int16_t* t) {
  return OstraOpus_Decode(static_cast<OpusDecInst*>(s), e, n, d, t);
}
// Works on the same kind of instance as DecodeOpus; which of the two a jitter buffer gets is
// decided by is_master_ in CodecDef.
int16_t DecodeOpusSlave(void* s, const uint8_t* e, int16_t n, int16_t* d, int16_t* t) {
  return OstraOpus_DecodeSlave(static_cast<OpusDecInst*>(s), e, n, d, t);
}
int16_t InitOpus(void* s) { return OstraOpus_DecoderInit(static_cast<OpusDecInst*>(s)); }
int16_t InitOpusSlave(void* s) { return OstraOpus_DecoderInitSlave(static_cast<OpusDecInst*>(s)); }
int DurationOpus(void* s, const uint8_t* p, int n) {
  return OstraOpus_DurationEst(static_cast<OpusDecInst*>(s), p, n);
}

int16_t DecodeCelt(void* s, const uint8_t* e, int16_t n, int16_t* d, int16_t* t) {
  return OstraCelt_Decode(static_cast<CELT_decinst_t*>(s), e, n, d, t);
}
int16_t DecodeCeltSlave(void* s, const uint8_t* e, int16_t n, int16_t* d, int16_t* t) {
  return OstraCelt_DecodeSlave(static_cast<CELT_decinst_t*>(s), e, n, d, t);
}
int16_t InitCelt(void* s) { return OstraCelt_DecoderInit(static_cast<CELT_decinst_t*>(s)); }
int16_t InitCeltSlave(void* s) { return OstraCelt_DecoderInitSlave(static_cast<CELT_decinst_t*>(s)); }

// Both halves equal: the payload followed by its copy.
void Duplicate(uint8_t* payload, int32_t* payload_length) {
  // An empty payload, or one whose doubled size would not fit the split buffer, is left as it is
  // with its length unchanged. Otherwise 100 bytes become 200, with bytes 100 to 199 repeating
  // bytes 0 to 99, so the caller's buffer needs room for twice the length.
  if (*payload_length <= 0 || 2 * *payload_length > kAcmStereoSplitBufferBytes) return;
  // The copy starts right where the payload ends, so the two ranges never overlap and memcpy is
  // allowed.
  std::memcpy(payload + *payload_length, payload, *payload_length);
  *payload_length *= 2;
}

}  // namespace

ACMOpus::ACMOpus(int16_t codec_id) {
  codec_id_ = codec_id;
  has_internal_dtx_ = false;
  // A constructor cannot return an error, so a wrong id is logged and marked by out-of-range
  // values in the sample rate and bitrate.
  if (codec_id != 16) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "Wrong codec id for Opus.");
    sample_freq_ = 0xFFFF;
    bitrate_ = -1;
  }
}

ACMOpus::~ACMOpus() {
  if (encoder_inst_ptr_) OstraOpus_EncoderFree(encoder_inst_ptr_);
  if (decoder_inst_ptr_) OstraOpus_DecoderFree(decoder_inst_ptr_);
}

// Encodes one frame from the current read position. The read index moves only after success, so a
// failed frame stays at the read position.
int16_t ACMOpus::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = OstraOpus_Encode(encoder_inst_ptr_, in_audio_.get() + in_audio_ix_read_,
                                         frame_len_smpl_, kMaxPayloadSizeByte, bitstream);
  // A negative result is an error code, not a size; the reported length becomes 0 so that the
  // caller does not take it for a byte count.
  if (*bitstream_len_byte < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalEncode: Encode error for Opus");
    *bitstream_len_byte = 0;
    return -1;
  }
  // The frame length counts samples per channel while the input is interleaved, so 640 samples in
  // stereo advance the index by 1280.
  in_audio_ix_read_ += frame_len_smpl_ * channels_;
  return *bitstream_len_byte;
}

int16_t ACMOpus::InternalInitEncoder(OstraACMCodecParams* codec_params) {
  // The channel count is fixed when the encoder is created, so each initialization starts from a
  // new instance. Clearing the pointer after the free keeps the destructor from freeing it twice.
  if (encoder_inst_ptr_) {
    OstraOpus_EncoderFree(encoder_inst_ptr_);
    encoder_inst_ptr_ = nullptr;
  }
  if (OstraOpus_EncoderCreate(&encoder_inst_ptr_, codec_params->codecInstant.channels) < 0) {
    encoder_inst_ptr_ = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "Encoder creation failed for Opus");
    return -1;
  }
  // InternalEncode steps through the input by this count, so it has to match the instance just
  // created.
  channels_ = codec_params->codecInstant.channels;
  // If the rate is refused the new encoder stays allocated; the next initialization or the
  // destructor frees it, and bitrate_ keeps its former value.
  if (OstraOpus_SetBitRate(encoder_inst_ptr_, codec_params->codecInstant.rate) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "Setting initial bitrate failed for Opus");
    return -1;
  }
  bitrate_ = codec_params->codecInstant.rate;
  return 0;
}

int16_t ACMOpus::InternalInitDecoder(OstraACMCodecParams* codec_params) {
  const int channels = codec_params->codecInstant.channels;
  // An existing decoder is reused while the channel count stays the same, and replaced when it
  // changes, because the count is a creation argument.
  if (decoder_inst_ptr_ != nullptr && decoder_channels_ != channels) {
    OstraOpus_DecoderFree(decoder_inst_ptr_);
    decoder_inst_ptr_ = nullptr;
  }
  if (decoder_inst_ptr_ == nullptr) {
    if (OstraOpus_DecoderCreate(&decoder_inst_ptr_, channels) < 0) {
      decoder_inst_ptr_ = nullptr;
      return -1;
    }
    decoder_channels_ = channels;
  }
  // One instance holds the state for both the master and the slave decode functions, so both parts
  // are reset here, whichever role this wrapper has.
  if (OstraOpus_DecoderInit(decoder_inst_ptr_) < 0) return -1;
  if (OstraOpus_DecoderInitSlave(decoder_inst_ptr_) < 0) return -1;
  return 0;
}

// Describes the decoder to a jitter buffer. The definition only borrows decoder_inst_ptr_, so once
// InternalInitDecoder replaces the instance or DestructDecoderSafe frees it, an earlier definition
// is stale and has to be built and registered again.
int32_t ACMOpus::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "CodeDef: Decoder uninitialized for Opus");
    return -1;
  }
  codec_def.codec = kDecoderOpus;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  // Decode and init functions must come from the same side: the master pair serves the left
  // channel and the slave pair the right.
  codec_def.funcDecode = is_master_ ? DecodeOpus : DecodeOpusSlave;
  codec_def.funcDecodeInit = is_master_ ? InitOpus : InitOpusSlave;
  codec_def.funcDurationEst = DurationOpus;
  codec_def.codec_state = decoder_inst_ptr_;
  codec_def.codec_fs = 32000;  // decoded audio is 32 kHz
  return 0;
}

void ACMOpus::DestructEncoderSafe() {
  if (encoder_inst_ptr_) OstraOpus_EncoderFree(encoder_inst_ptr_);
  encoder_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

// Any jitter buffer still holding this state pointer must have dropped the codec first. The flags
// are cleared with the pointer, so CodecDef refuses until the decoder is initialized again.
void ACMOpus::DestructDecoderSafe() {
  if (decoder_inst_ptr_) OstraOpus_DecoderFree(decoder_inst_ptr_);
  decoder_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

// Frees an encoder passed in by the caller and leaves the member pointer alone, so it must not be
// given the instance this object still owns.
void ACMOpus::InternalDestructEncoderInst(void* ptr_inst) {
  if (ptr_inst) OstraOpus_EncoderFree(static_cast<OpusEncInst*>(ptr_inst));
}

// Accepts 6000 to 510000 bit/s, both ends included. With no encoder yet, the rate is only recorded
// and the call still succeeds.
int16_t ACMOpus::SetBitRateSafe(int32_t rate) {
  if (rate < 6000 || rate > 510000) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetBitRateSafe: Invalid rate Opus");
    return -1;
  }
  bitrate_ = rate;
  if (encoder_inst_ptr_ && OstraOpus_SetBitRate(encoder_inst_ptr_, bitrate_) < 0) return -1;
  encoder_params_.codecInstant.rate = bitrate_;
  return 0;
}

void ACMOpus::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) { Duplicate(payload, payload_length); }

ACMCELT::ACMCELT(int16_t codec_id) { codec_id_ = codec_id; }

ACMCELT::~ACMCELT() {
  if (enc_inst_ptr_) OstraCelt_FreeEnc(enc_inst_ptr_);
  if (dec_inst_ptr_) OstraCelt_FreeDec(dec_inst_ptr_);
}

int16_t ACMCELT::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = OstraCelt_Encode(enc_inst_ptr_, in_audio_.get() + in_audio_ix_read_, bitstream);
  // Unlike the Opus wrapper, the index moves before the error check, so a frame that fails to
  // encode is consumed and the next call goes on to the following one.
  in_audio_ix_read_ += frame_len_smpl_ * enc_channels_;
  if (*bitstream_len_byte < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalEncode: Encode error for Celt");
    *bitstream_len_byte = 0;
    return -1;
  }
  return *bitstream_len_byte;
}

int16_t ACMCELT::InternalInitEncoder(OstraACMCodecParams* codec_params) {
  // Runs first because it checks the range and sets bitrate_, which the EncoderInit call at the
  // end reads. A rate outside the range stops here, before the existing encoder is touched.
  if (SetBitRateSafe(codec_params->codecInstant.rate) < 0) return -1;
  const uint16_t channels = static_cast<uint16_t>(codec_params->codecInstant.channels);
  // The instance is kept when only the rate changes; a new channel count needs a new one. For
  // example, going from 1 to 2 channels frees the mono encoder and creates a stereo one.
  if (channels != enc_channels_ || enc_inst_ptr_ == nullptr) {
    if (enc_inst_ptr_) OstraCelt_FreeEnc(enc_inst_ptr_);
    enc_inst_ptr_ = nullptr;
    if (OstraCelt_CreateEnc(&enc_inst_ptr_, channels) < 0) {
      enc_inst_ptr_ = nullptr;
      return -1;
    }
    // Stored only after creation succeeds, so it describes a live instance; after a failure the
    // null pointer forces a new attempt.
    enc_channels_ = channels;
  }
  return OstraCelt_EncoderInit(enc_inst_ptr_, enc_channels_, bitrate_) < 0 ? -1 : 0;
}

int16_t ACMCELT::InternalInitDecoder(OstraACMCodecParams* codec_params) {
  const uint16_t channels = static_cast<uint16_t>(codec_params->codecInstant.channels);
  if (channels != dec_channels_ || dec_inst_ptr_ == nullptr) {
    if (dec_inst_ptr_) OstraCelt_FreeDec(dec_inst_ptr_);
    dec_inst_ptr_ = nullptr;
    if (OstraCelt_CreateDec(&dec_inst_ptr_, channels) < 0) {
      dec_inst_ptr_ = nullptr;
      return -1;
    }
    dec_channels_ = channels;
  }
  // As with Opus, the master and slave parts share one instance and are both reset.
  if (OstraCelt_DecoderInit(dec_inst_ptr_) < 0 || OstraCelt_DecoderInitSlave(dec_inst_ptr_) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalInitDecoder: init decoder failed for Celt.");
    return -1;
  }
  return 0;
}

int32_t ACMCELT::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "CodecDef: Decoder uninitialized for Celt");
    return -1;
  }
  // Mono and stereo have separate decoder ids, unlike Opus, which uses one id for both. The
  // duration estimator is not set here, so that field keeps what the caller put in it.
  codec_def.codec = codec_inst.channels == 2 ? kDecoderCELT_32_2ch : kDecoderCELT_32;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = is_master_ ? DecodeCelt : DecodeCeltSlave;
  codec_def.funcDecodeInit = is_master_ ? InitCelt : InitCeltSlave;
  codec_def.codec_state = dec_inst_ptr_;
  codec_def.codec_fs = 32000;
  return 0;
}

// Does nothing when an encoder exists. The channel count is the one last stored, and
// InternalInitEncoder replaces the instance if the codec parameters ask for another.
int16_t ACMCELT::InternalCreateEncoder() {
  if (enc_inst_ptr_ == nullptr && OstraCelt_CreateEnc(&enc_inst_ptr_, enc_channels_) < 0) {
    enc_inst_ptr_ = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalCreateEncoder: create encoder failed for Celt");
    return -1;
  }
  return 0;
}

int16_t ACMCELT::InternalCreateDecoder() {
  if (dec_inst_ptr_ == nullptr && OstraCelt_CreateDec(&dec_inst_ptr_, dec_channels_) < 0) {
    dec_inst_ptr_ = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalCreateDecoder: create decoder failed for Celt");
    return -1;
  }
  return 0;
}

void ACMCELT::DestructEncoderSafe() {
  if (enc_inst_ptr_) OstraCelt_FreeEnc(enc_inst_ptr_);
  enc_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMCELT::DestructDecoderSafe() {
  if (dec_inst_ptr_) OstraCelt_FreeDec(dec_inst_ptr_);
  dec_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

void ACMCELT::InternalDestructEncoderInst(void* ptr_inst) {
  if (ptr_inst) OstraCelt_FreeEnc(static_cast<CELT_encinst_t*>(ptr_inst));
}

// Accepts 48000 to 128000 bit/s inclusive; 32000, for instance, is refused and leaves bitrate_
// untouched.
int16_t ACMCELT::SetBitRateSafe(int32_t rate) {
  if (rate < 48000 || rate > 128000) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetBitRateSafe: Invalid rate Celt, %d", rate);
    return -1;
  }
  bitrate_ = rate;
  // CELT takes its rate as an argument of encoder initialization, so a running encoder is
  // initialized again. Before the first initialization the rate is just stored, and
  // InternalInitEncoder applies it.
  if (enc_inst_ptr_ && encoder_initialized_ && OstraCelt_EncoderInit(enc_inst_ptr_, enc_channels_, rate) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "SetBitRateSafe: Failed to initiate Celt with rate %d",
               rate);
    return -1;
  }
  encoder_params_.codecInstant.rate = rate;
  return 0;
}

void ACMCELT::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) { Duplicate(payload, payload_length); }

ACMCNG::ACMCNG(int16_t codec_id) {
  codec_id_ = codec_id;
  // The codec id alone sets the comfort noise rate: 17, 18 and 19 give 8, 16 and 32 kHz, and any
  // other id gives 48 kHz.
  switch (codec_id) {
    case 17: samp_freq_hz_ = 8000; break;
    case 18: samp_freq_hz_ = 16000; break;
    case 19: samp_freq_hz_ = 32000; break;
    default: samp_freq_hz_ = 48000; break;
  }
}

ACMCNG::~ACMCNG() {
  if (encoder_inst_ptr_) OstraCng_FreeEnc(encoder_inst_ptr_);
  if (decoder_inst_ptr_) OstraCng_FreeDec(decoder_inst_ptr_);
}

// InternalCreateDecoder has to succeed first, since this initializes the existing instance and
// creates none.
int16_t ACMCNG::InternalInitDecoder(OstraACMCodecParams*) { return OstraCng_InitDec(decoder_inst_ptr_); }

int32_t ACMCNG::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) return -1;
  if (samp_freq_hz_ != 8000 && samp_freq_hz_ != 16000 && samp_freq_hz_ != 32000 && samp_freq_hz_ != 48000) {
    return -1;
  }
  // Sets no decode or init function, only the type, the state and the rate. The rate is what tells
  // the definitions of the different comfort noise wrappers apart.
  codec_def.codec = kDecoderCNG;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.codec_state = decoder_inst_ptr_;
  codec_def.codec_fs = samp_freq_hz_;
  return 0;
}

int16_t ACMCNG::InternalCreateEncoder() {
  if (encoder_inst_ptr_ == nullptr && OstraCng_CreateEnc(&encoder_inst_ptr_) < 0) {
    encoder_inst_ptr_ = nullptr;
    return -1;
  }
  return 0;
}

// A repeated call keeps the existing decoder, and a failed creation leaves the pointer null so
// that the next call tries again.
int16_t ACMCNG::InternalCreateDecoder() {
  if (decoder_inst_ptr_ == nullptr && OstraCng_CreateDec(&decoder_inst_ptr_) < 0) {
    decoder_inst_ptr_ = nullptr;
    return -1;
  }
  return 0;
}

void ACMCNG::DestructEncoderSafe() {
  if (encoder_inst_ptr_) OstraCng_FreeEnc(encoder_inst_ptr_);
  encoder_inst_ptr_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMCNG::DestructDecoderSafe() {
  if (decoder_inst_ptr_) OstraCng_FreeDec(decoder_inst_ptr_);
  decoder_inst_ptr_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

void ACMCNG::InternalDestructEncoderInst(void* ptr_inst) {
  if (ptr_inst) OstraCng_FreeEnc(static_cast<CngEncInst*>(ptr_inst));
}

}  // namespace ostra
