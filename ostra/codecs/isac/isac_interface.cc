// The iSAC C interface over one instance: initialization, the 10-ms encode
// call, packet decoding with its length check, the bandwidth hooks and the
// controls. See isac_interface.h for the threading rule.
#include "ostra/codecs/isac/isac_interface.h"

#include <cstring>
#include <new>

#include "ostra/codecs/isac/isac_internal.h"
#include "ostra/codecs/isac/isac_kernels.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

// Separate bits, so either direction can be initialized or refused without touching the other.
constexpr int16_t kEncoderFlag = 2;
constexpr int16_t kDecoderFlag = 1;

// Internal routines report negative codes and the checks here pass positive ones; both are stored
// as positive. The entry points themselves do not reset the code on success, so it is meaningful
// only after a -1.
int16_t Fail(IsacfixInstance* instance, int code) {
  instance->error_code = static_cast<int16_t>(code < 0 ? -code : code);
  return -1;
}

// Must run after either maximum changes. max_rate counts bytes per 30 ms, so a 60-ms frame may use
// twice as much, and max_payload caps both: with 150 and 200 both limits are 150.
void SetLimits(IsacfixEncoderState* e) {
  e->payload_limit_30 = e->max_payload < e->max_rate ? e->max_payload : e->max_rate;
  const int16_t twice = static_cast<int16_t>(2 * e->max_rate);
  e->payload_limit_60 = e->max_payload < twice ? e->max_payload : twice;
}

}  // namespace

// The new instance has no init flag set, so encoding and decoding are refused until the matching
// init call.
int16_t OstraIsacfix_Create(IsacfixInstance** instance) {
  if (instance == nullptr) return -1;
  *instance = new (std::nothrow) IsacfixInstance;
  if (*instance == nullptr) return -1;
  // Has to come before the estimator's start values, which it would otherwise wipe out.
  std::memset(*instance, 0, sizeof(IsacfixInstance));
  // A decode-only instance still feeds its estimator: give it its start
  // values now (EncoderInit sets them again), so no update divides by zero.
  OstraIsacfix_InitBandwidthEstimator(&(*instance)->estimator);
  OstraSpl_Init();
  OstraIsacfix_InitKernels();
  return 0;
}

int16_t OstraIsacfix_Free(IsacfixInstance* instance) {
  // Deleting a null pointer does nothing, so freeing a null instance also returns 0.
  delete instance;
  return 0;
}

// Restarts more than the encoder: the shared estimator loses what it learned from received
// packets, and earlier settings of rate, frame length and maximum payload are replaced. Apply such
// settings after this call.
int16_t OstraIsacfix_EncoderInit(IsacfixInstance* instance, int16_t coding_mode) {
  if (coding_mode != 0 && coding_mode != 1) {
    // Refused outright: a half-set-up encoder in an unknown mode would code
    // as if it had been asked for one.
    instance->init_flags = static_cast<int16_t>(instance->init_flags & ~kEncoderFlag);
    return Fail(instance, 6420);
  }
  IsacfixEncoderState* e = &instance->encoder;
  OstraIsacfix_InitKernels();
  // Runs first, so that the start values below are not overwritten by it.
  OstraIsacfix_InitEncoderState(e);
  instance->coding_mode = coding_mode;
  e->new_frame_length = coding_mode == 1 ? 480 : 960;
  e->bottleneck = 32000;
  e->max_delay = 10;
  e->padding_seed = 4447;
  e->max_payload = 400;
  e->max_rate = 200;
  // The same limits SetLimits would derive from 400 and 200.
  e->payload_limit_30 = 200;
  e->payload_limit_60 = 400;
  OstraIsacfix_InitBandwidthEstimator(&instance->estimator);
  instance->init_flags = static_cast<int16_t>(instance->init_flags | kEncoderFlag);
  return 0;
}

// Feeds one 10-ms block to the encoder and copies bytes out only when a frame is finished; with a
// result of 0 the loop does not run and encoded is untouched.
int16_t OstraIsacfix_Encode(IsacfixInstance* instance, const int16_t* speech, uint8_t* encoded) {
  if (!(instance->init_flags & kEncoderFlag)) return Fail(instance, 6410);
  const int result = OstraIsacfix_EncodeBlock(speech, instance, instance->coding_mode);
  if (result < 0) return Fail(instance, result);
  // Exactly the payload's bytes: an odd length leaves the caller's next byte alone.
  for (int i = 0; i < result; ++i) encoded[i] = OstraIsacfix_StreamByte(&instance->encoder.writer, i);
  return static_cast<int16_t>(result);
}

// Leaves the estimator alone, so restarting the decoder during a call keeps the bandwidth history.
int16_t OstraIsacfix_DecoderInit(IsacfixInstance* instance) {
  OstraIsacfix_InitKernels();
  OstraIsacfix_InitDecoderState(&instance->decoder);
  instance->init_flags = static_cast<int16_t>(instance->init_flags | kDecoderFlag);
  return 0;
}

int16_t OstraIsacfix_Decode(IsacfixInstance* instance, const uint8_t* encoded, int16_t len, int16_t* decoded,
                            int16_t* speech_type) {
  if (!(instance->init_flags & kDecoderFlag)) return Fail(instance, 6610);
  if (len <= 0) return Fail(instance, 6620);
  if (len > kIsacMaxPayloadBytes) return Fail(instance, 6730);
  *speech_type = 1;
  IsacfixStreamReader reader;
  OstraIsacfix_ResetReader(&reader, encoded, len);
  int16_t frame_length = 0;
  const int length = OstraIsacfix_DecodeFrame(&instance->decoder, decoded, &reader, &frame_length);
  if (length < 0) {
    // The decoder may have written part of a frame before failing. The longest frame is cleared,
    // so decoded needs room for 960 samples even when 30-ms packets are expected.
    std::memset(decoded, 0, 960 * sizeof(int16_t));
    return Fail(instance, length);
  }
  // length is compared with the packet size: they must match, or the first byte after the coded
  // data must count all remaining bytes, itself included. With 100 coded bytes in a packet of 110,
  // encoded[100] has to be 10. The test length < len comes first and keeps that read inside the
  // packet.
  if (len == length || (length < len && len == length + encoded[length])) return frame_length;
  std::memset(decoded, 0, 960 * sizeof(int16_t));
  return Fail(instance, 6730);
}

// Works on the packet's header only and does not touch the decoder's state, though the decoder
// must be initialized.
int16_t OstraIsacfix_UpdateBwEstimate(IsacfixInstance* instance, const uint8_t* encoded, int32_t len,
                                      uint16_t rtp_seq_number, uint32_t send_ts, uint32_t arr_ts) {
  if (len <= 0) return Fail(instance, 6620);
  if (len > kIsacMaxPayloadBytes) return Fail(instance, 6730);
  if (!(instance->init_flags & kDecoderFlag)) return Fail(instance, 6610);
  uint8_t head[10] = {};
  // A packet shorter than 10 bytes is copied only as far as it goes. The reader gets this copied
  // length, while the estimator receives the full len as the packet size.
  const int32_t copied = len < 10 ? len : 10;
  std::memcpy(head, encoded, static_cast<size_t>(copied));
  IsacfixStreamReader reader;
  OstraIsacfix_ResetReader(&reader, head, copied);
  const int result = OstraIsacfix_DecodeForBandwidthEstimate(&instance->estimator, &reader, static_cast<int16_t>(len),
                                                             rtp_seq_number, send_ts, arr_ts);
  if (result < 0) return Fail(instance, result);
  return 0;
}

int16_t OstraIsacfix_Control(IsacfixInstance* instance, int16_t rate, int16_t frame_size) {
  // For the channel-independent mode only. A newly created instance has mode 0 and is refused as
  // well.
  if (instance->coding_mode == 0) return Fail(instance, 6020);
  if (rate < 10000 || rate > 32000) return Fail(instance, 6030);
  // Stored before the frame size is checked, so the new rate stays in force even when the call
  // then fails with 6040.
  instance->encoder.bottleneck = rate;
  if (frame_size != 30 && frame_size != 60) return Fail(instance, 6040);
  // 16 samples per millisecond: 30 gives 480 and 60 gives 960.
  instance->encoder.new_frame_length = static_cast<int16_t>(16 * frame_size);
  return 0;
}

// The counterpart of Control for the adaptive mode: it sets the estimator's send average rather
// than a fixed bottleneck. Settings are applied one by one, and those before a refused argument
// remain.
int16_t OstraIsacfix_ControlBwe(IsacfixInstance* instance, int16_t rate_bps, int16_t frame_size_ms,
                                int16_t enforce_frame_size) {
  if (!(instance->init_flags & kEncoderFlag)) return Fail(instance, 6410);
  if (instance->coding_mode != 0) return Fail(instance, 6020);
  instance->encoder.fixed_frame_length = enforce_frame_size != 0;
  // A rate of 0 keeps the current estimate.
  if (rate_bps != 0) {
    if (rate_bps < 10000 || rate_bps > 32000) return Fail(instance, 6030);
    // The average carries 7 fractional bits: 20000 bit/s is stored as 2560000.
    instance->estimator.send_bandwidth_average = static_cast<uint32_t>(rate_bps) * 128;
  }
  if (frame_size_ms != 30 && frame_size_ms != 60) return Fail(instance, 6040);
  instance->encoder.new_frame_length = static_cast<int16_t>(16 * frame_size_ms);
  return 0;
}

int16_t OstraIsacfix_GetDownLinkBwIndex(IsacfixInstance* instance, int16_t* rate_index) {
  *rate_index = OstraIsacfix_GetDownlinkIndex(&instance->estimator);
  return 0;
}

int16_t OstraIsacfix_UpdateUplinkBw(IsacfixInstance* instance, int16_t rate_index) {
  const int result = OstraIsacfix_UpdateSendEstimate(&instance->estimator, rate_index);
  // Only negative results are failures; others are reported as 0.
  return result < 0 ? Fail(instance, result) : 0;
}

int16_t OstraIsacfix_GetErrorCode(IsacfixInstance* instance) { return instance->error_code; }

int32_t OstraIsacfix_GetUplinkBw(IsacfixInstance* instance) {
  return OstraIsacfix_GetSendBandwidth(&instance->estimator);
}

int16_t OstraIsacfix_GetNewFrameLen(IsacfixInstance* instance) { return instance->encoder.new_frame_length; }

int16_t OstraIsacfix_GetNewBitStream(IsacfixInstance* instance, int16_t bwe_index, float scale, uint8_t* encoded) {
  if (!(instance->init_flags & kEncoderFlag)) return Fail(instance, 6410);
  // The scale is limited to 0 to 1 before the conversion, so it fits 16 bits in Q14; 0.5 becomes
  // 8192.
  const int16_t scale_q14 = static_cast<int16_t>(scale >= 1.0f ? 16384 : (scale <= 0.0f ? 0 : scale * 16384));
  if (OstraIsacfix_EncodeNewBitStream(instance, bwe_index, scale_q14, encoded) < 0) return Fail(instance, 1);
  return 0;
}

int16_t OstraIsacfix_SetMaxPayloadSize(IsacfixInstance* instance, int16_t max_payload_bytes) {
  // Fails without setting an error code. The upper bound equals the stream writer's 400-byte
  // buffer.
  if (max_payload_bytes < 100 || max_payload_bytes > 400) return -1;
  instance->encoder.max_payload = max_payload_bytes;
  SetLimits(&instance->encoder);
  return 0;
}

int16_t OstraIsacfix_SetMaxRate(IsacfixInstance* instance, int32_t max_rate) {
  if (max_rate < 32000 || max_rate > 53400) return -1;
  // Converts bit/s to bytes per 30 ms, a factor of 0.03 / 8 = 3 / 800. 32000 gives 120, and 53400
  // gives 200 after truncation, so the doubled 60-ms limit stays within 400 bytes.
  instance->encoder.max_rate = static_cast<int16_t>(static_cast<int16_t>(max_rate * 3 / 800));
  SetLimits(&instance->encoder);
  return 0;
}

int16_t OstraIsacfix_DecodeState(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded,
                                 int16_t* speech_type) {
  // The cast is unchecked: state must be the pointer obtained from Create, here and in the three
  // wrappers below.
  return OstraIsacfix_Decode(static_cast<IsacfixInstance*>(state), encoded, len, decoded, speech_type);
}

int16_t OstraIsacfix_DecoderInitState(void* state) {
  return OstraIsacfix_DecoderInit(static_cast<IsacfixInstance*>(state));
}

int16_t OstraIsacfix_UpdateBwEstimateState(void* state, const uint8_t* encoded, int32_t len, uint16_t seq,
                                           uint32_t ts, uint32_t arrival_ts) {
  return OstraIsacfix_UpdateBwEstimate(static_cast<IsacfixInstance*>(state), encoded, len, seq, ts, arrival_ts);
}

int16_t OstraIsacfix_GetErrorCodeState(void* state) {
  return OstraIsacfix_GetErrorCode(static_cast<IsacfixInstance*>(state));
}
