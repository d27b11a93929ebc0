// The iSAC and iLBC wrappers (see acm_isac_ilbc.h).
#include "ostra/modules/audio_coding/acm_isac_ilbc.h"

#include "ostra/codecs/ilbc/ilbc_interface.h"
#include "ostra/codecs/isac/isac_interface.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// Bandwidth index to bit/s, as the module reports the far end's estimate.
constexpr int32_t kIsacRates[24] = {10000, 11100, 12300, 13700, 15200, 16900, 18800, 20900,
                                    23300, 25900, 28700, 31900, 10100, 11200, 12400, 13800,
                                    15300, 17000, 18900, 21000, 23400, 26000, 28800, 32000};

// The jitter buffer calls through pointers that take a void* state. These adapters restore the
// iLBC decoder type, so the state registered with them must be an iLBC decoder and nothing else.
int16_t DecodeIlbc(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded, int16_t* speech_type) {
  return OstraIlbcfix_Decode(static_cast<OstraIlbcfix_DecoderState*>(state), encoded, len, decoded, speech_type);
}
int16_t PlcIlbc(void* state, int16_t* decoded, int16_t frames) {
  return OstraIlbcfix_JitEqPlc(static_cast<OstraIlbcfix_DecoderState*>(state), decoded, frames);
}
// The callback receives only the state and no packet size, so it cannot choose a mode as
// InternalInitDecoder does and starts in 30 ms mode.
int16_t InitIlbc(void* state) { return OstraIlbcfix_DecoderInit30Ms(static_cast<OstraIlbcfix_DecoderState*>(state)); }

// Clock rates of 32000 and 48000 are treated alike: both force 30 ms frames and share the second
// set of decoder parameters.
bool IsSuperWideband(const CodecInst& codec) { return codec.plfreq == 32000 || codec.plfreq == 48000; }

}  // namespace

// --- iSAC ----------------------------------------------------------------

ACMISAC::ACMISAC(int16_t codec_id) {
  codec_id_ = codec_id;
  // Payload types are looked up as uint8_t, which can never equal -1, so this set matches nothing
  // until SaveDecoderParamSafe fills it.
  decoder_params_32khz_.codecInstant.pltype = -1;
}

ACMISAC::~ACMISAC() {
  if (instance_) OstraIsacfix_Free(instance_);
}

// Reuses the instance if the decoder side has already created it. A second one would split the
// state that both directions share.
int16_t ACMISAC::InternalCreateEncoder() {
  if (instance_ == nullptr && OstraIsacfix_Create(&instance_) < 0) instance_ = nullptr;
  // Cleared even when the instance is reused, so the encoder part must be initialized again before
  // it counts as ready.
  is_enc_initialized_ = false;
  encoder_exist_ = instance_ != nullptr;
  return instance_ ? 0 : -1;
}

// Mirrors InternalCreateEncoder: whichever of the two runs first creates the instance and the
// other finds it there.
int16_t ACMISAC::InternalCreateDecoder() {
  if (instance_ == nullptr && OstraIsacfix_Create(&instance_) < 0) instance_ = nullptr;
  decoder_initialized_ = false;
  decoder_exist_ = instance_ != nullptr;
  return instance_ ? 0 : -1;
}

// The instance lives until the wrapper goes: it serves both directions.
void ACMISAC::DestructEncoderSafe() {
  // Two flags fall together: the base class's, and the one InternalInitDecoder consults to decide
  // whether it must set the encoder part up again.
  encoder_initialized_ = false;
  is_enc_initialized_ = false;
}

void ACMISAC::DestructDecoderSafe() { decoder_initialized_ = false; }

int16_t ACMISAC::InternalInitEncoder(OstraACMCodecParams* codec_params) {
  // The mutex has to be recursive, because InternalInitDecoder calls this method while already
  // holding it.
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  const int32_t rate = codec_params->codecInstant.rate;
  // A rate of -1 selects mode 0, where the codec picks the rate from its bandwidth estimate. An
  // explicit rate selects mode 1, and anything outside the range is refused before the codec is
  // touched.
  if (rate == -1) {
    coding_mode_ = 0;
  } else if (rate >= 10000 && rate <= 56000) {
    coding_mode_ = 1;
    isac_current_bn_ = rate;
  } else {
    return -1;
  }
  if (OstraIsacfix_EncoderInit(instance_, coding_mode_) < 0) return -1;
  if (coding_mode_ == 1) {
    // The codec wants the frame in milliseconds: 480 samples at 16000 Hz give 480 / 16 = 30. A
    // clock rate below 1000 would make khz zero, hence the guard on the division.
    const int khz = codec_params->codecInstant.plfreq / 1000;
    const int16_t frame_ms = static_cast<int16_t>(khz > 0 ? codec_params->codecInstant.pacsize / khz : 0);
    if (OstraIsacfix_Control(instance_, static_cast<int16_t>(isac_current_bn_), frame_ms) < 0) return -1;
  } else {
    // No rate was given in this mode, so the codec's own starting estimate is recorded instead.
    isac_current_bn_ = OstraIsacfix_GetUplinkBw(instance_);
  }
  // Read back rather than computed, since the codec decides the frame length and InternalEncode
  // uses this value as its loop limit.
  frame_len_smpl_ = OstraIsacfix_GetNewFrameLen(instance_);
  is_enc_initialized_ = true;
  return 0;
}

int16_t ACMISAC::InternalInitDecoder(OstraACMCodecParams* codec_params) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  // The bandwidth estimator lives with the encoder: set one up first.
  if (!is_enc_initialized_) {
    // Works on a copy so that the caller's decoder parameters stay as they were. The substitute
    // values mean mode 1 with 960 / 16 = 60 ms frames.
    OstraACMCodecParams params = *codec_params;
    params.codecInstant.rate = 32000;
    params.codecInstant.pacsize = 960;
    params.codecInstant.plfreq = 16000;
    if (InternalInitEncoder(&params) < 0) return -1;
    // The base class must learn that the encoder part is now set up, as this did not pass through
    // its own encoder initialization.
    encoder_initialized_ = true;
  }
  return OstraIsacfix_DecoderInit(instance_);
}

// Feeds the codec one 10 ms block at a time until it returns a packet. With 160-sample blocks and
// a 480-sample frame, the first two calls return 0 bytes and the third normally returns the
// packet.
int16_t ACMISAC::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  *bitstream_len_byte = 0;
  if (instance_ == nullptr) return -1;
  while (*bitstream_len_byte == 0) {
    // Ends the loop when a whole frame went in without output. This counts as an empty result, not
    // an error, and the audio stays consumed.
    if (in_audio_ix_read_ >= frame_len_smpl_) {
      Trace::Add(kTraceWarning, kTraceAudioCoding, unique_id_,
                 "ISAC Has encoded the whole frame but no bit-stream is generated.");
      return 0;
    }
    if (in_audio_ix_read_ > in_audio_ix_write_) {
      Trace::Add(kTraceError, kTraceAudioCoding, unique_id_,
                 "The actual fram-size of iSAC appears to be larger that expected. All audio pushed in but no "
                 "bit-stream is generated.");
      return -1;
    }
    const int16_t bytes = OstraIsacfix_Encode(instance_, in_audio_.get() + in_audio_ix_read_, bitstream);
    // Advanced before the error check, so a block that the codec rejects is consumed too and is
    // not offered again.
    in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + samples_in_10ms_audio_);
    if (bytes < 0) {
      *bitstream_len_byte = 0;
      return -1;
    }
    *bitstream_len_byte = bytes;
  }
  // Only in mode 0 can the rate drift between packets; in mode 1 the value set by the caller
  // stands.
  if (coding_mode_ == 0) isac_current_bn_ = OstraIsacfix_GetUplinkBw(instance_);
  // The codec may choose another length for its next frame, for example 960 samples after 480. The
  // loop limit and the reported packet size must follow before the next call.
  frame_len_smpl_ = OstraIsacfix_GetNewFrameLen(instance_);
  encoder_params_.codecInstant.pacsize = frame_len_smpl_;
  return *bitstream_len_byte;
}

int32_t ACMISAC::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  // Only the 16000 Hz variant is described here; any other clock rate is refused, as is a decoder
  // that is not ready.
  if (instance_ == nullptr || !decoder_exist_ || !decoder_initialized_ || codec_inst.plfreq != 16000) return -1;
  codec_def.codec = kDecoderISAC;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  // The jitter buffer gets the locking functions below instead of the codec's own. Encoding and
  // decoding use the same instance, so a decode has to wait while InternalEncode holds
  // instance_mutex_.
  codec_def.funcDecode = DecodeLocked;
  codec_def.funcDecodeInit = DecoderInitLocked;
  codec_def.funcUpdBWEst = UpdateBwEstimateLocked;
  codec_def.funcGetErrorCode = GetErrorCodeLocked;
  // The state is the wrapper, not the codec instance, because the callbacks need the mutex as
  // well. The wrapper must therefore outlive its registration in the jitter buffer.
  codec_def.codec_state = this;
  codec_def.codec_fs = 16000;
  return 0;
}

// Static, so it fits a plain function pointer; the wrapper comes back through the void* argument.
// The three callbacks after it work the same way.
int16_t ACMISAC::DecodeLocked(void* self, const uint8_t* encoded, int16_t len, int16_t* decoded,
                              int16_t* speech_type) {
  ACMISAC* isac = static_cast<ACMISAC*>(self);
  std::lock_guard<std::recursive_mutex> lock(isac->instance_mutex_);
  return OstraIsacfix_DecodeState(isac->instance_, encoded, len, decoded, speech_type);
}

int16_t ACMISAC::DecoderInitLocked(void* self) {
  ACMISAC* isac = static_cast<ACMISAC*>(self);
  std::lock_guard<std::recursive_mutex> lock(isac->instance_mutex_);
  return OstraIsacfix_DecoderInitState(isac->instance_);
}

// Updating the estimate changes state that the encoder reads through its uplink rate, so it needs
// the same mutex as encoding.
int16_t ACMISAC::UpdateBwEstimateLocked(void* self, const uint8_t* encoded, int32_t len, uint16_t seq,
                                        uint32_t send_ts, uint32_t arr_ts) {
  ACMISAC* isac = static_cast<ACMISAC*>(self);
  std::lock_guard<std::recursive_mutex> lock(isac->instance_mutex_);
  return OstraIsacfix_UpdateBwEstimateState(isac->instance_, encoded, len, seq, send_ts, arr_ts);
}

int16_t ACMISAC::GetErrorCodeLocked(void* self) {
  ACMISAC* isac = static_cast<ACMISAC*>(self);
  std::lock_guard<std::recursive_mutex> lock(isac->instance_mutex_);
  return OstraIsacfix_GetErrorCodeState(isac->instance_);
}

int16_t ACMISAC::SetBitRateSafe(int32_t bitrate_bps) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  if (bitrate_bps == -1) {
    // The encoder is initialized again only on a real change of mode, so repeating the current
    // setting does not disturb a running stream.
    if (coding_mode_ != 0) {
      coding_mode_ = 0;
      if (OstraIsacfix_EncoderInit(instance_, 0) < 0) return -1;
    }
  } else if (bitrate_bps >= 10000 && bitrate_bps <= 56000) {
    isac_current_bn_ = bitrate_bps;
    if (coding_mode_ != 1) {
      coding_mode_ = 1;
      if (OstraIsacfix_EncoderInit(instance_, 1) < 0) return -1;
    }
    // Keeps the present frame length while changing the rate: 960 samples / 16 = 60 ms. The higher
    // clock rates are held at 30 ms.
    const int16_t frame_ms = static_cast<int16_t>(IsSuperWideband(encoder_params_.codecInstant) ? 30 : frame_len_smpl_ / 16);
    if (OstraIsacfix_Control(instance_, static_cast<int16_t>(bitrate_bps), frame_ms) < 0) return -1;
  } else {
    return -1;
  }
  // Reached only once the codec calls have succeeded, so a refused rate never shows up in the
  // stored parameters.
  encoder_params_.codecInstant.rate = bitrate_bps;
  frame_len_smpl_ = OstraIsacfix_GetNewFrameLen(instance_);
  return 0;
}

void ACMISAC::CurrentRate(int32_t& rate_bps) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  // Writes only in mode 0. With a fixed rate, or without an instance, the caller's value is left
  // alone.
  if (coding_mode_ == 0 && instance_) rate_bps = OstraIsacfix_GetUplinkBw(instance_);
}

// The encoder input is 16000 Hz whatever clock rate the codec was registered with.
int16_t ACMISAC::EncoderSampFreq(uint16_t* samp_freq_hz) {
  *samp_freq_hz = 16000;
  return 0;
}

int32_t ACMISAC::ConfigISACBandwidthEstimator(uint8_t init_frame_size_msec, uint16_t init_rate_bps,
                                              bool enforce_frame_size) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  int16_t frame_ms = init_frame_size_msec;
  int16_t enforce = enforce_frame_size ? 1 : 0;
  // At the higher clock rates the caller's frame size and enforcement choice are both overridden,
  // since only 30 ms frames are used there.
  if (IsSuperWideband(encoder_params_.codecInstant)) frame_ms = 30, enforce = 1;
  enforce_frame_size_ = enforce != 0;
  if (OstraIsacfix_ControlBwe(instance_, static_cast<int16_t>(init_rate_bps), frame_ms, enforce) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "Couldn't config iSAC BWE.");
    return -1;
  }
  // Configuring the estimator can change both frame length and rate, so the cached copies are
  // refreshed from the codec.
  frame_len_smpl_ = OstraIsacfix_GetNewFrameLen(instance_);
  encoder_params_.codecInstant.pacsize = frame_len_smpl_;
  isac_current_bn_ = OstraIsacfix_GetUplinkBw(instance_);
  return 0;
}

// The limit is kept by the codec instance, not by the wrapper, so it can only be set once an
// instance exists; until then the result is -1.
int32_t ACMISAC::SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  return instance_ ? OstraIsacfix_SetMaxPayloadSize(instance_, static_cast<int16_t>(max_payload_len_bytes)) : -1;
}

int32_t ACMISAC::SetISACMaxRate(uint32_t max_rate_bps) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  return instance_ ? OstraIsacfix_SetMaxRate(instance_, static_cast<int32_t>(max_rate_bps)) : -1;
}

int16_t ACMISAC::REDPayloadISAC(int32_t, int16_t, uint8_t*, int16_t* payload_len_bytes) {
  // The fixed-point codec cannot re-encode a frame at another rate.
  ReadLockScoped lock(*codec_wrapper_lock_);
  *payload_len_bytes = 0;
  return -1;
}

int32_t ACMISAC::GetEstimatedBandwidthSafe() {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  int16_t index = 0;
  // A failed query falls back to index 0, so the caller sees the lowest rate, 10000, and not an
  // error. Only a missing instance or an index outside the table gives -1.
  if (OstraIsacfix_GetDownLinkBwIndex(instance_, &index) < 0) index = 0;
  if (index < 0 || index > 23) return -1;
  return kIsacRates[index];
}

// Turns a rate into a table index in two steps: an exact match among all 24 entries, otherwise the
// next higher rate among the first 12. So 12400 gives index 14, while 13000 gives index 3, which
// is 13700.
int32_t ACMISAC::SetEstimatedBandwidthSafe(int32_t estimated_bandwidth) {
  std::lock_guard<std::recursive_mutex> lock(instance_mutex_);
  if (instance_ == nullptr) return -1;
  int16_t index = -1;
  for (int16_t i = 0; i < 12 && index < 0; ++i)
    if (kIsacRates[i] == estimated_bandwidth) index = i;
  for (int16_t i = 12; i < 24 && index < 0; ++i)
    if (kIsacRates[i] == estimated_bandwidth) index = i;
  if (index < 0) {
    // Stays at 11 when no entry is larger, so 40000 maps to 31900, the top of the first half.
    index = 11;
    if (estimated_bandwidth < kIsacRates[0]) index = 0;
    // Stopping at the first larger entry gives the nearest one above only because the first 12
    // rates are in rising order; keep them sorted.
    for (int16_t i = 0; i < 12; ++i) {
      if (kIsacRates[i] > estimated_bandwidth) {
        index = i;
        break;
      }
    }
  }
  OstraIsacfix_UpdateUplinkBw(instance_, index);
  return 0;
}

bool ACMISAC::DecoderParamsSafe(OstraACMCodecParams* dec_params, uint8_t payload_type) {
  // Without an initialized decoder, stored parameters are not handed out even if the payload type
  // matches.
  if (decoder_initialized_) {
    if (payload_type == decoder_params_.codecInstant.pltype) {
      *dec_params = decoder_params_;
      return true;
    }
    if (payload_type == decoder_params_32khz_.codecInstant.pltype) {
      *dec_params = decoder_params_32khz_;
      return true;
    }
  }
  *dec_params = OstraACMCodecParams();
  // On no match the output is reset, so the caller cannot mistake its old contents for an answer.
  AcmClearCodec(dec_params->codecInstant);
  return false;
}

// One decoder can be registered under two payload types. Separate sets keep the second
// registration from overwriting the first, and DecoderParamsSafe searches both.
void ACMISAC::SaveDecoderParamSafe(const OstraACMCodecParams* codec_params) {
  if (IsSuperWideband(codec_params->codecInstant))
    decoder_params_32khz_ = *codec_params;
  else
    decoder_params_ = *codec_params;
}

// --- iLBC ----------------------------------------------------------------

ACMILBC::ACMILBC(int16_t codec_id) { codec_id_ = codec_id; }

// Unlike iSAC, encoder and decoder are separate instances, and either may be missing if only one
// direction was used.
ACMILBC::~ACMILBC() {
  if (encoder_) OstraIlbcfix_EncoderFree(encoder_);
  if (decoder_) OstraIlbcfix_DecoderFree(decoder_);
}

// Encodes a whole frame in one call, so frame_len_smpl_ samples must already be waiting at the
// read index.
int16_t ACMILBC::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = OstraIlbcfix_Encode(encoder_, in_audio_.get() + in_audio_ix_read_, frame_len_smpl_, bitstream);
  if (*bitstream_len_byte < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalEncode: error in encode for ILBC");
    *bitstream_len_byte = 0;
    return -1;
  }
  // Skipped on failure, so after an error the read index still points at the frame that was not
  // encoded.
  in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + frame_len_smpl_);
  return *bitstream_len_byte;
}

namespace {
// Maps samples at 8000 Hz to the codec's frame mode. A packet may hold one or two frames: 160 is
// one of 20 ms and 320 is two, while 240 and 480 do the same for 30 ms.
int16_t IlbcModeOf(int pacsize) {
  if (pacsize == 160 || pacsize == 320) return 20;
  if (pacsize == 240 || pacsize == 480) return 30;
  return -1;
}
}  // namespace

// The mode comes from the packet size alone; the rate in the parameters is not looked at. Needs an
// encoder from InternalCreateEncoder.
int16_t ACMILBC::InternalInitEncoder(OstraACMCodecParams* codec_params) {
  const int16_t mode = IlbcModeOf(codec_params->codecInstant.pacsize);
  if (mode < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalInitEncoder: invalid processing block");
    return -1;
  }
  return OstraIlbcfix_EncoderInit(encoder_, mode);
}

int16_t ACMILBC::InternalInitDecoder(OstraACMCodecParams* codec_params) {
  const int16_t mode = IlbcModeOf(codec_params->codecInstant.pacsize);
  if (mode < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalInitDecoder: invalid processing block");
    return -1;
  }
  return OstraIlbcfix_DecoderInit(decoder_, mode);
}

int32_t ACMILBC::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  // Registering earlier could pass on a null decoder_, or one that has not been given a mode.
  if (!decoder_initialized_) {
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "CodeDef: decoder not initialized for ILBC");
    return -1;
  }
  codec_def.codec = kDecoderILBC;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = DecodeIlbc;
  // iLBC also supplies a concealment function for lost packets, which the iSAC definition does not
  // set.
  codec_def.funcDecodePLC = PlcIlbc;
  codec_def.funcDecodeInit = InitIlbc;
  // The jitter buffer gets the decoder itself here, so the decoder must not be destroyed while
  // this definition is still in use.
  codec_def.codec_state = decoder_;
  codec_def.codec_fs = 8000;
  return 0;
}

// Overwrites encoder_ without looking at it, so it may be called only while no encoder exists. On
// failure the pointer is nulled, which keeps the destructor from freeing a bad value.
int16_t ACMILBC::InternalCreateEncoder() {
  if (OstraIlbcfix_EncoderCreate(&encoder_) < 0) {
    encoder_ = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalCreateEncoder: cannot create instance for ILBC encoder");
    return -1;
  }
  return 0;
}

int16_t ACMILBC::InternalCreateDecoder() {
  if (OstraIlbcfix_DecoderCreate(&decoder_) < 0) {
    decoder_ = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, unique_id_, "InternalCreateDecoder: cannot create instance for ILBC decoder");
    return -1;
  }
  return 0;
}

// Nulling the pointer makes a second call harmless and stops the destructor from freeing the
// encoder twice.
void ACMILBC::DestructEncoderSafe() {
  if (encoder_) OstraIlbcfix_EncoderFree(encoder_);
  encoder_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMILBC::DestructDecoderSafe() {
  if (decoder_) OstraIlbcfix_DecoderFree(decoder_);
  decoder_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

// Frees the instance passed in and leaves encoder_ alone, so passing encoder_ itself would leave
// that member dangling.
void ACMILBC::InternalDestructEncoderInst(void* ptr_inst) {
  if (ptr_inst) OstraIlbcfix_EncoderFree(static_cast<OstraIlbcfix_EncoderState*>(ptr_inst));
}

// iLBC has just two rates, each tied to a frame length: 15200 bit/s means 20 ms frames and 13300
// means 30 ms. Any other value is refused with the encoder unchanged.
int16_t ACMILBC::SetBitRateSafe(int32_t bitrate_bps) {
  int16_t mode;
  if (bitrate_bps == 15200)
    mode = 20;
  else if (bitrate_bps == 13300)
    mode = 30;
  else
    return -1;
  // The mode can only be changed by initializing the encoder again. The rate is stored after that
  // succeeds.
  if (encoder_ == nullptr || OstraIlbcfix_EncoderInit(encoder_, mode) < 0) return -1;
  encoder_params_.codecInstant.rate = bitrate_bps;
  return 0;
}

}  // namespace ostra
