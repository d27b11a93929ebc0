/*
 * Converts between RTCP compound packets and message structures. Parsing walks the buffer header
 * by header, checks each length and hands the body to ReadMessage, which picks a reader by packet
 * type; the caller receives the messages only if all of them parse. Each writer appends one
 * complete message to the output, so successive calls build a compound. The writers check their
 * limits before appending, so a refused call leaves the output as it was.
 */
#include "Vyr/Rtp/VyrRtcpCompound.h"

namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kSsrcSize = 4;
constexpr size_t kSenderInfoSize = 20;
constexpr size_t kReportBlockSize = 24;
constexpr size_t kFeedbackHeadSize = 8;  // sender and media SSRC
constexpr size_t kNackItemSize = 4;
constexpr size_t kFirItemSize = 8;
constexpr size_t kWord = 4;
constexpr uint8_t kVersion = 2;
// Bounds of a signed 24-bit number, the width the cumulative loss has in a report block.
constexpr int32_t kCumulativeLostMax = 0x7FFFFF;
constexpr int32_t kCumulativeLostMin = -0x800000;

// Network byte order, most significant octet first. Neither getter checks bounds, so callers must
// have checked the length.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t{Get16(p)} << 16) | Get16(p + 2); }

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  out->push_back(static_cast<uint8_t>(v >> 16));
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// Writes a header for a message of `bytes` bytes (a multiple of 4).
void PutHeader(std::vector<uint8_t>* out, uint8_t count, uint8_t packetType, size_t bytes) {
  // The count shares its octet with the version and the padding flag and has just the low five
  // bits, so a value above 31 would spill into them.
  out->push_back(static_cast<uint8_t>((kVersion << 6) | count));
  out->push_back(packetType);
  // The length field holds the message's 32-bit words less one: 32 bytes give 7.
  const size_t words = bytes / kWord - 1;
  out->push_back(static_cast<uint8_t>(words >> 8));
  out->push_back(static_cast<uint8_t>(words));
}

// Checks room for all blocks at once, so the loop can read without further tests. Bytes after the
// last counted block are ignored.
bool ReadReports(const uint8_t* p, const uint8_t* end, size_t count, std::vector<VyrRtcpReportBlock>* blocks) {
  if (static_cast<size_t>(end - p) < count * kReportBlockSize) return false;
  for (size_t i = 0; i < count; ++i, p += kReportBlockSize) {
    VyrRtcpReportBlock b;
    b.ssrc = Get32(p);
    b.fractionLost = p[4];
    const uint32_t lost = (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
    // Extends the sign of the 24-bit value: octets FF FF FE become 0xFFFFFFFE, which is -2.
    b.cumulativeLost = (lost & 0x800000) ? static_cast<int32_t>(lost | 0xFF000000u) : static_cast<int32_t>(lost);
    b.extendedHighestSequence = Get32(p + 8);
    b.jitter = Get32(p + 12);
    b.lastSenderReport = Get32(p + 16);
    b.delaySinceLastSenderReport = Get32(p + 20);
    blocks->push_back(b);
  }
  return true;
}

// Reads `count` chunks, each an SSRC and a list of items closed by an end item. A list that
// reaches the end of the body without one makes the whole message malformed.
bool ReadSdes(const uint8_t* p, const uint8_t* end, size_t count, std::vector<VyrRtcpSdesChunk>* chunks) {
  for (size_t c = 0; c < count; ++c) {
    if (end - p < static_cast<ptrdiff_t>(kSsrcSize)) return false;
    const uint8_t* chunkStart = p;
    VyrRtcpSdesChunk chunk;
    chunk.ssrc = Get32(p);
    p += kSsrcSize;
    for (;;) {
      if (p >= end) return false;  // no end item
      const uint8_t type = *p;
      if (type == VYR_RTCP_SDES_END) {
        ++p;
        break;
      }
      if (end - p < 2) return false;
      const size_t length = p[1];
      // Type and length octets are already known to be present, so the text is compared with what
      // remains after those two.
      if (static_cast<size_t>(end - p - 2) < length) return false;
      chunk.items.push_back({type, std::string(reinterpret_cast<const char*>(p + 2), length)});
      p += 2 + length;
    }
    // The end item's null octets run to the chunk's next word.
    const size_t used = static_cast<size_t>(p - chunkStart);
    // Rounds up to whole words counted from the chunk's start. An SSRC, a three-byte text with its
    // two head octets and the end item use 10 bytes, so the next chunk starts at 12.
    const size_t padded = (used + kWord - 1) / kWord * kWord;
    if (static_cast<size_t>(end - chunkStart) < padded) return false;
    p = chunkStart + padded;
    chunks->push_back(std::move(chunk));
  }
  return true;
}

bool ReadBye(const uint8_t* p, const uint8_t* end, size_t count, VyrRtcpMessage* m) {
  if (static_cast<size_t>(end - p) < count * kSsrcSize) return false;
  for (size_t i = 0; i < count; ++i, p += kSsrcSize) m->byeSsrcs.push_back(Get32(p));
  // The reason is optional and present only if bytes remain after the SSRCs. Its first octet is
  // the text length; whatever follows the text is ignored.
  if (p < end) {
    const size_t length = *p;
    if (static_cast<size_t>(end - p - 1) < length) return false;
    m->byeReason.assign(reinterpret_cast<const char*>(p + 1), length);
  }
  return true;
}

// A feedback message: both SSRCs, then whole items of `itemSize`.
bool ReadFeedbackHead(const uint8_t* p, const uint8_t* end, size_t itemSize, VyrRtcpMessage* m) {
  if (static_cast<size_t>(end - p) < kFeedbackHeadSize) return false;
  m->senderSsrc = Get32(p);
  m->mediaSsrc = Get32(p + 4);
  const size_t fci = static_cast<size_t>(end - p) - kFeedbackHeadSize;
  // An item size of 0 means the caller does not want the rest checked. Otherwise at least one item
  // and no partial one is required: 6 bytes of 4-byte items are refused. The item loops rely on
  // this to land exactly on `end`.
  return itemSize == 0 || (fci >= itemSize && fci % itemSize == 0);
}

// Reads one message's body [p, end); false when it is malformed. Vendor
// feedback that its reader refuses is left out, not counted malformed.
bool ReadMessage(uint8_t packetType, uint8_t count, const uint8_t* p, const uint8_t* end, VyrRtcpMessage* m) {
  // For feedback types `count` is not a count but the message format, which selects the layout.
  switch (packetType) {
    case VYR_RTCP_SR:
      if (static_cast<size_t>(end - p) < kSsrcSize + kSenderInfoSize) return false;
      m->senderSsrc = Get32(p);
      m->senderInfo.ntpTime = (uint64_t{Get32(p + 4)} << 32) | Get32(p + 8);
      m->senderInfo.rtpTimestamp = Get32(p + 12);
      m->senderInfo.packetCount = Get32(p + 16);
      m->senderInfo.octetCount = Get32(p + 20);
      return ReadReports(p + kSsrcSize + kSenderInfoSize, end, count, &m->reportBlocks);
    case VYR_RTCP_RR:
      if (static_cast<size_t>(end - p) < kSsrcSize) return false;
      m->senderSsrc = Get32(p);
      return ReadReports(p + kSsrcSize, end, count, &m->reportBlocks);
    case VYR_RTCP_SDES:
      return ReadSdes(p, end, count, &m->chunks);
    case VYR_RTCP_BYE:
      return ReadBye(p, end, count, m);
    case VYR_RTCP_RTPFB:
      if (count == VYR_RTCP_RTPFB_NACK) {
        if (!ReadFeedbackHead(p, end, kNackItemSize, m)) return false;
        for (const uint8_t* item = p + kFeedbackHeadSize; item < end; item += kNackItemSize) {
          m->nacks.push_back({m->senderSsrc, m->mediaSsrc, Get16(item), Get16(item + 2)});
        }
        return true;
      }
      if (!ReadFeedbackHead(p, end, 0, m)) return false;
      // The vendor reader gets the body from the sender SSRC on, not just the part after both
      // SSRCs. If it refuses, the message is kept with hasVendorFeedback false.
      if (count == VYR_RTCP_RTPFB_ABAFB) m->hasVendorFeedback = VyrRtcpRtpfbAbafbAssignFromBuffer(&m->rtpfbAbafb, p, end);
      return true;
    case VYR_RTCP_PSFB:
      if (count == VYR_RTCP_PSFB_FIR) {
        if (!ReadFeedbackHead(p, end, kFirItemSize, m)) return false;
        for (const uint8_t* item = p + kFeedbackHeadSize; item < end; item += kFirItemSize) {
          // The sequence number is the item's fifth octet; the three after it are skipped.
          m->firs.push_back({Get32(item), item[4]});
        }
        return true;
      }
      if (!ReadFeedbackHead(p, end, 0, m)) return false;
      if (count == VYR_RTCP_PSFB_AFB) m->hasVendorFeedback = VyrRtcpPsfbAfbAssignFromBuffer(&m->afb, p, end);
      return true;
    default:
      // An unknown type is no error: the message is kept with its type and format alone, so it
      // does not spoil the rest of the compound.
      return true;
  }
}

// The size is later written as a single length octet, so longer text has to be refused beforehand.
bool TextFits(const std::string& text) { return text.size() <= VYR_RTCP_MAX_SDES_TEXT; }

void PutReports(const std::vector<VyrRtcpReportBlock>& blocks, std::vector<uint8_t>* out) {
  for (const auto& b : blocks) {
    Put32(out, b.ssrc);
    int32_t lost = b.cumulativeLost;
    // Clamped rather than cut to 24 bits: 9000000 is 0x895440, whose top bit would make it read
    // back as negative. It is sent as 0x7FFFFF instead, while -2 goes out as 0xFFFFFE.
    if (lost > kCumulativeLostMax) lost = kCumulativeLostMax;
    if (lost < kCumulativeLostMin) lost = kCumulativeLostMin;
    Put32(out, (uint32_t{b.fractionLost} << 24) | (static_cast<uint32_t>(lost) & 0xFFFFFF));
    Put32(out, b.extendedHighestSequence);
    Put32(out, b.jitter);
    Put32(out, b.lastSenderReport);
    Put32(out, b.delaySinceLastSenderReport);
  }
}

}  // namespace

// Messages collect in a local list, so after a failure the caller's list is empty rather than
// partly filled.
bool VyrRtcpParseCompound(const uint8_t* data, size_t size, std::vector<VyrRtcpMessage>* messages) {
  messages->clear();
  if (data == nullptr || size < kHeaderSize) return false;
  std::vector<VyrRtcpMessage> read;
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < kHeaderSize) return false;
    const uint8_t* head = data + pos;
    if ((head[0] >> 6) != kVersion) return false;
    // Undoes the less-one coding, so a field of 0 still gives 4 bytes and the loop always
    // advances.
    const size_t length = (size_t{Get16(head + 2)} + 1) * kWord;
    if (length > size - pos) return false;
    size_t body = length;
    if (head[0] & 0x20) {
      // Only the last message may be padded, and the count must leave its header.
      if (pos + length != size) return false;
      // The last octet says how many octets to drop, itself included. A 16-byte message with a pad
      // of 4 leaves body bytes 4 to 11 for the reader. A bare header with the flag set fails here,
      // since no non-zero pad fits.
      const uint8_t pad = head[length - 1];
      if (pad == 0 || pad > length - kHeaderSize) return false;
      body -= pad;
    }
    VyrRtcpMessage m;
    m.packetType = head[1];
    m.format = head[0] & 0x1F;
    if (!ReadMessage(m.packetType, m.format, head + kHeaderSize, head + body, &m)) return false;
    read.push_back(std::move(m));
    pos += length;
  }
  *messages = std::move(read);
  return true;
}

bool VyrRtcpWriteSenderReport(uint32_t ssrc, const VyrRtcpSenderInfo& info,
                              const std::vector<VyrRtcpReportBlock>& blocks, std::vector<uint8_t>* out) {
  if (blocks.size() > VYR_RTCP_MAX_COUNT) return false;
  // With two report blocks the size is 4 + 4 + 20 + 48 = 76 bytes, so the length field is 18.
  PutHeader(out, static_cast<uint8_t>(blocks.size()), VYR_RTCP_SR,
            kHeaderSize + kSsrcSize + kSenderInfoSize + kReportBlockSize * blocks.size());
  Put32(out, ssrc);
  Put32(out, static_cast<uint32_t>(info.ntpTime >> 32));
  Put32(out, static_cast<uint32_t>(info.ntpTime));
  Put32(out, info.rtpTimestamp);
  Put32(out, info.packetCount);
  Put32(out, info.octetCount);
  PutReports(blocks, out);
  return true;
}

bool VyrRtcpWriteReceiverReport(uint32_t ssrc, const std::vector<VyrRtcpReportBlock>& blocks,
                                std::vector<uint8_t>* out) {
  // An empty block list is accepted and gives an 8-byte report with a count of 0.
  if (blocks.size() > VYR_RTCP_MAX_COUNT) return false;
  PutHeader(out, static_cast<uint8_t>(blocks.size()), VYR_RTCP_RR,
            kHeaderSize + kSsrcSize + kReportBlockSize * blocks.size());
  Put32(out, ssrc);
  PutReports(blocks, out);
  return true;
}

bool VyrRtcpWriteSdes(const std::vector<VyrRtcpSdesChunk>& chunks, std::vector<uint8_t>* out) {
  if (chunks.size() > VYR_RTCP_MAX_COUNT) return false;
  // Built apart because the header needs the final length first, and because a refused item must
  // not leave half a message in `out`.
  std::vector<uint8_t> body;
  for (const auto& chunk : chunks) {
    const size_t start = body.size();
    Put32(&body, chunk.ssrc);
    for (const auto& item : chunk.items) {
      // An item of the end type would close the list early for a reader, which would then misread
      // what follows.
      if (item.type == VYR_RTCP_SDES_END || !TextFits(item.text)) return false;
      body.push_back(item.type);
      body.push_back(static_cast<uint8_t>(item.text.size()));
      body.insert(body.end(), item.text.begin(), item.text.end());
    }
    // At least one null octet ends the list, more fill the word.
    body.push_back(VYR_RTCP_SDES_END);
    while ((body.size() - start) % kWord != 0) body.push_back(VYR_RTCP_SDES_END);
  }
  PutHeader(out, static_cast<uint8_t>(chunks.size()), VYR_RTCP_SDES, kHeaderSize + body.size());
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

bool VyrRtcpWriteBye(const std::vector<uint32_t>& ssrcs, const std::string& reason, std::vector<uint8_t>* out) {
  if (ssrcs.size() > VYR_RTCP_MAX_COUNT || !TextFits(reason)) return false;
  std::vector<uint8_t> body;
  for (uint32_t ssrc : ssrcs) Put32(&body, ssrc);
  // An empty reason writes no length octet at all. With one SSRC and a four-letter reason the body
  // is 4 + 1 + 4 = 9 bytes, filled with zeros to 12.
  if (!reason.empty()) {
    body.push_back(static_cast<uint8_t>(reason.size()));
    body.insert(body.end(), reason.begin(), reason.end());
    while (body.size() % kWord != 0) body.push_back(0);
  }
  PutHeader(out, static_cast<uint8_t>(ssrcs.size()), VYR_RTCP_BYE, kHeaderSize + body.size());
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

bool VyrRtcpWriteFir(uint32_t senderSsrc, const std::vector<VyrRtcpFirEntry>& entries, std::vector<uint8_t>* out) {
  // ReadFeedbackHead also demands at least one item, so an empty request could not be read back.
  if (entries.empty()) return false;
  PutHeader(out, VYR_RTCP_PSFB_FIR, VYR_RTCP_PSFB, kHeaderSize + kFeedbackHeadSize + kFirItemSize * entries.size());
  Put32(out, senderSsrc);
  Put32(out, 0);  // the media source is named in each item
  for (const auto& entry : entries) {
    Put32(out, entry.ssrc);
    // The shift puts the sequence number in the first octet, where ReadMessage looks for it, and
    // leaves the other three zero.
    Put32(out, uint32_t{entry.sequenceNumber} << 24);
  }
  return true;
}
