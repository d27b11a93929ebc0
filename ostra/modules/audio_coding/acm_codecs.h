// The codec wrappers of the audio coding module, one class per codec family
// (PCM16B, G.711, G.722, Opus, CELT, comfort noise, telephone events, RED):
// each supplies the codec calls, the jitter buffer's codec definition and its
// stereo framing to the generic codec. Owned and driven by the module under
// its lock; the generic codec's locks order encoder and decoder calls.
#pragma once

#include "ostra/modules/audio_coding/acm_generic_codec.h"

// Declared at global scope, outside the ostra namespace, so that the wrappers can hold pointers to
// these states without including the codec headers here.
struct G722EncInst;
struct G722DecInst;
struct OpusEncInst;
struct OpusDecInst;
struct CELT_encinst_t_;
struct CELT_decinst_t_;

namespace ostra {

// Shared by the wrappers whose codec has no state to create or free.
class ACMStatelessCodec : public ACMGenericCodec {
 protected:
  // Does no decoding. CodecDef is where a wrapper describes its decoder to the jitter buffer.
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  // There is no instance to free, but the flags still have to drop, because InitEncoderSafe reads
  // them to decide whether to create and initialise again.
  void DestructEncoderSafe() override {
    encoder_exist_ = false;
    encoder_initialized_ = false;
  }
  void DestructDecoderSafe() override {
    decoder_exist_ = false;
    decoder_initialized_ = false;
  }
  // Zero counts as success, so the generic code goes on to set its exist and initialized flags as
  // it does for codecs with real state.
  int16_t InternalInitEncoder(OstraACMCodecParams*) override { return 0; }
  int16_t InternalInitDecoder(OstraACMCodecParams*) override { return 0; }
  int16_t InternalCreateEncoder() override { return 0; }
  int16_t InternalCreateDecoder() override { return 0; }
  void InternalDestructEncoderInst(void*) override {}
};

// Serves the six L16 rows. CreateCodecInstance passes ids 1 to 3 for mono and 4 to 6 for stereo,
// each group ordered by sampling rate.
class ACMPCM16B : public ACMStatelessCodec {
 public:
  explicit ACMPCM16B(int16_t codec_id);
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;

 private:
  // Has no initial value here, so a constructor must set it before it is read.
  int32_t sampling_freq_hz_;
};

// Mono is codec id 7 and stereo id 9; the two are not neighbours, as the A-law mono row lies
// between them.
class ACMPCMU : public ACMStatelessCodec {
 public:
  explicit ACMPCMU(int16_t codec_id);
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

// Mono is codec id 8 and stereo id 10. Its encoder and decoder setup comes from ACMStatelessCodec,
// as for PCMU.
class ACMPCMA : public ACMStatelessCodec {
 public:
  explicit ACMPCMA(int16_t codec_id);
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

// Derives from the generic codec directly because G.722 keeps state between frames. Stereo is made
// from two mono encoders, whereas one decoder state is registered.
class ACMG722 : public ACMGenericCodec {
 public:
  explicit ACMG722(int16_t codec_id);
  ~ACMG722() override;
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  // Overridden to convert the time stamp to the RTP clock before the block is stored.
  int16_t Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                          uint8_t audio_channel) override;
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;

 private:
  // Codes mono audio, or the left channel of stereo. InternalCreateEncoder makes it.
  G722EncInst* encoder_left_ = nullptr;
  // Stays null until InternalInitEncoder first sees a two-channel codec, and is then kept for
  // later initialisations.
  G722EncInst* encoder_right_ = nullptr;
  // CodecDef hands this pointer out as the codec state, while the wrapper keeps ownership and
  // frees it.
  G722DecInst* decoder_ = nullptr;
};

// Serves codec id 16 for mono and stereo: CodecId lets a one-channel description match the
// two-channel row.
class ACMOpus : public ACMGenericCodec {
 public:
  explicit ACMOpus(int16_t codec_id);
  ~ACMOpus() override;
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;
  bool IsTrueStereoCodec() override { return true; }

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  // Reports success without making an instance. CreateEncoder then sets encoder_exist_, so that
  // flag doesn't prove encoder_inst_ptr_ is set. The same holds for the decoder.
  int16_t InternalCreateEncoder() override { return 0; }
  int16_t InternalCreateDecoder() override { return 0; }
  void InternalDestructEncoderInst(void* ptr_inst) override;
  // The generic version accepts the table rate alone, 64000 here, while CodecNumber allows Opus
  // 6000 to 510000. This override is what makes other rates possible.
  int16_t SetBitRateSafe(int32_t rate) override;

 private:
  OpusEncInst* encoder_inst_ptr_ = nullptr;
  OpusDecInst* decoder_inst_ptr_ = nullptr;
  int decoder_channels_ = 0;
  // Sixteen unsigned bits are enough for the 48000 of the table's Opus row.
  uint16_t sample_freq_ = 32000;
  int32_t bitrate_ = 20000;
  int channels_ = 1;
};

// Serves codec ids 12 (mono) and 13 (stereo), both at 32 kHz with packets of 640 samples.
class ACMCELT : public ACMGenericCodec {
 public:
  explicit ACMCELT(int16_t codec_id);
  ~ACMCELT() override;
  void SplitStereoPacket(uint8_t* payload, int32_t* payload_length) override;
  bool IsTrueStereoCodec() override { return true; }

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;
  // Replaces the fixed-rate check of the generic codec, since CodecNumber takes CELT rates from
  // 48000 to 128000.
  int16_t SetBitRateSafe(int32_t rate) override;

 private:
  CELT_encinst_t_* enc_inst_ptr_ = nullptr;
  CELT_decinst_t_* dec_inst_ptr_ = nullptr;
  uint16_t sampling_freq_ = 32000;
  int32_t bitrate_ = 64000;
  uint16_t enc_channels_ = 1;
  uint16_t dec_channels_ = 1;
};

// Comfort noise for reception, with ids 17 to 20 for 8, 16, 32 and 48 kHz. Noise that is sent
// comes from the generic codec's own DTX instance instead.
class ACMCNG : public ACMGenericCodec {
 public:
  explicit ACMCNG(int16_t codec_id);
  ~ACMCNG() override;

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t InternalEncode(uint8_t*, int16_t*) override { return -1; }
  // The -1 makes InitEncoderSafe fail and leave encoder_initialized_ false, so this wrapper can't
  // become an active send codec.
  int16_t InternalInitEncoder(OstraACMCodecParams*) override { return -1; }
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;
  // Refuses DTX, so SetVADSafe fails when DTX is asked for. SetVADSafe ignores the result of
  // DisableDTX, which makes the -1 below harmless there.
  int16_t EnableDTX() override { return -1; }
  int16_t DisableDTX() override { return -1; }

 private:
  CngEncInst* encoder_inst_ptr_ = nullptr;
  CngDecInst* decoder_inst_ptr_ = nullptr;
  uint16_t samp_freq_hz_;
};

// Codec id 21. It exists so that telephone events can be registered for playout, and so has a
// codec definition but no coding of its own.
class ACMDTMFPlayout : public ACMStatelessCodec {
 public:
  explicit ACMDTMFPlayout(int16_t codec_id);

 protected:
  int16_t InternalEncode(uint8_t*, int16_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

// Codec id 22. Like the telephone-event wrapper it adds a codec definition and inherits the empty
// state handling.
class ACMRED : public ACMStatelessCodec {
 public:
  explicit ACMRED(int16_t codec_id);

 protected:
  int16_t InternalEncode(uint8_t*, int16_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
};

}  // namespace ostra
