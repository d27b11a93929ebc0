/*
 * Wraps the Opus custom-mode encoder and decoder for frames of 20 ms (640 samples at 32000 Hz). An
 * instance is created, initialised to set the rate or clear its history, used once per frame and
 * then freed. One encoder packs both channels into a packet. For stereo decoding, two independent
 * decoders each decode the whole packet and keep one channel, so the same packet goes through both
 * decode functions. Create, encode and decode report failure as -1, while the init functions pass
 * on the library's error codes.
 */
#include "ostra/codecs/celt/celt_interface.h"

// The custom-mode entry points are declared only with CUSTOM_MODES; Debian's
// library is built with them.
#define CUSTOM_MODES
#include <opus/opus_custom.h>
#include <opus/opus_defines.h>

#include <cstdlib>

namespace {

constexpr int kRate = 32000;
// Limits both the encoder's bytes per frame and the packets accepted for decoding.
constexpr int kMaxPacketBytes = 1275;
constexpr int16_t kSpeechTypeNormal = 1;

}  // namespace

// The encoder refers to the mode, so the mode must live as long as the encoder does.
struct CELT_encinst_t_ {
  OpusCustomMode* mode;
  OpusCustomEncoder* encoder;
  int32_t fs;
  int frame_size;
  int bytes_per_frame;
  int channels;
};

// Each decoder has its own mode and its own history. Both pairs are made even for mono, where the
// slave cannot be used for decoding.
struct CELT_decinst_t_ {
  OpusCustomMode* mode;
  OpusCustomMode* mode_slave;
  OpusCustomDecoder* decoder;
  OpusCustomDecoder* decoder_slave;
  int channels;
  int32_t fs;
  int frame_size;
};

int16_t OstraCelt_CreateEnc(CELT_encinst_t** inst, int16_t channels) {
  if (inst == nullptr || (channels != 1 && channels != 2)) return -1;
  // Zeroed memory lets the check below see a null encoder when the mode could not be made.
  auto* state = static_cast<CELT_encinst_t*>(std::calloc(1, sizeof(CELT_encinst_t)));
  if (state == nullptr) return -1;
  int error = 0;
  state->mode = opus_custom_mode_create(kRate, kOstraCeltFrameSize, &error);
  if (state->mode != nullptr) state->encoder = opus_custom_encoder_create(state->mode, channels, &error);
  if (state->mode == nullptr || state->encoder == nullptr) {
    if (state->mode != nullptr) opus_custom_mode_destroy(state->mode);
    std::free(state);
    return -1;
  }
  state->fs = kRate;
  state->frame_size = kOstraCeltFrameSize;
  // Matches 64000 bit/s (64000 / 400) and holds until OstraCelt_EncoderInit sets another rate.
  state->bytes_per_frame = 160;
  state->channels = channels;
  *inst = state;
  return 0;
}

int16_t OstraCelt_FreeEnc(CELT_encinst_t* inst) {
  if (inst == nullptr) return -1;
  // The encoder goes first because it still refers to the mode.
  opus_custom_encoder_destroy(inst->encoder);
  opus_custom_mode_destroy(inst->mode);
  std::free(inst);
  return 0;
}

int16_t OstraCelt_EncoderInit(CELT_encinst_t* inst, int16_t channels, int32_t rate) {
  if (inst == nullptr || (channels != 1 && channels != 2)) return OPUS_BAD_ARG;
  // Bits per frame divided by 8, in 64 bits so that a high rate cannot overflow: 32000 * 640 /
  // 256000 gives 80 bytes. Fractions are cut off.
  const int64_t bytes = int64_t{rate} * inst->frame_size / (int64_t{inst->fs} * 8);
  // Checked before anything changes, so a refused rate leaves the instance as it was. A rate of
  // 800 gives 2 bytes and passes; 799 gives 1 and fails.
  if (bytes < 2 || bytes > kMaxPacketBytes) return OPUS_BAD_ARG;
  if (channels != inst->channels) {
    // The encoder's memory is sized for its channel count: another count needs a new encoder.
    int error = 0;
    OpusCustomEncoder* encoder = opus_custom_encoder_create(inst->mode, channels, &error);
    // The old encoder is destroyed only after the new one exists, so on this failure the instance
    // stays usable with its former channel count.
    if (encoder == nullptr) return static_cast<int16_t>(error);
    opus_custom_encoder_destroy(inst->encoder);
    inst->encoder = encoder;
    inst->channels = channels;
  }
  inst->bytes_per_frame = static_cast<int>(bytes);
  return static_cast<int16_t>(opus_custom_encoder_init(inst->encoder, inst->mode, channels));
}

// Stereo input is interleaved, 1280 values in all. The output buffer must have room for
// bytes_per_frame bytes, which can be as many as 1275.
int16_t OstraCelt_Encode(CELT_encinst_t* inst, const int16_t* speech_in, uint8_t* encoded) {
  if (inst == nullptr || speech_in == nullptr || encoded == nullptr) return -1;
  const int result = opus_custom_encode(inst->encoder, speech_in, inst->frame_size, encoded, inst->bytes_per_frame);
  return result < 0 ? -1 : static_cast<int16_t>(result);
}

int16_t OstraCelt_CreateDec(CELT_decinst_t** inst, int16_t channels) {
  if (inst == nullptr || (channels != 1 && channels != 2)) return -1;
  auto* state = static_cast<CELT_decinst_t*>(std::calloc(1, sizeof(CELT_decinst_t)));
  if (state == nullptr) return -1;
  int error = 0;
  state->mode = opus_custom_mode_create(kRate, kOstraCeltFrameSize, &error);
  state->mode_slave = opus_custom_mode_create(kRate, kOstraCeltFrameSize, &error);
  if (state->mode != nullptr) state->decoder = opus_custom_decoder_create(state->mode, channels, &error);
  if (state->mode_slave != nullptr) state->decoder_slave = opus_custom_decoder_create(state->mode_slave, channels, &error);
  state->channels = channels;
  state->fs = kRate;
  state->frame_size = kOstraCeltFrameSize;
  // A mode that failed leaves its decoder null, so testing the decoders covers all four objects.
  if (state->decoder == nullptr || state->decoder_slave == nullptr) {
    OstraCelt_FreeDec(state);
    return -1;
  }
  *inst = state;
  return 0;
}

// Also cleans up a half-built instance from OstraCelt_CreateDec, hence the null check on each
// part. Decoders go before the modes they refer to.
int16_t OstraCelt_FreeDec(CELT_decinst_t* inst) {
  if (inst == nullptr) return -1;
  if (inst->decoder != nullptr) opus_custom_decoder_destroy(inst->decoder);
  if (inst->decoder_slave != nullptr) opus_custom_decoder_destroy(inst->decoder_slave);
  if (inst->mode != nullptr) opus_custom_mode_destroy(inst->mode);
  if (inst->mode_slave != nullptr) opus_custom_mode_destroy(inst->mode_slave);
  std::free(inst);
  return 0;
}

// Resets the master only; a stereo user who wants a fresh start must reset the slave as well, or
// the two channels continue from different histories.
int16_t OstraCelt_DecoderInit(CELT_decinst_t* inst) {
  if (inst == nullptr) return OPUS_BAD_ARG;
  return static_cast<int16_t>(opus_custom_decoder_init(inst->decoder, inst->mode, inst->channels));
}

int16_t OstraCelt_DecoderInitSlave(CELT_decinst_t* inst) {
  if (inst == nullptr) return OPUS_BAD_ARG;
  return static_cast<int16_t>(opus_custom_decoder_init(inst->decoder_slave, inst->mode_slave, inst->channels));
}

namespace {

// Decodes a packet and delivers a single channel, 0 for left and 1 for right. Returns samples per
// channel, and sets audio_type only on success. The decoder carries state between frames, so it
// needs the packets in order.
int16_t DecodeChannel(OpusCustomDecoder* decoder, int channels, int channel, int frame_size, const uint8_t* encoded,
                      int16_t encoded_bytes, int16_t* decoded, int16_t* audio_type) {
  if (decoder == nullptr || encoded == nullptr || encoded_bytes < 0 || encoded_bytes > kMaxPacketBytes) return -1;
  int result;
  if (channels == 1) {
    result = opus_custom_decode(decoder, encoded, encoded_bytes, decoded, frame_size);
  } else {
    // Holds a full stereo frame, 1280 values; frame_size must not exceed kOstraCeltFrameSize or
    // the decoder would write past it. For channel 1, decoded[3] comes from interleaved[7].
    int16_t interleaved[2 * kOstraCeltFrameSize];
    result = opus_custom_decode(decoder, encoded, encoded_bytes, interleaved, frame_size);
    if (result > 0)
      for (int i = 0; i < result; ++i) decoded[i] = interleaved[2 * i + channel];
  }
  if (result < 0) return -1;
  *audio_type = kSpeechTypeNormal;
  return static_cast<int16_t>(result);
}

}  // namespace

int16_t OstraCelt_Decode(CELT_decinst_t* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                         int16_t* audio_type) {
  if (inst == nullptr) return -1;
  return DecodeChannel(inst->decoder, inst->channels, 0, inst->frame_size, encoded, encoded_bytes, decoded, audio_type);
}

int16_t OstraCelt_DecodeSlave(CELT_decinst_t* inst, const uint8_t* encoded, int16_t encoded_bytes,
                              int16_t* decoded, int16_t* audio_type) {
  // A mono instance has no right channel, so the call is refused.
  if (inst == nullptr || inst->channels != 2) return -1;
  return DecodeChannel(inst->decoder_slave, inst->channels, 1, inst->frame_size, encoded, encoded_bytes, decoded,
                       audio_type);
}
