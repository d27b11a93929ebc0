// Frame layout of iLBC: every parameter's width, packed most significant bit
// first into exactly bytes_per_frame bytes, and the codebook index conversion
// that fits the narrowed stages into 7 bits.
#include <cstring>

#include "ostra/codecs/ilbc/ilbc_internal.h"

namespace ostra_ilbc {
namespace {

class BitWriter {
 public:
  BitWriter(uint8_t* out, int bytes) : out_(out), bytes_(bytes) { std::memset(out, 0, bytes); }
  void Put(int value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (position_ >= bytes_ * 8) return;  // never past the frame
      if ((value >> b) & 1) out_[position_ >> 3] |= static_cast<uint8_t>(0x80 >> (position_ & 7));
      ++position_;
    }
  }

 private:
  uint8_t* out_;
  int bytes_;
  int position_ = 0;
};

class BitReader {
 public:
  BitReader(const uint8_t* in, int bytes) : in_(in), bytes_(bytes) {}
  int16_t Get(int bits) {
    int value = 0;
    for (int b = 0; b < bits; ++b) {
      int bit = 0;
      if (position_ < bytes_ * 8) bit = (in_[position_ >> 3] >> (7 - (position_ & 7))) & 1;  // never past the payload
      value = (value << 1) | bit;
      ++position_;
    }
    return static_cast<int16_t>(value);
  }

 private:
  const uint8_t* in_;
  int bytes_;
  int position_ = 0;
};

constexpr int kLsfBits[3] = {6, 7, 7};
constexpr int kGainBits[kStages] = {5, 4, 3};

// Visits every field of a frame in packing order with its width.
template <typename Visit>
void ForEachField(FrameParameters* p, const ModeParameters& m, Visit visit) {
  for (int i = 0; i < 3 * m.lpc_analyses; ++i) visit(p->lsf[i], kLsfBits[i % 3]);
  visit(p->start, m.mode == 20 ? 2 : 3);
  visit(p->state_first, 1);
  visit(p->scale_index, 6);
  for (int i = 0; i < m.state_short_length; ++i) visit(p->state[i], 3);
  const int parts = m.analysis_subframes + 1;
  for (int i = 0; i < 3 * parts; ++i) visit(p->cb[i], CodebookBits(m, i));
  for (int i = 0; i < 3 * parts; ++i) visit(p->gain[i], kGainBits[i % 3]);
  visit(p->empty, 1);
}

}  // namespace

int CodebookBits(const ModeParameters&, int index) {
  if (index < 3) return 7;           // start-block remainder
  if (index < 6) return index == 3 ? 8 : 7;  // first subframe after it
  return 8;
}

void ConvertIndicesForPacking(int16_t* cb) {
  for (int k = 4; k < 6; ++k) {
    if (cb[k] >= 108 && cb[k] < 172)
      cb[k] = static_cast<int16_t>(cb[k] - 64);
    else if (cb[k] >= 236)
      cb[k] = static_cast<int16_t>(cb[k] - 128);
  }
}

void ConvertIndicesFromPacking(int16_t* cb) {
  for (int k = 4; k < 6; ++k) {
    if (cb[k] >= 44 && cb[k] < 108)
      cb[k] = static_cast<int16_t>(cb[k] + 64);
    else if (cb[k] >= 108 && cb[k] < 128)
      cb[k] = static_cast<int16_t>(cb[k] + 128);
  }
}

void PackFrame(const FrameParameters& p, const ModeParameters& m, uint8_t* out) {
  BitWriter writer(out, m.bytes_per_frame);
  FrameParameters copy = p;
  ForEachField(&copy, m, [&](int16_t& field, int bits) { writer.Put(field, bits); });
}

void UnpackFrame(const uint8_t* in, const ModeParameters& m, FrameParameters* p) {
  std::memset(p, 0, sizeof(*p));
  BitReader reader(in, m.bytes_per_frame);
  ForEachField(p, m, [&](int16_t& field, int bits) { field = reader.Get(bits); });
}

}  // namespace ostra_ilbc
