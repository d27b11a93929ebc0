/*
 * Converts between 16-bit samples and 8-bit A-law or mu-law codes, one code per sample. Encoding
 * splits a sample into sign, segment and four bits of position within the segment; decoding
 * rebuilds a value inside that step, so a round trip is close but not exact. The buffer functions
 * apply the single-sample ones in a loop, keep no state and return the length they were given, or
 * -1 when it is negative.
 */
#include "ostra/codecs/g711/g711_interface.h"

namespace {

// Index of the segment whose end is at or above value; 8 when above them all.
int Segment(int value, const int* ends) {
  for (int i = 0; i < 8; ++i)
    if (value <= ends[i]) return i;
  return 8;
}

constexpr int kAlawSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 0x84;  // 132 on the 16-bit scale, 33 on the 14-bit scale
// Adding the bias of 33 to the clip level gives 8192, one above the last segment end, so clipped
// samples take the branch for segment 8.
constexpr int kUlawClip = 8159;

}  // namespace

uint8_t OstraG711_LinearToAlaw(int16_t linear) {
  // A-law works on the top 13 bits; the even bits of the code are inverted.
  int value = linear >> 3;
  int mask;
  if (value >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // The extra -1 maps -1..-4096 onto 0..4095, so the lowest sample still falls in the last
    // segment.
    value = -value - 1;
  }
  const int segment = Segment(value, kAlawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  // Segments 0 and 1 share a step of 2; from there the step doubles per segment. Example: 1000 >>
  // 3 = 125 is in segment 2 with position 15, so the code is 0x2F and the byte 0xFA, which decodes
  // to 1008.
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t OstraG711_LinearToUlaw(int16_t linear) {
  // mu-law works on the top 14 bits with the bias added; the code is inverted.
  int value = linear >> 2;
  int mask;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (value > kUlawClip) value = kUlawClip;
  value += kUlawBias >> 2;
  const int segment = Segment(value, kUlawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Example: 1000 >> 2 = 250, plus 33 is 283, in segment 3 at position 1. The code 0x31 is sent as
  // 0xCE and decodes to 140 * 8 - 132 = 988.
  const int code = (segment << 4) | ((value >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t OstraG711_AlawToLinear(uint8_t alaw) {
  const int value = alaw ^ 0x55;
  int t = value & 0x0F;
  const int segment = (value & 0x70) >> 4;
  // The added 1 puts the result in the middle of its step, and 32 restores the leading bit that
  // segments above 0 imply.
  if (segment)
    t = (t + t + 1 + 32) << (segment + 2);
  else
    t = (t + t + 1) << 3;
  return static_cast<int16_t>((value & 0x80) ? t : -t);
}

int16_t OstraG711_UlawToLinear(uint8_t ulaw) {
  const int value = ~ulaw & 0xFF;
  int t = ((value & 0x0F) << 3) + kUlawBias;
  t <<= (value & 0x70) >> 4;
  return static_cast<int16_t>((value & 0x80) ? (kUlawBias - t) : (t - kUlawBias));
}

int16_t OstraG711_EncodeA(void* /*state*/, const int16_t* speech_in, int16_t len, uint8_t* encoded) {
  if (len < 0) return -1;
  for (int n = 0; n < len; ++n) encoded[n] = OstraG711_LinearToAlaw(speech_in[n]);
  return len;
}

int16_t OstraG711_EncodeU(void* /*state*/, const int16_t* speech_in, int16_t len, uint8_t* encoded) {
  if (len < 0) return -1;
  for (int n = 0; n < len; ++n) encoded[n] = OstraG711_LinearToUlaw(speech_in[n]);
  return len;
}

int16_t OstraG711_DecodeA(void* /*state*/, const uint8_t* encoded, int16_t len, int16_t* decoded,
                          int16_t* speech_type) {
  if (len < 0) return -1;
  for (int n = 0; n < len; ++n) decoded[n] = OstraG711_AlawToLinear(encoded[n]);
  *speech_type = 1;
  return len;
}

int16_t OstraG711_DecodeU(void* /*state*/, const uint8_t* encoded, int16_t len, int16_t* decoded,
                          int16_t* speech_type) {
  if (len < 0) return -1;
  for (int n = 0; n < len; ++n) decoded[n] = OstraG711_UlawToLinear(encoded[n]);
  *speech_type = 1;
  return len;
}

int OstraG711_DurationEst(void* /*state*/, const uint8_t* /*payload*/, int payload_length_bytes) {
  return payload_length_bytes;
}
