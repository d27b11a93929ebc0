// What all codec wrappers share, so that each wrapper only adds its codec's
// calls: collecting 10 ms blocks with their time stamps until a frame is
// full, encoding them, silence detection with comfort-noise frames, setting
// codecs up and down, and handing the decoder to the jitter buffer. The encoder side runs on the capture
// path, the decoder side under the module lock from the receive and playout
// paths; the wrapper's own read-write lock orders them, always taken before
// the jitter buffer's decode lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/codecs/cng/cng.h"
#include "ostra/common_audio/vad/vad.h"
#include "ostra/modules/audio_coding/acm_common.h"
#include "ostra/modules/audio_coding/jiteq/jiteq.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {

class ACMJitEQ;

// Wrappers fill in the pure virtual hooks. The iSAC and iLBC versions of the hooks ending in Safe
// do not take codec_wrapper_lock_, so an override must not be called as if it locked for itself.
// REDPayloadISAC is public as well as virtual, and the iSAC version takes the read lock on its
// own.
class ACMGenericCodec {
 public:
  ACMGenericCodec();
  // Virtual because CreateInstance hands wrappers out as base pointers. By the time this
  // destructor runs the derived part is gone, so each wrapper has to free its codec instances in
  // its own destructor.
  virtual ~ACMGenericCodec();
  // A copy would share the raw codec, VAD and comfort-noise instance pointers, and both objects
  // could then free the same instance.
  ACMGenericCodec(const ACMGenericCodec&) = delete;
  ACMGenericCodec& operator=(const ACMGenericCodec&) = delete;

  // A wrapper that does not override this yields nullptr, so the result needs a check before use.
  virtual ACMGenericCodec* CreateInstance() { return nullptr; }

  int16_t Add10MsData(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                      uint8_t audio_channel);
  bool HasFrameToEncode() const;
  int16_t Encode(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                 OstraACMEncodingType* encoding_type);
  bool EncoderInitialized();
  bool DecoderInitialized();
  int16_t EncoderParams(OstraACMCodecParams* enc_params);
  bool DecoderParams(OstraACMCodecParams* dec_params, uint8_t payload_type);
  int16_t InitEncoder(OstraACMCodecParams* codec_params, bool force_initialization);
  int16_t InitDecoder(OstraACMCodecParams* codec_params, bool force_initialization);
  int16_t ResetEncoder();
  int16_t ResetDecoder(int16_t payload_type);
  int16_t RegisterInJitEq(ACMJitEQ* jitter_buffer, const CodecInst& codec_inst);
  int16_t SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode);
  int16_t SetBitRate(int32_t bitrate_bps);
  int32_t GetEstimatedBandwidth();
  int32_t SetEstimatedBandwidth(int32_t estimated_bandwidth);
  int32_t GetRedPayload(uint8_t* red_payload, int16_t* payload_bytes);
  int32_t ReplaceInternalDTX(bool replace_internal_dtx);
  int32_t IsInternalDTXReplaced(bool* internal_dtx_replaced);
  void DestructEncoder();
  void DestructDecoder();
  uint32_t EarliestTimestamp() const;
  uint32_t SamplesLeftToEncode();
  void SetIsMaster(bool is_master);
  // The inline setters and getters from here to IsMaster touch their fields without taking
  // codec_wrapper_lock_, so they give no ordering against a running encode or setup.
  void SetUniqueID(uint32_t id) { unique_id_ = id; }
  void SetJitEqDecodeLock(RWLockWrapper* lock) { jiteq_decode_lock_ = lock; }
  bool HasInternalDTX() const { return has_internal_dtx_; }
  int16_t CodecIdentifier() const { return codec_id_; }
  uint32_t NoMissedSamples() const { return no_missed_samples_; }
  bool IsMaster() const { return is_master_; }

  // Overridable behaviour (defaults as for a codec with one clock rate).
  virtual void SplitStereoPacket(uint8_t* /*payload*/, int32_t* /*payload_length*/) {}
  // The default accepts any codec id and changes nothing. Returning 0 lets callers treat codecs
  // with one clock rate like the others.
  virtual int16_t UpdateDecoderSampFreq(int16_t /*codec_id*/) { return 0; }
  virtual int16_t UpdateEncoderSampFreq(uint16_t encoder_samp_freq_hz);
  virtual int16_t EncoderSampFreq(uint16_t* samp_freq_hz);
  virtual int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                               bool enforce_frame_size);
  virtual int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes);
  virtual int32_t SetISACMaxRate(uint32_t max_rate_bps);
  virtual int16_t REDPayloadISAC(int32_t isac_rate, int16_t isac_bw_estimate, uint8_t* payload,
                                 int16_t* payload_len_bytes);
  virtual bool IsTrueStereoCodec() { return false; }

 protected:
  virtual int16_t DecodeSafe(uint8_t* bitstream, int16_t bitstream_len_byte, int16_t* audio,
                             int16_t* audio_samples, int8_t* speech_type) = 0;
  virtual int16_t Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                  uint8_t audio_channel);
  // Fills in the decode functions and the state pointer that the jitter buffer will use. The iSAC
  // and iLBC versions return -1 until the decoder is initialized, so initialization has to come
  // before registration.
  virtual int32_t CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) = 0;
  virtual bool DecoderParamsSafe(OstraACMCodecParams* dec_params, uint8_t payload_type);
  virtual void DestructEncoderSafe() = 0;
  virtual void DestructDecoderSafe() = 0;
  virtual int16_t SetBitRateSafe(int32_t bitrate_bps);
  // The -1 defaults from here to ReplaceInternalDTXSafe mean that the codec has no such feature; a
  // wrapper overrides just the ones it supports.
  virtual int32_t GetEstimatedBandwidthSafe() { return -1; }
  virtual int32_t SetEstimatedBandwidthSafe(int32_t /*estimated_bandwidth*/) { return -1; }
  virtual int32_t GetRedPayloadSafe(uint8_t* /*red_payload*/, int16_t* /*payload_bytes*/) { return -1; }
  virtual int32_t ReplaceInternalDTXSafe(bool /*replace_internal_dtx*/) { return -1; }
  virtual int32_t IsInternalDTXReplacedSafe(bool* internal_dtx_replaced) {
    *internal_dtx_replaced = false;
    // Asking succeeds even where replacing fails: a codec without internal DTX truthfully reports
    // false. The pointer is written unconditionally and must not be null.
    return 0;
  }
  virtual int16_t EnableDTX();
  virtual int16_t DisableDTX();
  // An override reads from in_audio_ at in_audio_ix_read_ and must advance that index itself by
  // what it consumed. It returns the byte count, or -1 with the length set to 0.
  virtual int16_t InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) = 0;
  virtual int16_t InternalInitEncoder(OstraACMCodecParams* codec_params) = 0;
  virtual int16_t InternalInitDecoder(OstraACMCodecParams* codec_params) = 0;
  virtual int16_t InternalCreateEncoder() = 0;
  virtual int16_t InternalCreateDecoder() = 0;
  // Takes void* because only the derived wrapper knows the real encoder type and can cast it back
  // before freeing.
  virtual void InternalDestructEncoderInst(void* ptr_inst) = 0;
  virtual int16_t InternalResetEncoder();
  virtual bool CanChangeEncodingParam(CodecInst& /*codec_inst*/) { return true; }
  // The default leaves the argument untouched, so the caller must put a valid rate in it
  // beforehand.
  virtual void CurrentRate(int32_t& /*rate_bps*/) {}
  // Virtual so that a wrapper can keep more than one set of decoder parameters, as iSAC does for
  // its higher clock rates.
  virtual void SaveDecoderParamSafe(const OstraACMCodecParams* codec_params);

  int16_t EnableVAD(ACMVADMode mode);
  int16_t DisableVAD();
  int16_t SetVADSafe(bool enable_dtx, bool enable_vad, ACMVADMode mode);
  int16_t ProcessFrameVADDTX(uint8_t* bitstream, int16_t* bitstream_len_byte, int16_t* samples_processed);
  int16_t CreateEncoder();
  int16_t CreateDecoder();
  int16_t InitEncoderSafe(OstraACMCodecParams* codec_params, bool force_initialization);
  int16_t InitDecoderSafe(OstraACMCodecParams* codec_params, bool force_initialization);
  int16_t ResetEncoderSafe();
  int16_t EncodeSafe(uint8_t* bitstream, int16_t* bitstream_len_byte, uint32_t* timestamp,
                     OstraACMEncodingType* encoding_type);
  void ShiftOutConsumed(int16_t consumed);

  // Audio and time stamps held for the encoder (allocated at the first
  // encoder initialization, so no block allocates).
  std::unique_ptr<int16_t[]> in_audio_;
  // Both audio indexes count samples, not blocks or bytes. The encoder's unread audio lies between
  // the read and the write index.
  int16_t in_audio_ix_write_ = 0;
  int16_t in_audio_ix_read_ = 0;
  std::unique_ptr<uint32_t[]> in_timestamp_;
  int16_t in_timestamp_ix_write_ = 0;

  // Samples in one frame, -1 until an encoder is set up. It is not constant: iSAC reads it back
  // from the codec after each packet.
  int16_t frame_len_smpl_ = -1;
  uint16_t num_channels_ = 1;
  int16_t codec_id_ = -1;
  uint32_t no_missed_samples_ = 0;

  // Existing and initialized are tracked apart, since an instance can be there and still need
  // setting up. Destructing iSAC's encoder or decoder, for instance, clears the initialized flag
  // but keeps the shared instance.
  bool encoder_exist_ = false;
  bool decoder_exist_ = false;
  bool encoder_initialized_ = false;
  bool decoder_initialized_ = false;
  bool registered_in_jiteq_ = false;
  bool has_internal_dtx_ = false;

  VadInst* ptr_vad_inst_ = nullptr;
  bool vad_enabled_ = false;
  ACMVADMode vad_mode_ = VADNormal;
  int16_t vad_label_[6] = {0};

  bool dtx_enabled_ = false;
  CngEncInst* ptr_dtx_inst_ = nullptr;
  uint8_t num_lpc_params_ = 8;

  bool sent_cn_previous_ = false;
  bool is_master_ = true;
  int16_t prev_frame_cng_ = 0;

  // Kept in step with the codec while it runs: iSAC writes back the packet size after encoding,
  // and both wrappers store a newly accepted bit rate here.
  OstraACMCodecParams encoder_params_;
  OstraACMCodecParams decoder_params_;

  RWLockWrapper* jiteq_decode_lock_ = nullptr;  // the module's; outlives the codec
  std::unique_ptr<RWLockWrapper> codec_wrapper_lock_;

  uint32_t last_encoded_timestamp_ = 0;
  uint32_t last_timestamp_ = 0xD87F3F9F;
  bool is_audio_buff_fresh_ = true;
  uint32_t unique_id_ = 0;
};

}  // namespace ostra
