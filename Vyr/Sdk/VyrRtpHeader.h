// The RTP header record (RFC 3550) with its checked reader and its writer,
// and the header generator of a sending source: a random SSRC, a random
// first time stamp and a random 15-bit first sequence number, so that a
// stream's first packets never sit next to a wrap.
//
// Records are plain values; a generator belongs to its sender's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

constexpr uint8_t VYR_RTP_VERSION = 2;
constexpr size_t VYR_RTP_FIXED_HEADER_SIZE = 12;
constexpr size_t VYR_RTP_MAX_CSRCS = 15;
constexpr uint8_t VYR_RTP_MAX_PAYLOAD_TYPE = 127;

struct VyrRtpHeader {
  bool padding = false;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::vector<uint32_t> csrcs;
  bool hasExtension = false;
  uint16_t extensionProfile = 0;
  std::vector<uint8_t> extension;  // whole 32-bit words
};

// The header's size on the wire.
size_t VyrRtpHeaderGetSize(const VyrRtpHeader& header);
// Appends the header; false for more than 15 CSRCs, a payload type above
// 127 or an extension that is not whole words (or longer than 65535 words).
bool VyrRtpHeaderWrite(const VyrRtpHeader& header, std::vector<uint8_t>* out);
// Reads a packet's header; every count and length is checked against the
// packet. On success `payloadOffset` and `payloadSize` give the payload
// without its padding.
bool VyrRtpHeaderParse(const uint8_t* data, size_t size, VyrRtpHeader* header, size_t* payloadOffset,
                       size_t* payloadSize);
// Sets the header's extension to `block` (padded by the caller) under `profile`.
bool VyrRtpHeaderSetExtension(VyrRtpHeader* header, uint16_t profile, const std::vector<uint8_t>& block);
void VyrRtpHeaderClearExtension(VyrRtpHeader* header);

class VyrRtpHeaderGenerator {
 public:
  // A random SSRC; `seed` 0 takes one from the system.
  explicit VyrRtpHeaderGenerator(uint32_t seed = 0);
  uint32_t ssrc() const { return ssrc_; }
  void SetSsrc(uint32_t ssrc) { ssrc_ = ssrc; }
  // The next header of the stream: the sequence number counts up from its
  // random start, the time stamp is the random base plus `mediaTime` (in
  // clock ticks since the stream began).
  VyrRtpHeader Next(uint8_t payloadType, bool marker, uint32_t mediaTime);
  uint16_t nextSequenceNumber() const { return sequence_; }
  uint32_t timestampBase() const { return timestampBase_; }

 private:
  std::mt19937 random_;
  uint32_t ssrc_;
  uint16_t sequence_;
  uint32_t timestampBase_;
};

// A random 32-bit value for SSRCs and the like (any thread).
uint32_t VyrRandomUint32();
