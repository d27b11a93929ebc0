/*
 * Wraps spandsp's G.722 encoder and decoder in handles with the create, init, work and free
 * pattern of the other codecs. Create makes only an empty handle, init obtains the core state
 * inside it, and encode or decode return -1 until that has happened. The core adapts to the signal
 * as it runs, so the frames of one stream must pass in order through one handle.
 */
#include "ostra/codecs/g722/g722_interface.h"

#include <spandsp/telephony.h>
#include <spandsp/g722.h>

#include <cstdlib>

// The core's state is allocated by the core itself when initialized.
struct G722EncInst {
  // Null from creation until the first init; owned by the handle and released with it.
  g722_encode_state_t* core;
};

struct G722DecInst {
  g722_decode_state_t* core;
};

namespace {

constexpr int kG722Rate = 64000;

}  // namespace

int16_t OstraG722_CreateEncoder(G722EncInst** g722_inst) {
  if (g722_inst == nullptr) return -1;
  *g722_inst = static_cast<G722EncInst*>(std::calloc(1, sizeof(G722EncInst)));
  return *g722_inst == nullptr ? -1 : 0;
}

int16_t OstraG722_EncoderInit(G722EncInst* inst) {
  if (inst == nullptr) return -1;
  // Passing the existing core makes a repeated init reset it in place instead of allocating a
  // second one.
  inst->core = g722_encode_init(inst->core, kG722Rate, G722_PACKED);
  return inst->core == nullptr ? -1 : 0;
}

int16_t OstraG722_FreeEncoder(G722EncInst* inst) {
  if (inst == nullptr) return -1;
  // A handle that was created but never initialized has no core to release.
  const int result = inst->core != nullptr ? g722_encode_free(inst->core) : 0;
  std::free(inst);
  return static_cast<int16_t>(result);
}

int16_t OstraG722_Encode(G722EncInst* inst, const int16_t* speech_in, int16_t len, uint8_t* encoded) {
  if (inst == nullptr || inst->core == nullptr || speech_in == nullptr || len < 0) return -1;
  // At most 32767 samples come in and two share a byte, so the count fits 16 bits.
  return static_cast<int16_t>(g722_encode(inst->core, encoded, speech_in, len));
}

int16_t OstraG722_CreateDecoder(G722DecInst** g722_inst) {
  if (g722_inst == nullptr) return -1;
  *g722_inst = static_cast<G722DecInst*>(std::calloc(1, sizeof(G722DecInst)));
  return *g722_inst == nullptr ? -1 : 0;
}

int16_t OstraG722_DecoderInit(G722DecInst* inst) {
  if (inst == nullptr) return -1;
  inst->core = g722_decode_init(inst->core, kG722Rate, G722_PACKED);
  return inst->core == nullptr ? -1 : 0;
}

int16_t OstraG722_FreeDecoder(G722DecInst* inst) {
  if (inst == nullptr) return -1;
  const int result = inst->core != nullptr ? g722_decode_free(inst->core) : 0;
  std::free(inst);
  return static_cast<int16_t>(result);
}

int16_t OstraG722_Decode(G722DecInst* inst, const uint8_t* encoded, int16_t len, int16_t* decoded,
                         int16_t* speech_type) {
  // Two samples per byte must fit the 16-bit count.
  if (inst == nullptr || inst->core == nullptr || encoded == nullptr || len < 0 || len > 16383) return -1;
  // The longest accepted payload, 16383 bytes, gives 32766 samples; one byte more would give
  // 32768, beyond int16_t.
  const int samples = g722_decode(inst->core, decoded, encoded, len);
  *speech_type = 1;
  return static_cast<int16_t>(samples);
}
