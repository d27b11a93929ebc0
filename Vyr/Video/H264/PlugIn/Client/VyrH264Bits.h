// MSB-first bit reading and writing with Exp-Golomb codes, for the SEI
// messages of the H.264 payloads.
//
// Plain values: one holder's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VyrH264BitWriter {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) PutBit((value >> (i - 1)) & 1);
  }
  void PutUe(uint32_t value) {
    const uint64_t coded = uint64_t{value} + 1;
    unsigned length = 0;
    while ((coded >> length) > 1) ++length;
    Put(0, length);
    for (unsigned i = length + 1; i > 0; --i) PutBit(static_cast<uint32_t>((coded >> (i - 1)) & 1));
  }
  // rbsp_trailing_bits: a one, then zeros to the byte.
  void Trail() {
    PutBit(1);
    while (bit_ != 0) PutBit(0);
  }
  bool Aligned() const { return bit_ == 0; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void PutBit(uint32_t b) {
    if (bit_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
    bit_ = (bit_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  unsigned bit_ = 0;
};

class VyrH264BitReader {
 public:
  VyrH264BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // False once a read ran past the end; reads then give 0.
  bool ok() const { return ok_; }
  uint32_t Get(unsigned bits) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i) v = (v << 1) | GetBit();
    return v;
  }
  uint32_t GetUe() {
    unsigned zeros = 0;
    while (ok_ && GetBit() == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    if (!ok_) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Get(zeros));
  }

 private:
  uint32_t GetBit() {
    if (pos_ >= size_ * 8) {
      ok_ = false;
      return 0;
    }
    const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};
