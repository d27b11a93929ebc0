/*
 * Packs 16-bit samples into byte pairs, high byte first, and unpacks them again, each function
 * refusing a negative length.
 */
#include "ostra/codecs/pcm16b/pcm16b.h"

int16_t OstraPcm16b_Encode(const int16_t* speech, int16_t len, uint8_t* speech_out) {
  if (len < 0) return -1;
  for (int i = 0; i < len; ++i) {
    // Unsigned, so the shift brings in no sign bits: -2 is 0xFFFE and goes out as 0xFF, 0xFE.
    const uint16_t s = static_cast<uint16_t>(speech[i]);
    speech_out[2 * i] = static_cast<uint8_t>(s >> 8);
    speech_out[2 * i + 1] = static_cast<uint8_t>(s & 0xFF);
  }
  return static_cast<int16_t>(2 * len);
}

int16_t OstraPcm16b_Decode(void* /*inst*/, const uint8_t* speech_in, int16_t len, int16_t* speech_out,
                           int16_t* speech_type) {
  if (len < 0) return -1;
  const int samples = len / 2;
  for (int i = 0; i < samples; ++i)
    speech_out[i] = static_cast<int16_t>(static_cast<uint16_t>((speech_in[2 * i] << 8) | speech_in[2 * i + 1]));
  *speech_type = 1;
  return static_cast<int16_t>(samples);
}
