#include "Vyr/Sdk/VyrRtpHeader.h"

#include <mutex>

namespace {

constexpr size_t kExtensionHeadSize = 4;
constexpr size_t kWord = 4;
constexpr uint32_t kMaxExtensionWords = 0xFFFF;
constexpr uint16_t kFirstSequenceMask = 0x7FFF;

void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t{Get16(p)} << 16) | Get16(p + 2); }

}  // namespace

size_t VyrRtpHeaderGetSize(const VyrRtpHeader& header) {
  size_t size = VYR_RTP_FIXED_HEADER_SIZE + kWord * header.csrcs.size();
  if (header.hasExtension) size += kExtensionHeadSize + header.extension.size();
  return size;
}

bool VyrRtpHeaderWrite(const VyrRtpHeader& header, std::vector<uint8_t>* out) {
  if (header.csrcs.size() > VYR_RTP_MAX_CSRCS || header.payloadType > VYR_RTP_MAX_PAYLOAD_TYPE) return false;
  if (header.hasExtension &&
      (header.extension.size() % kWord != 0 || header.extension.size() / kWord > kMaxExtensionWords)) {
    return false;
  }
  out->push_back(static_cast<uint8_t>((VYR_RTP_VERSION << 6) | (header.padding ? 0x20 : 0) |
                                      (header.hasExtension ? 0x10 : 0) | header.csrcs.size()));
  out->push_back(static_cast<uint8_t>((header.marker ? 0x80 : 0) | header.payloadType));
  Put16(out, header.sequenceNumber);
  Put32(out, header.timestamp);
  Put32(out, header.ssrc);
  for (uint32_t csrc : header.csrcs) Put32(out, csrc);
  if (header.hasExtension) {
    Put16(out, header.extensionProfile);
    Put16(out, static_cast<uint16_t>(header.extension.size() / kWord));
    out->insert(out->end(), header.extension.begin(), header.extension.end());
  }
  return true;
}

bool VyrRtpHeaderParse(const uint8_t* data, size_t size, VyrRtpHeader* header, size_t* payloadOffset,
                       size_t* payloadSize) {
  if (data == nullptr || size < VYR_RTP_FIXED_HEADER_SIZE || (data[0] >> 6) != VYR_RTP_VERSION) return false;
  VyrRtpHeader h;
  h.padding = (data[0] & 0x20) != 0;
  h.hasExtension = (data[0] & 0x10) != 0;
  const size_t csrcCount = data[0] & 0x0F;
  h.marker = (data[1] & 0x80) != 0;
  h.payloadType = data[1] & 0x7F;
  h.sequenceNumber = Get16(data + 2);
  h.timestamp = Get32(data + 4);
  h.ssrc = Get32(data + 8);
  size_t pos = VYR_RTP_FIXED_HEADER_SIZE;
  if (size - pos < kWord * csrcCount) return false;
  for (size_t i = 0; i < csrcCount; ++i, pos += kWord) h.csrcs.push_back(Get32(data + pos));
  if (h.hasExtension) {
    if (size - pos < kExtensionHeadSize) return false;
    h.extensionProfile = Get16(data + pos);
    const size_t length = kWord * Get16(data + pos + 2);
    pos += kExtensionHeadSize;
    if (size - pos < length) return false;
    h.extension.assign(data + pos, data + pos + length);
    pos += length;
  }
  size_t end = size;
  if (h.padding) {
    const uint8_t pad = data[size - 1];
    if (pad == 0 || pad > size - pos) return false;
    end -= pad;
  }
  *header = std::move(h);
  if (payloadOffset) *payloadOffset = pos;
  if (payloadSize) *payloadSize = end - pos;
  return true;
}

bool VyrRtpHeaderSetExtension(VyrRtpHeader* header, uint16_t profile, const std::vector<uint8_t>& block) {
  if (block.size() % kWord != 0 || block.size() / kWord > kMaxExtensionWords) return false;
  header->hasExtension = true;
  header->extensionProfile = profile;
  header->extension = block;
  return true;
}

void VyrRtpHeaderClearExtension(VyrRtpHeader* header) {
  header->hasExtension = false;
  header->extensionProfile = 0;
  header->extension.clear();
}

uint32_t VyrRandomUint32() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<uint32_t>(random());
}

VyrRtpHeaderGenerator::VyrRtpHeaderGenerator(uint32_t seed)
    : random_(seed == 0 ? VyrRandomUint32() : seed),
      ssrc_(static_cast<uint32_t>(random_())),
      sequence_(static_cast<uint16_t>(random_() & kFirstSequenceMask)),
      timestampBase_(static_cast<uint32_t>(random_())) {}

VyrRtpHeader VyrRtpHeaderGenerator::Next(uint8_t payloadType, bool marker, uint32_t mediaTime) {
  VyrRtpHeader header;
  header.payloadType = payloadType;
  header.marker = marker;
  header.sequenceNumber = sequence_++;
  header.timestamp = timestampBase_ + mediaTime;
  header.ssrc = ssrc_;
  return header;
}
