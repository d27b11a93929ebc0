// A minimal Ogg Opus file writer for the opusdec peer test: the two header
// packets and one audio packet per page, granule positions taken from the
// RTP time stamps (48 kHz, the same clock Opus's granules count).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace acmtest {

class OggOpusWriter {
 public:
  explicit OggOpusWriter(int channels) : channels_(channels) {
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels)};
    Put16(head, 0);      // pre-skip
    Put32(head, 48000);  // input rate
    Put16(head, 0);      // gain
    head.push_back(0);   // mapping family
    Page(head, 0, 0x02);
    std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    Put32(tags, 5);
    tags.insert(tags.end(), {'r', 'e', 'l', 'l', 'x'});
    Put32(tags, 0);
    Page(tags, 0, 0);
  }
  void AddPacket(const std::vector<uint8_t>& packet, uint64_t granule, bool last) {
    Page(packet, granule, last ? 0x04 : 0);
  }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  static void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static uint32_t Crc(const std::vector<uint8_t>& data) {
    uint32_t crc = 0;
    for (uint8_t byte : data) {
      crc ^= static_cast<uint32_t>(byte) << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  }
  void Page(const std::vector<uint8_t>& packet, uint64_t granule, uint8_t flags) {
    std::vector<uint8_t> p = {'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i) p.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    Put32(p, 0x52454c4c);  // stream serial
    Put32(p, sequence_++);
    Put32(p, 0);  // CRC, filled below
    std::vector<uint8_t> lacing;
    size_t left = packet.size();
    while (left >= 255) {
      lacing.push_back(255);
      left -= 255;
    }
    lacing.push_back(static_cast<uint8_t>(left));
    p.push_back(static_cast<uint8_t>(lacing.size()));
    p.insert(p.end(), lacing.begin(), lacing.end());
    p.insert(p.end(), packet.begin(), packet.end());
    const uint32_t crc = Crc(p);
    for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    out_.insert(out_.end(), p.begin(), p.end());
  }
  int channels_;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace acmtest
