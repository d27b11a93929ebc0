// Small builders shared by the SRTP and channel tests: key params, crypto
// attributes and RTP/RTCP packets with room for the SRTP trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/buffer.h"
#include "libdrellmobile/media/rtputils.h"
#include "libdrellmobile/session/codec.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid::test {

// "inline:" and the base64 of `len` bytes counting up from `seed`.
inline std::string KeyParams(uint8_t seed, size_t len = 30) {
  std::string raw;
  for (size_t i = 0; i < len; ++i) raw.push_back(static_cast<char>(seed + i));
  std::string b64;
  drell_base::Base64::EncodeFromArray(raw.data(), raw.size(), &b64);
  return "inline:" + b64;
}

inline CryptoParams Crypto(int tag, const std::string& suite, uint8_t seed) {
  return CryptoParams(tag, suite, KeyParams(seed), "");
}

// The two audio suites as an offer lists them.
inline std::vector<CryptoParams> AudioOffer(uint8_t seed) {
  return {Crypto(0, CS_AES_CM_128_HMAC_SHA1_32, seed), Crypto(1, CS_AES_CM_128_HMAC_SHA1_80, seed + 1)};
}

// A 12-byte RTP header and `payload_len` bytes, with 64 bytes to spare.
inline drell_base::Buffer RtpPacket(uint32_t ssrc, int seq, size_t payload_len = 20, int payload_type = 111) {
  // Sized to the packet first and grown after: made in one step, g++ 12 at -O3
  // follows a wrapped capacity into SetLength's growth and warns of an
  // allocation too large for any object (-Walloc-size-larger-than).
  const size_t length = kMinRtpPacketLen + payload_len;
  drell_base::Buffer packet(nullptr, 0, length);
  packet.SetLength(length);
  packet.SetCapacity(length + 64);
  RtpHeader header;
  header.payload_type = payload_type;
  header.seq_num = seq;
  header.timestamp = static_cast<uint32_t>(seq) * 960;
  header.ssrc = ssrc;
  WriteRtpHeader(packet.data(), packet.length(), header);
  for (size_t i = 0; i < payload_len; ++i) packet.data()[kMinRtpPacketLen + i] = static_cast<uint8_t>(i * 7 + seq);
  return packet;
}

// An RTCP receiver report of `ssrc` with no blocks (8 bytes), room to spare.
inline drell_base::Buffer RtcpPacket(uint32_t ssrc, int type = 201) {
  drell_base::Buffer packet(nullptr, 0, 8 + 64);
  packet.SetLength(8);
  packet.data()[0] = 0x80;
  packet.data()[1] = static_cast<uint8_t>(type);
  packet.data()[3] = 1;
  SetBE32(packet.data(), 4, ssrc);
  return packet;
}

inline std::string Bytes(const drell_base::Buffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

}  // namespace corvid::test
