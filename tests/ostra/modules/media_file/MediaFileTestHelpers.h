// Helpers of the media file tests: whole-file reads and writes, little-endian
// fields, codec records and an in-memory stream pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"

namespace mftest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Byte by byte, as the others: g++ 12 at -O3 takes a range insert into the
// empty vector for a write past its end (a false -Wstringop-overflow).
inline void Append(std::vector<uint8_t>& b, const char* four) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(four[i]));
}
inline void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Append16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A WAV file with the given format, an optional chunk before "fmt ", and data.
inline std::vector<uint8_t> MakeWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    const std::vector<uint8_t>& data, bool list_chunk_first = false) {
  std::vector<uint8_t> b;
  Append(b, "RIFF");
  Append32(b, 0);
  Append(b, "WAVE");
  if (list_chunk_first) {
    Append(b, "LIST");
    Append32(b, 6);
    Append(b, "INFO");
    b.push_back(0);
    b.push_back(0);
  }
  Append(b, "fmt ");
  Append32(b, 16);
  Append16(b, tag);
  Append16(b, channels);
  Append32(b, rate);
  Append32(b, rate * channels * bits / 8);
  Append16(b, static_cast<uint16_t>(channels * bits / 8));
  Append16(b, bits);
  Append(b, "data");
  Append32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

inline ostra::CodecInst Codec(const char* name, int pltype, int freq, int pacsize, int channels, int rate) {
  ostra::CodecInst c;
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
  return c;
}

// Bytes in memory, readable from the start; rewinding works when `can_rewind`.
class MemoryStream : public ostra::InStream, public ostra::OutStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}, bool can_rewind = true)
      : bytes_(std::move(bytes)), can_rewind_(can_rewind) {}
  int Read(void* buf, int len) override {
    int n = std::min<int>(len, static_cast<int>(bytes_.size() - pos_));
    if (n > 0) std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n > 0 ? n : 0;
    return n;
  }
  bool Write(const void* buf, int len) override {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    if (pos_ + len > bytes_.size()) bytes_.resize(pos_ + len);
    std::memcpy(bytes_.data() + pos_, p, len);
    pos_ += len;
    return true;
  }
  int Rewind() override {
    if (!can_rewind_) return -1;
    pos_ = 0;
    return 0;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  bool can_rewind_;
};

}  // namespace mftest
