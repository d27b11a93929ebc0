/*
 * Wraps the libopus encoder and decoders, taking 48 kHz input for encoding and delivering 32 kHz
 * output from decoding. A payload goes through DecodePacket and then To32kHz, which makes two
 * samples out of three and carries a short history for each channel between calls. For stereo,
 * OstraOpus_Decode also stores the second channel beside a copy of the payload, and
 * OstraOpus_DecodeSlave takes it if it is handed equal bytes; otherwise it decodes with its own
 * decoder. The stored channel serves one call, and the next master decode or either init function
 * drops it, so the master has to run first for each packet.
 */
#include "ostra/codecs/opus/opus_interface.h"

#include <opus/opus.h>

#include <cstdlib>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace {

constexpr int kMaxFrameSamples = 2880;  // 60 ms at 48 kHz, per channel
constexpr int kMaxDecodeSamples = 5760;  // 120 ms at 48 kHz, per channel
// Input samples the 3:2 converter is given ahead of the new ones. To32kHz saves them from call to
// call so that consecutive packets join up.
constexpr int kHistory = 7;
constexpr int16_t kSpeechTypeNormal = 1;
// Largest payload whose second channel the master keeps for the slave; a
// larger one (several long frames) is decoded by the slave itself.
constexpr int kMaxKeptPayloadBytes = 1500;

}  // namespace

struct OpusEncInst {
  OpusEncoder* encoder;
};

struct OpusDecInst {
  int16_t state_48_32[kHistory];
  int16_t state_48_32_slave[kHistory];
  OpusDecoder* decoder;
  OpusDecoder* decoder_slave;
  int channels;
  // One stereo decode yields both channels: the master keeps the second
  // channel of its last packet here, and the slave's call for the same
  // payload takes it instead of decoding the packet again.
  int16_t kept_second[kMaxDecodeSamples];
  int kept_samples;  // 0 when nothing is kept
  // A copy of the bytes, not the caller's pointer, since the caller may reuse its buffer between
  // the master's and the slave's call.
  uint8_t kept_payload[kMaxKeptPayloadBytes];
  int kept_payload_bytes;
};

int16_t OstraOpus_EncoderCreate(OpusEncInst** inst, int32_t channels) {
  if (inst == nullptr || (channels != 1 && channels != 2)) return -1;
  auto* state = static_cast<OpusEncInst*>(std::calloc(1, sizeof(OpusEncInst)));
  if (state == nullptr) return -1;
  int error = OPUS_OK;
  const int application = channels == 1 ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
  state->encoder = opus_encoder_create(48000, channels, application, &error);
  if (error != OPUS_OK || state->encoder == nullptr) {
    if (state->encoder != nullptr) opus_encoder_destroy(state->encoder);
    std::free(state);
    return -1;
  }
  *inst = state;
  return 0;
}

int16_t OstraOpus_EncoderFree(OpusEncInst* inst) {
  if (inst == nullptr) return -1;
  opus_encoder_destroy(inst->encoder);
  std::free(inst);
  return 0;
}

int16_t OstraOpus_Encode(OpusEncInst* inst, const int16_t* audio_in, int16_t samples,
                         int16_t length_encoded_buffer, uint8_t* encoded) {
  if (inst == nullptr || samples > kMaxFrameSamples || samples < 0 || length_encoded_buffer < 0) return -1;
  const int result = opus_encode(inst->encoder, audio_in, samples, encoded, length_encoded_buffer);
  // The cast cannot overflow: libopus writes at most length_encoded_buffer bytes, itself an
  // int16_t. A result of 0 also counts as failure.
  return result < 1 ? -1 : static_cast<int16_t>(result);
}

int16_t OstraOpus_SetBitRate(OpusEncInst* inst, int32_t rate) {
  if (inst == nullptr) return -1;
  // Passes on the libopus code, 0 for success and negative for an error, so callers should test
  // for non-zero and not just for -1.
  return static_cast<int16_t>(opus_encoder_ctl(inst->encoder, OPUS_SET_BITRATE(rate)));
}

int16_t OstraOpus_DecoderCreate(OpusDecInst** inst, int channels) {
  if (inst == nullptr || (channels != 1 && channels != 2)) return -1;
  // Zeroed memory makes both histories silent and leaves kept_samples at 0, so the new instance
  // needs no init call.
  auto* state = static_cast<OpusDecInst*>(std::calloc(1, sizeof(OpusDecInst)));
  if (state == nullptr) return -1;
  int error = OPUS_OK, error_slave = OPUS_OK;
  state->decoder = opus_decoder_create(48000, channels, &error);
  state->decoder_slave = opus_decoder_create(48000, channels, &error_slave);
  // Two decoders are created, so either may exist when the other fails; whichever does is
  // destroyed before the state is freed.
  if (error != OPUS_OK || error_slave != OPUS_OK || state->decoder == nullptr || state->decoder_slave == nullptr) {
    if (state->decoder != nullptr) opus_decoder_destroy(state->decoder);
    if (state->decoder_slave != nullptr) opus_decoder_destroy(state->decoder_slave);
    std::free(state);
    return -1;
  }
  state->channels = channels;
  *inst = state;
  return 0;
}

int16_t OstraOpus_DecoderFree(OpusDecInst* inst) {
  if (inst == nullptr) return -1;
  opus_decoder_destroy(inst->decoder);
  opus_decoder_destroy(inst->decoder_slave);
  std::free(inst);
  return 0;
}

int16_t OstraOpus_DecoderInit(OpusDecInst* inst) {
  if (inst == nullptr) return -1;
  if (opus_decoder_ctl(inst->decoder, OPUS_RESET_STATE) != OPUS_OK) return -1;
  std::memset(inst->state_48_32, 0, sizeof(inst->state_48_32));
  // The kept channel was decoded before the reset and must not be played after it.
  inst->kept_samples = 0;
  return 0;
}

int16_t OstraOpus_DecoderInitSlave(OpusDecInst* inst) {
  if (inst == nullptr) return -1;
  if (opus_decoder_ctl(inst->decoder_slave, OPUS_RESET_STATE) != OPUS_OK) return -1;
  std::memset(inst->state_48_32_slave, 0, sizeof(inst->state_48_32_slave));
  inst->kept_samples = 0;
  return 0;
}

namespace {

// Feeds n samples at 48 kHz (every `stride`-th from `samples`) with the
// channel's history through the 3:2 converter into `decoded`.
int16_t To32kHz(const int16_t* samples, int n, int stride, int16_t* history, int16_t* decoded) {
  static_assert(kMaxDecodeSamples % 3 == 0);
  int32_t input[kHistory + kMaxDecodeSamples];
  for (int i = 0; i < kHistory; ++i) input[i] = history[i];
  for (int i = 0; i < n; ++i) input[kHistory + i] = samples[i * stride];
  // Opus frames at 48 kHz are multiples of 120 samples, so no remainder is lost: 960 samples make
  // 320 blocks and 640 output samples.
  const int blocks = n / 3;
  int32_t output[2 * (kMaxDecodeSamples / 3)];
  OstraSpl_Resample48khzTo32khz(input, output, blocks);
  // input holds n + 7 entries, so entries n to n + 6 are the newest seven, even if n were shorter
  // than the history.
  for (int i = 0; i < kHistory; ++i) history[i] = static_cast<int16_t>(input[n + i]);
  OstraSpl_VectorBitShiftW32ToW16(decoded, 2 * blocks, output, 15);
  return static_cast<int16_t>(2 * blocks);
}

// The library's decode of one payload into `buffer` (interleaved when
// stereo); samples per channel, or -1.
int DecodePacket(OpusDecoder* decoder, const uint8_t* encoded, int16_t encoded_bytes, int16_t* buffer) {
  // Zero is let through: libopus takes an empty payload as a lost packet and conceals it.
  if (encoded_bytes < 0) return -1;
  const int n = opus_decode(decoder, encoded, encoded_bytes, buffer, kMaxDecodeSamples, 0);
  return n < 1 ? -1 : n;
}

// Equal length is checked first, so memcmp stays within the bytes stored. For an empty payload it
// is skipped, and the pointer is not read.
bool IsKeptPayload(const OpusDecInst* inst, const uint8_t* encoded, int16_t encoded_bytes) {
  return inst->kept_samples > 0 && encoded_bytes == inst->kept_payload_bytes &&
         (encoded_bytes == 0 || std::memcmp(encoded, inst->kept_payload, static_cast<size_t>(encoded_bytes)) == 0);
}

}  // namespace

int16_t OstraOpus_Decode(OpusDecInst* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                         int16_t* audio_type) {
  if (inst == nullptr) return -1;
  int16_t buffer[2 * kMaxDecodeSamples];
  // Cleared before decoding, so that a failed or oversized packet cannot leave the slave an older
  // packet's channel.
  inst->kept_samples = 0;
  const int n = DecodePacket(inst->decoder, encoded, encoded_bytes, buffer);
  if (n < 0) return -1;
  if (inst->channels == 2 && encoded_bytes <= kMaxKeptPayloadBytes) {
    for (int i = 0; i < n; ++i) inst->kept_second[i] = buffer[2 * i + 1];
    if (encoded_bytes > 0) std::memcpy(inst->kept_payload, encoded, static_cast<size_t>(encoded_bytes));
    inst->kept_payload_bytes = encoded_bytes;
    inst->kept_samples = n;
  }
  *audio_type = kSpeechTypeNormal;
  // The stride equals the channel count: 1 takes each sample, 2 takes the even entries, which are
  // the first channel.
  return To32kHz(buffer, n, inst->channels, inst->state_48_32, decoded);
}

int16_t OstraOpus_DecodeSlave(OpusDecInst* inst, const uint8_t* encoded, int16_t encoded_bytes, int16_t* decoded,
                              int16_t* audio_type) {
  if (inst == nullptr || inst->channels != 2) return -1;
  if (IsKeptPayload(inst, encoded, encoded_bytes)) {
    const int n = inst->kept_samples;
    // Used up by this call: the same payload given to the slave again goes to decoder_slave.
    inst->kept_samples = 0;
    *audio_type = kSpeechTypeNormal;
    return To32kHz(inst->kept_second, n, 1, inst->state_48_32_slave, decoded);
  }
  // A payload the master did not just decode: the slave's own decoder.
  int16_t buffer[2 * kMaxDecodeSamples];
  const int n = DecodePacket(inst->decoder_slave, encoded, encoded_bytes, buffer);
  if (n < 0) return -1;
  *audio_type = kSpeechTypeNormal;
  return To32kHz(buffer + 1, n, 2, inst->state_48_32_slave, decoded);
}

int OstraOpus_DurationEst(OpusDecInst* /*inst*/, const uint8_t* payload, int payload_length_bytes) {
  // The table of contents is the first byte: nothing to read in an empty packet.
  if (payload == nullptr || payload_length_bytes < 1) return 0;
  const int frames = opus_packet_get_nb_frames(payload, payload_length_bytes);
  if (frames < 0) return 0;
  const int samples = frames * opus_packet_get_samples_per_frame(payload, 48000);
  // Limits a packet to 2.5 to 120 ms. Three frames of 960 samples make 2880, reported as 1920 at
  // 32 kHz.
  if (samples < 120 || samples > 5760) return 0;
  return samples * 2 / 3;
}
