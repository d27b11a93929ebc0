// Fixtures of the RTP/RTCP tests: a clock the test moves, a transport that
// keeps or forwards what a module sends, and packet builders.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra::test {

// Virtual time: milliseconds from 0, NTP from a fixed wall-clock start.
class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(int64_t startMs = 100000) : nowUs_(startMs * 1000) {}
  int64_t TimeInMilliseconds() override { return nowUs_ / 1000; }
  int64_t TimeInMicroseconds() override { return nowUs_; }
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override {
    const int64_t us = nowUs_ + kNtpBaseUs;
    secs = static_cast<uint32_t>(us / 1000000);
    frac = static_cast<uint32_t>(static_cast<double>(us % 1000000) / 1e6 * kMagicNtpFractionalUnit);
  }
  void AdvanceMs(int64_t ms) { nowUs_ += ms * 1000; }
  void AdvanceUs(int64_t us) { nowUs_ += us; }
  void SetUs(int64_t us) { nowUs_ = us; }

 private:
  // An NTP time in 2026, so that seconds and fractions are realistic.
  static constexpr int64_t kNtpBaseUs = (3976000000LL) * 1000000LL;
  int64_t nowUs_;
};

// Keeps every datagram; optionally hands it on at once.
class RecordingTransport : public Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    rtp.emplace_back(bytes, bytes + len);
    if (onRtp) onRtp(bytes, len);
    return len;
  }
  int SendRTCPPacket(int, const void* data, int len) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    rtcp.emplace_back(bytes, bytes + len);
    if (onRtcp) onRtcp(bytes, len);
    return failRtcp ? -1 : len;
  }
  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
  std::function<void(const uint8_t*, int)> onRtp;
  std::function<void(const uint8_t*, int)> onRtcp;
  bool failRtcp = false;
};

inline CodecInst Pcmu() {
  CodecInst codec;
  codec.pltype = 0;
  snprintf(codec.plname, sizeof(codec.plname), "PCMU");
  codec.plfreq = 8000;
  codec.pacsize = 160;
  codec.channels = 1;
  codec.rate = 64000;
  return codec;
}

inline CodecInst Codec(int pltype, const char* name, int freq, int channels = 1, int rate = 0) {
  CodecInst codec;
  codec.pltype = pltype;
  snprintf(codec.plname, sizeof(codec.plname), "%s", name);
  codec.plfreq = freq;
  codec.pacsize = freq / 50;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

// A 12-byte RTP header and a payload.
inline std::vector<uint8_t> RtpPacket(uint8_t payloadType, bool marker, uint16_t seq, uint32_t timestamp,
                                      uint32_t ssrc, size_t payloadBytes = 160) {
  std::vector<uint8_t> packet(12 + payloadBytes, 0xd5);
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>(payloadType | (marker ? 0x80 : 0));
  packet[2] = static_cast<uint8_t>(seq >> 8);
  packet[3] = static_cast<uint8_t>(seq);
  for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  return packet;
}

// Appends byte by byte: g++ 12 at -O3 takes vector::insert of a list into a
// full vector for a write past its end (a false -Warray-bounds).
inline void AppendBytes(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) v.push_back(b);
}

}  // namespace ostra::test
