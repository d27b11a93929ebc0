// RTCP compound packets (RFC 3550, with the feedback of RFC 4585 and the
// FIR of RFC 5104): the records of the messages the RTP session sends and
// reads (SR, RR, SDES, BYE, generic NACK, FIR and the vendor feedback), their
// writers, and the parser. The parser checks every length word, count and
// feedback item against the datagram before it reads them: a datagram with a
// message that does not fit is refused whole; a message of a type it does
// not know is skipped.
//
// No state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Vyr/Rtp/VyrRtcpPacket.h"

enum VyrRtcpPacketType : uint8_t {
  VYR_RTCP_SR = 200,
  VYR_RTCP_RR = 201,
  VYR_RTCP_SDES = 202,
  VYR_RTCP_BYE = 203,
  VYR_RTCP_APP = 204,
};
constexpr uint8_t VYR_RTCP_PSFB_FIR = 4;
enum VyrRtcpSdesType : uint8_t { VYR_RTCP_SDES_END = 0, VYR_RTCP_SDES_CNAME = 1, VYR_RTCP_SDES_NAME = 2 };
// Five bits of count: at most 31 report blocks, chunks or BYE sources per message.
constexpr size_t VYR_RTCP_MAX_COUNT = 31;
constexpr size_t VYR_RTCP_MAX_SDES_TEXT = 255;

struct VyrRtcpReportBlock {
  uint32_t ssrc = 0;
  uint8_t fractionLost = 0;    // 1/256 units
  int32_t cumulativeLost = 0;  // 24 bits, signed
  uint32_t extendedHighestSequence = 0;
  uint32_t jitter = 0;  // RTP clock ticks
  uint32_t lastSenderReport = 0;
  uint32_t delaySinceLastSenderReport = 0;  // 1/65536 s
};

struct VyrRtcpSenderInfo {
  uint64_t ntpTime = 0;
  uint32_t rtpTimestamp = 0;
  uint32_t packetCount = 0;
  uint32_t octetCount = 0;
};

struct VyrRtcpSdesItem {
  uint8_t type = VYR_RTCP_SDES_CNAME;
  std::string text;
};

struct VyrRtcpSdesChunk {
  uint32_t ssrc = 0;
  std::vector<VyrRtcpSdesItem> items;
};

struct VyrRtcpFirEntry {
  uint32_t ssrc = 0;
  uint8_t sequenceNumber = 0;
};

// One message of a compound: the fields its type uses are filled.
struct VyrRtcpMessage {
  uint8_t packetType = 0;
  uint8_t format = 0;  // the header's five-bit count or feedback format
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  VyrRtcpSenderInfo senderInfo;
  std::vector<VyrRtcpReportBlock> reportBlocks;
  std::vector<VyrRtcpSdesChunk> chunks;
  std::vector<uint32_t> byeSsrcs;
  std::string byeReason;
  std::vector<VyrRtcpGenericNack> nacks;
  std::vector<VyrRtcpFirEntry> firs;
  bool hasVendorFeedback = false;
  VyrRtcpRtpfbAbafb rtpfbAbafb;
  VyrRtcpPsfbAfb afb;
};

// False (and `messages` left empty) when any message is malformed.
bool VyrRtcpParseCompound(const uint8_t* data, size_t size, std::vector<VyrRtcpMessage>* messages);

// Writers append one message; false when a count or text does not fit.
bool VyrRtcpWriteSenderReport(uint32_t ssrc, const VyrRtcpSenderInfo& info,
                              const std::vector<VyrRtcpReportBlock>& blocks, std::vector<uint8_t>* out);
bool VyrRtcpWriteReceiverReport(uint32_t ssrc, const std::vector<VyrRtcpReportBlock>& blocks,
                                std::vector<uint8_t>* out);
bool VyrRtcpWriteSdes(const std::vector<VyrRtcpSdesChunk>& chunks, std::vector<uint8_t>* out);
bool VyrRtcpWriteBye(const std::vector<uint32_t>& ssrcs, const std::string& reason, std::vector<uint8_t>* out);
bool VyrRtcpWriteFir(uint32_t senderSsrc, const std::vector<VyrRtcpFirEntry>& entries, std::vector<uint8_t>* out);
