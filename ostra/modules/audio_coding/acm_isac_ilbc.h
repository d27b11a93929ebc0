// The iSAC and iLBC wrappers of the audio coding module. Owned and driven by
// the module under its lock, like the other wrappers (acm_codecs.h); the
// generic codec's locks order encoder and decoder calls. The iSAC wrapper's
// one instance serves both directions, so its bandwidth estimator links the
// receive path to the send rate.
#pragma once

#include <mutex>

#include "ostra/modules/audio_coding/acm_generic_codec.h"

struct IsacfixInstance;
struct OstraIlbcfix_EncoderState;
struct OstraIlbcfix_DecoderState;

namespace ostra {

class ACMISAC : public ACMGenericCodec {
 public:
  explicit ACMISAC(int16_t codec_id);
  ~ACMISAC() override;
  int16_t UpdateDecoderSampFreq(int16_t) override { return 0; }
  int16_t UpdateEncoderSampFreq(uint16_t) override { return 0; }
  int16_t EncoderSampFreq(uint16_t* samp_freq_hz) override;
  int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                       bool enforce_frame_size) override;
  int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) override;
  int32_t SetISACMaxRate(uint32_t max_rate_bps) override;
  int16_t REDPayloadISAC(int32_t isac_rate, int16_t isac_bw_estimate, uint8_t* payload,
                         int16_t* payload_len_bytes) override;

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  bool DecoderParamsSafe(OstraACMCodecParams* dec_params, uint8_t payload_type) override;
  void SaveDecoderParamSafe(const OstraACMCodecParams* codec_params) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t SetBitRateSafe(int32_t bitrate_bps) override;
  int32_t GetEstimatedBandwidthSafe() override;
  int32_t SetEstimatedBandwidthSafe(int32_t estimated_bandwidth) override;
  int32_t GetRedPayloadSafe(uint8_t*, int16_t*) override { return -1; }
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void*) override {}
  void CurrentRate(int32_t& rate_bps) override;

 private:
  // The jitter buffer's entry points: each takes the instance's lock.
  static int16_t DecodeLocked(void* self, const uint8_t* encoded, int16_t len, int16_t* decoded, int16_t* speech_type);
  static int16_t DecoderInitLocked(void* self);
  static int16_t UpdateBwEstimateLocked(void* self, const uint8_t* encoded, int32_t len, uint16_t seq,
                                        uint32_t send_ts, uint32_t arr_ts);
  static int16_t GetErrorCodeLocked(void* self);

  // One instance serves both directions and they share its bandwidth
  // estimator: the send path (capture thread) and the jitter buffer
  // (receive path) each hold this lock while they use it. Recursive, since
  // setting up the decoder sets up the encoder first.
  std::recursive_mutex instance_mutex_;
  IsacfixInstance* instance_ = nullptr;
  bool is_enc_initialized_ = false;
  int16_t coding_mode_ = 1;  // 1 channel-independent, 0 adaptive
  bool enforce_frame_size_ = false;
  int32_t isac_current_bn_ = 32000;
  uint16_t samples_in_10ms_audio_ = 160;
  OstraACMCodecParams decoder_params_32khz_;
};

class ACMILBC : public ACMGenericCodec {
 public:
  explicit ACMILBC(int16_t codec_id);
  ~ACMILBC() override;

 protected:
  int16_t DecodeSafe(uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) override { return 0; }
  int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int16_t SetBitRateSafe(int32_t bitrate_bps) override;
  int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) override;
  int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalDestructEncoderInst(void* ptr_inst) override;

 private:
  OstraIlbcfix_EncoderState* encoder_ = nullptr;
  OstraIlbcfix_DecoderState* decoder_ = nullptr;
};

}  // namespace ostra
