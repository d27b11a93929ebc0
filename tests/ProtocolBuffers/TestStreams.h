// Input streams for tests: deliver bytes in chunks of chosen sizes, so a
// parse sees its input split at any byte.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "ProtocolBuffers/PBIOStream.h"

class ChunkedInputStream : public PBInputStream {
 public:
  // Hands out at most `chunk` bytes per read (or the sizes in `pattern`, cycling).
  ChunkedInputStream(std::vector<uint8_t> bytes, std::vector<size_t> pattern)
      : bytes_(std::move(bytes)), pattern_(std::move(pattern)) {}
  int64_t read(uint8_t* buffer, size_t maxLength) override {
    size_t want = pattern_.empty() ? maxLength : pattern_[next_++ % pattern_.size()];
    size_t n = std::min({want, maxLength, bytes_.size() - position_});
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  void open() override { opened_ = true; }
  void close() override { closed_ = true; }
  bool opened_ = false;
  bool closed_ = false;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> pattern_;
  size_t next_ = 0;
  size_t position_ = 0;
};

// One record repeated without end (a hostile peer that never stops).
class EndlessInputStream : public PBInputStream {
 public:
  explicit EndlessInputStream(std::vector<uint8_t> record) : record_(std::move(record)) {}
  int64_t read(uint8_t* buffer, size_t maxLength) override {
    for (size_t i = 0; i < maxLength; ++i) buffer[i] = record_[(total_ + i) % record_.size()];
    total_ += maxLength;
    return static_cast<int64_t>(maxLength);
  }
  uint64_t total_ = 0;

 private:
  std::vector<uint8_t> record_;
};
