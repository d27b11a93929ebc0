/*
 * Cuts one encoded picture into RTP payloads, and turns a received payload back into bitstream
 * bytes plus what its start says. The builder leaves out the two zero bytes of a start code and
 * sets the P bit; the parser sees that bit and puts them back, so both sides must agree on it. For
 * a payload that starts a picture, the parser runs the picture type reader over the restored
 * bytes. No state is kept between calls.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"

#include <algorithm>

namespace {

constexpr uint8_t kStartCodeBit = 0x80;
// The third byte of a picture start code: 1000 00xx.
constexpr uint8_t kPictureStartMask = 0xFC;
constexpr uint8_t kPictureStartByte = 0x80;
constexpr uint32_t kPictureStartCodeBits = 22;
constexpr uint32_t kTemporalReferenceBits = 8;
constexpr uint32_t kExtendedSourceFormat = 7;
constexpr uint32_t kForbiddenSourceFormat = 0;
constexpr uint32_t kUfepWithOptionalPart = 1;
constexpr uint32_t kOptionalPtypeBits = 18;
// PLUSPTYPE's picture type codes that matter here.
constexpr uint32_t kPlusTypeIntra = 0;
constexpr uint32_t kPlusTypeInter = 1;

// Header fields.
constexpr uint8_t kPBit = 0x04;
constexpr uint8_t kVBit = 0x02;
constexpr uint8_t kPlenHighBit = 0x01;
constexpr uint32_t kPlenLowShift = 3;
constexpr uint8_t kPlenLowMask = 0x1F;

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // False once the bits run out.
  bool Read(uint32_t count, uint32_t* value) {
    // Bits come most significant first, and a read that runs out leaves `*value` as it was.
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (position_ >= size_ * 8) return false;
      const uint8_t byte = data_[position_ / 8];
      v = v << 1 | ((byte >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    *value = v;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

bool VyrH263IsStartCode(const uint8_t* data, size_t size, size_t at) {
  return at + 2 < size && data[at] == 0 && data[at + 1] == 0 && (data[at + 2] & kStartCodeBit) != 0;
}

// The fields are read in stream order, since each read moves the position on. A header cut short
// gives OTHER rather than NONE: a picture does start here, but its type is unknown. A plain format
// needs 39 bits, thus 5 bytes.
VyrH263PictureType VyrH263ReadPictureType(const uint8_t* data, size_t size) {
  if (!VyrH263IsStartCode(data, size, 0) || (data[2] & kPictureStartMask) != kPictureStartByte) {
    return VYR_H263_PICTURE_NONE;
  }
  BitReader bits(data, size);
  uint32_t skipped = 0, marker = 0, zero = 0, flags = 0, format = 0;
  if (!bits.Read(kPictureStartCodeBits, &skipped) || !bits.Read(kTemporalReferenceBits, &skipped) ||
      !bits.Read(1, &marker) || !bits.Read(1, &zero) || !bits.Read(3, &flags) || !bits.Read(3, &format)) {
    return VYR_H263_PICTURE_OTHER;
  }
  if (marker != 1 || zero != 0 || format == kForbiddenSourceFormat) return VYR_H263_PICTURE_OTHER;
  if (format != kExtendedSourceFormat) {
    uint32_t codingType = 0;
    if (!bits.Read(1, &codingType)) return VYR_H263_PICTURE_OTHER;
    return codingType == 0 ? VYR_H263_PICTURE_INTRA : VYR_H263_PICTURE_INTER;
  }
  uint32_t ufep = 0, typeCode = 0;
  if (!bits.Read(3, &ufep)) return VYR_H263_PICTURE_OTHER;
  // The optional part sits before the type code, so it must be skipped when present: the type then
  // ends at bit 62 instead of 44.
  if (ufep == kUfepWithOptionalPart && !bits.Read(kOptionalPtypeBits, &skipped)) return VYR_H263_PICTURE_OTHER;
  if (!bits.Read(3, &typeCode)) return VYR_H263_PICTURE_OTHER;
  if (typeCode == kPlusTypeIntra) return VYR_H263_PICTURE_INTRA;
  if (typeCode == kPlusTypeInter) return VYR_H263_PICTURE_INTER;
  return VYR_H263_PICTURE_OTHER;
}

std::vector<std::vector<uint8_t>> VyrH263Rfc4629Build(const uint8_t* data, size_t size, size_t maxPayload) {
  std::vector<std::vector<uint8_t>> payloads;
  if (data == nullptr || size == 0 || maxPayload <= VYR_H263_PAYLOAD_HEADER_SIZE) return payloads;
  // At least 1 here, so each payload can carry a body byte.
  const size_t room = maxPayload - VYR_H263_PAYLOAD_HEADER_SIZE;
  size_t position = 0;
  while (position < size) {
    const bool startCode = VyrH263IsStartCode(data, size, position);
    // The start code's two zero bytes travel in the P bit.
    const size_t bodyStart = startCode ? position + 2 : position;
    size_t end = std::min(size, bodyStart + room);
    if (end < size) {
      // Starting at least one byte past the body's start keeps the cut from producing an empty
      // payload and the loop from standing still.
      const size_t searchFrom = std::max(bodyStart + 1, end > VYR_H263_START_CODE_SEARCH_WINDOW
                                                            ? end - VYR_H263_START_CODE_SEARCH_WINDOW
                                                            : size_t{0});
      // Searches backwards, so the last start code in the window wins. With 1200 byte payloads and
      // no later start code, a 3000 byte picture is cut at 1200 and 2398; one at 1150 would move
      // the first cut there.
      for (size_t at = end; at-- > searchFrom;) {
        if (VyrH263IsStartCode(data, size, at)) {
          end = at;
          break;
        }
      }
    }
    std::vector<uint8_t> payload;
    payload.reserve(VYR_H263_PAYLOAD_HEADER_SIZE + end - bodyStart);
    payload.push_back(startCode ? kPBit : 0);
    payload.push_back(0);
    payload.insert(payload.end(), data + bodyStart, data + end);
    payloads.push_back(std::move(payload));
    position = end;
  }
  return payloads;
}

bool VyrH263Rfc4629Parse(const uint8_t* payload, size_t size, VyrH263ParsedPayload* out) {
  *out = VyrH263ParsedPayload{};
  if (payload == nullptr || size < VYR_H263_PAYLOAD_HEADER_SIZE) return false;
  // The reserved bits are ignored, as receivers must.
  const bool p = (payload[0] & kPBit) != 0;
  const bool v = (payload[0] & kVBit) != 0;
  // PLEN is six bits across both bytes: 0x05 0x18 gives 32 + 3 = 35, so the bitstream begins at
  // byte 37.
  const size_t plen = (static_cast<size_t>(payload[0] & kPlenHighBit) << 5) |
                      ((payload[1] >> kPlenLowShift) & kPlenLowMask);
  size_t at = VYR_H263_PAYLOAD_HEADER_SIZE;
  if (v) ++at;  // the video redundancy coding byte
  at += plen;   // an extra picture header, which the picture itself repeats
  if (at >= size) return false;
  out->startCode = p;
  if (p) {
    out->data.push_back(0);
    out->data.push_back(0);
  }
  out->data.insert(out->data.end(), payload + at, payload + size);
  if (p) {
    // `data[2]` exists: two zeros were put back and the size check left at least one byte after
    // them.
    out->pictureStart = (out->data[2] & kPictureStartMask) == kPictureStartByte;
    if (out->pictureStart) out->pictureType = VyrH263ReadPictureType(out->data.data(), out->data.size());
  }
  return true;
}
