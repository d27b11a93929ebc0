// RTP packets in a stream file, as the video tests and the FEC benchmark
// exchange them with GStreamer. Free of GoogleTest so that benchmarks can
// use it; plain functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra::test {

// RFC 4571 framing (a 16-bit length before each packet), as GStreamer's
// rtpstreampay writes and rtpstreamdepay reads.
inline std::vector<std::vector<uint8_t>> ParseRtpStream(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> packets;
  size_t pos = 0;
  while (pos + 2 <= file.size()) {
    const size_t length = (file[pos] << 8) | file[pos + 1];
    if (pos + 2 + length > file.size()) break;
    packets.emplace_back(file.begin() + pos + 2, file.begin() + pos + 2 + length);
    pos += 2 + length;
  }
  return packets;
}

inline void AppendRtpStream(const std::vector<uint8_t>& packet, std::vector<uint8_t>* file) {
  file->push_back(static_cast<uint8_t>(packet.size() >> 8));
  file->push_back(static_cast<uint8_t>(packet.size()));
  file->insert(file->end(), packet.begin(), packet.end());
}

}  // namespace ostra::test
