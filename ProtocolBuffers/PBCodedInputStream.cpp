/*
 * Decodes the protocol buffer wire format from a byte vector held whole or from an input stream
 * read one buffer at a time. The current position is totalBytesRetired_ + bufferPos_, and
 * currentLimit_ bounds it on the same scale, so code that drops a buffer must first add its size
 * to the retired bytes. Reads that fit are served from the buffer; the others refill it or read
 * straight from the input. Messages and groups pass this same stream down to their own merge
 * methods. Malformed or short input raises NSParseErrorException.
 */
#include "ProtocolBuffers/PBCodedInputStream.h"

#include <algorithm>

#include "ProtocolBuffers/PBData.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/PBIOStream.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"

std::shared_ptr<PBCodedInputStream> PBCodedInputStream::streamWithData(std::vector<uint8_t> data) {
  return std::make_shared<PBCodedInputStream>(std::move(data));
}

std::shared_ptr<PBCodedInputStream> PBCodedInputStream::streamWithInputStream(std::shared_ptr<PBInputStream> input) {
  return std::make_shared<PBCodedInputStream>(std::move(input));
}

void PBCodedInputStream::tooLarge(size_t length) {
  PBRaise(NSParseErrorException, "Read too many bytes %ld", static_cast<long>(length));
}

// The whole input serves as the one buffer, and with no input_ set, refillBuffer finds nothing
// more after it. Sizes from kNoLimit up are refused, so that a real position cannot be mistaken
// for the mark that means no limit.
PBCodedInputStream::PBCodedInputStream(std::vector<uint8_t> data) : storage_(std::move(data)) {
  if (storage_.size() >= kNoLimit) {
    PBRaise(NSParseErrorException, "Read too many bytes %ld", static_cast<long>(storage_.size()));
  }
  buffer_ = storage_.data();
  bufferSize_ = static_cast<uint32_t>(storage_.size());
}

// Opens the input but reads nothing yet. A null input is accepted and acts as one that has already
// ended.
PBCodedInputStream::PBCodedInputStream(std::shared_ptr<PBInputStream> input)
    : storage_(kBufferSize, 0), input_(std::move(input)) {
  buffer_ = storage_.data();
  if (input_) input_->open();
}

// The input is closed here even if the caller still holds a reference to it.
PBCodedInputStream::~PBCodedInputStream() {
  if (input_) input_->close();
}

void PBCodedInputStream::truncated() { PBRaise(NSParseErrorException, "%s", ""); }

void PBCodedInputStream::lengthPastLimit() {
  // Moves to the end of the enclosing limit before raising. Without a limit there is no such end
  // to move to.
  if (currentLimit_ != kNoLimit) skipRawData(currentLimit_ - totalBytesRetired_ - bufferPos_);
  truncated();
}

// The low three bits of a tag are its wire type. The result is false for an end-group tag alone,
// which is how skipMessage learns that its group is over.
bool PBCodedInputStream::skipField(int32_t tag) {
  switch (tag & 7) {
    case PBWireTypeVarint:
      // Enough for 64-bit values too: a varint of up to ten bytes is consumed whole, and its value
      // is dropped.
      readInt32();
      return true;
    case PBWireTypeFixed64:
      readRawLittleEndian64();
      return true;
    case PBWireTypeLengthDelimited:
      skipRawData64(readRawLength());
      return true;
    case PBWireTypeStartGroup: {
      // Skipped groups count toward the nesting limit too, so hostile input
      // cannot recurse without bound.
      if (recursionDepth_ + skipDepth_ >= kRecursionLimit) {
        PBRaise(NSParseErrorException, "recursionDepth(%ld) >= %ld", static_cast<long>(recursionDepth_ + skipDepth_),
                static_cast<long>(kRecursionLimit));
      }
      ++skipDepth_;
      skipMessage();
      --skipDepth_;
      // The group must close with its own field number: start tag 0x0B, field 1, needs end tag
      // 0x0C. This also catches a group cut short by the end of the input.
      checkLastTagWas((static_cast<uint32_t>(tag) & ~7u) | PBWireTypeEndGroup);
      return true;
    }
    case PBWireTypeEndGroup:
      return false;
    case PBWireTypeFixed32:
      readRawLittleEndian32();
      return true;
    default:
      PBRaise(NSParseErrorException, "Invalid tag %d", tag);
  }
}

// Calls skipField and is called by it for nested groups; the depth check there bounds the
// recursion. A tag of 0 stops the loop too, and since readTagSlow raises for an encoded 0, it does
// not come from there.
void PBCodedInputStream::skipMessage() {
  for (;;) {
    int32_t tag = readTag();
    if (tag == 0 || !skipField(tag)) return;
  }
}

std::shared_ptr<PBString> PBCodedInputStream::readStringSlow() {
  uint64_t size = readRawLength();
  // The comparison is made in 64 bits before the size is narrowed, so the all-ones length from
  // readRawLengthSlow cannot pass as a small one. A string that crosses the buffer's end is
  // gathered by readRawData64 instead.
  if (size != 0 && size <= bufferSize_ - bufferPos_) {
    auto s = PBString::stringWithData(buffer_ + bufferPos_, static_cast<uint32_t>(size));
    bufferPos_ += static_cast<uint32_t>(size);
    return s;
  }
  std::vector<uint8_t> bytes = readRawData64(size);
  return PBString::stringWithData(std::string(bytes.begin(), bytes.end()));
}

// The memory given to setParsed is short-lived in both cases: a refill overwrites the buffer, and
// bytes is gone when this method returns.
void PBCodedInputStream::readStringIntoSlow(PBStringSlot& slot) {
  uint64_t size = readRawLength();
  if (size <= bufferSize_ - bufferPos_) {
    slot.setParsed(buffer_ + bufferPos_, static_cast<uint32_t>(size));
    bufferPos_ += static_cast<uint32_t>(size);
    return;
  }
  std::vector<uint8_t> bytes = readRawData64(size);
  slot.setParsed(bytes.data(), bytes.size());
}

std::shared_ptr<PBData> PBCodedInputStream::readData() {
  uint64_t size = readRawLength();
  if (size != 0 && size <= bufferSize_ - bufferPos_) {
    auto d = PBData::dataWithBytes(buffer_ + bufferPos_, static_cast<uint32_t>(size));
    bufferPos_ += static_cast<uint32_t>(size);
    return d;
  }
  return PBData::dataWithData(readRawData64(size));
}

void PBCodedInputStream::recursionTooDeep() const {
  PBRaise(NSParseErrorException, "recursionDepth(%ld) >= %ld", static_cast<long>(recursionDepth_ + skipDepth_),
          static_cast<long>(kRecursionLimit));
}

void PBCodedInputStream::readMessage_extensionRegistry(PBGeneratedMessage& message, const PBExtensionRegistry* registry) {
  // The value returned here has to reach endEmbeddedMessage after the merge. Holding it in a local
  // lets messages nest, with one saved value per level.
  uint32_t oldLimit = beginEmbeddedMessage();
  message.mergeFromCodedInputStream_extensionRegistry(*this, registry);
  // An input that ended before the declared length cuts the embedded
  // message short, which is a parse error rather than a silently shorter
  // message (endEmbeddedMessage checks it).
  endEmbeddedMessage(oldLimit);
}

// A group has no length, so its end is known by the tag alone: for field 3 that is 3 << 3 | 4 =
// 28. Depth is raised around the merge, and skipped groups count in the same sum.
void PBCodedInputStream::readGroup_builder_extensionRegistry(int32_t fieldNumber, PBGeneratedMessage& message,
                                                             const PBExtensionRegistry* registry) {
  if (recursionDepth_ + skipDepth_ >= kRecursionLimit) {
    PBRaise(NSParseErrorException, "recursionDepth(%ld) >= %ld", static_cast<long>(recursionDepth_ + skipDepth_),
            static_cast<long>(kRecursionLimit));
  }
  ++recursionDepth_;
  message.mergeFromCodedInputStream_extensionRegistry(*this, registry);
  checkLastTagWas(static_cast<int32_t>((static_cast<uint32_t>(fieldNumber) << 3) | PBWireTypeEndGroup));
  --recursionDepth_;
}

// Same depth and end-tag rules as readGroup_builder_extensionRegistry, but the fields are
// collected in an unknown field set.
void PBCodedInputStream::readUnknownGroup_builder(int32_t fieldNumber, PBUnknownFieldSet& builder) {
  if (recursionDepth_ + skipDepth_ >= kRecursionLimit) {
    PBRaise(NSParseErrorException, "recursionDepth(%ld) >= %ld", static_cast<long>(recursionDepth_ + skipDepth_),
            static_cast<long>(kRecursionLimit));
  }
  ++recursionDepth_;
  builder.mergeFromCodedInputStream(*this);
  checkLastTagWas(static_cast<int32_t>((static_cast<uint32_t>(fieldNumber) << 3) | PBWireTypeEndGroup));
  --recursionDepth_;
}

// Replaces a fully read buffer with the next block. Returns false at the limit or at the end of
// the input, or raises there if mustSucceed is set. Calling it with unread bytes is refused
// because they would be lost.
bool PBCodedInputStream::refillBuffer(bool mustSucceed) {
  if (bufferPos_ < bufferSize_) {
    PBRaise(NSInternalInconsistencyException, "refillBuffer called when buffer wasn't empty.");
  }
  // At the limit nothing is read or changed: what follows belongs to the enclosing message.
  if (totalBytesRetired_ + bufferSize_ == currentLimit_) {
    if (mustSucceed) truncated();
    return false;
  }
  // Retiring the old buffer as bufferPos_ returns to zero keeps the position unchanged: 100
  // retired plus 50 read becomes 150 plus 0.
  totalBytesRetired_ += bufferSize_;
  bufferPos_ = 0;
  bufferSize_ = 0;
  if (input_) {
    int64_t n = input_->read(storage_.data(), kBufferSize);
    // A read error and the end of the input both leave the size at zero and are treated alike
    // below.
    if (n > 0) bufferSize_ = static_cast<uint32_t>(std::min<int64_t>(n, kBufferSize));
  }
  if (bufferSize_ == 0) {
    if (mustSucceed) truncated();
    return false;
  }
  recomputeBufferSizeAfterLimit();
  // bufferSizeAfterLimit_ is added back because bytes beyond the current limit have been read from
  // the input as well.
  uint64_t total = static_cast<uint64_t>(totalBytesRetired_) + bufferSize_ + bufferSizeAfterLimit_;
  if (total > kSizeLimit) PBRaise(NSParseErrorException, "Read too many bytes %ld", static_cast<long>(total));
  return true;
}

// Continues a varint whose first two bytes are already in result, while bufferPos_ still points at
// the first. Up to ten bytes are read without a bounds check, so the caller must make sure the
// buffer holds them. For 0x80 0x80 0x01 the third byte adds 1 << 14, giving 16384, and the
// position moves by 3.
int32_t PBCodedInputStream::readRawVarint32Fast(uint32_t result) {
  const uint8_t* p = buffer_ + bufferPos_;
  uint32_t b = p[2];
  result |= (b & 0x7F) << 14;
  if (b < 0x80) {
    bufferPos_ += 3;
    return static_cast<int32_t>(result);
  }
  b = p[3];
  result |= (b & 0x7F) << 21;
  if (b < 0x80) {
    bufferPos_ += 4;
    return static_cast<int32_t>(result);
  }
  b = p[4];
  // Only the low four bits of the fifth byte fit in 32 bits; the shift drops the rest, including
  // the continuation bit.
  result |= b << 28;
  if (b < 0x80) {
    bufferPos_ += 5;
    return static_cast<int32_t>(result);
  }
  // A negative int32 is written as ten bytes: drop the upper five.
  for (uint32_t i = 5; i < 10; ++i) {
    if (p[i] < 0x80) {
      bufferPos_ += i + 1;
      return static_cast<int32_t>(result);
    }
  }
  bufferPos_ += 10;
  PBRaise(NSParseErrorException, "Unable to read varint32");
}

// A tag is at most five bytes, the bits above 32 of the fifth dropped, as
// libprotobuf reads it; a longer one would name a field by its low bits only.
int32_t PBCodedInputStream::readTagSlow() {
  uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    uint32_t b = static_cast<uint8_t>(readRawByte());
    result |= (b & 0x7F) << (7 * i);
    if (b < 0x80) {
      // Remembered so that checkLastTagWas can later tell which tag ended a group. Two bytes 0x80
      // 0x01 give 128, field 16 with wire type 0.
      lastTag_ = static_cast<int32_t>(result);
      if (lastTag_ == 0) PBRaise(NSParseErrorException, "Invalid last tag %d", 0);
      return lastTag_;
    }
  }
  lastTag_ = static_cast<int32_t>(result);
  PBRaise(NSParseErrorException, "Invalid last tag %d", lastTag_);
}

// A length takes at most five bytes, as libprotobuf reads it: a longer
// varint (even one of a small value padded with 0x80 bytes) is as long as
// can be, so whatever holds it fails at its limit.
uint64_t PBCodedInputStream::readRawLengthSlow() {
  // Kept in 64 bits because five bytes carry 35: in 32 bits, 0x81 0x80 0x80 0x80 0x10, which is
  // 2^32 + 1, would wrap to a length of 1.
  uint64_t result = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    uint64_t b = static_cast<uint8_t>(readRawByte());
    result |= (b & 0x7F) << shift;
    if (b < 0x80) return result;
  }
  return ~uint64_t{0};
}

// Fetches each byte through readRawByte, so the varint may cross from one buffer to the next. As
// in the fast version, bytes six to ten are consumed and their bits dropped.
int32_t PBCodedInputStream::readRawVarint32Slow() {
  uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    uint32_t b = static_cast<uint8_t>(readRawByte());
    result |= (b & 0x7F) << (7 * i);
    if (b < 0x80) return static_cast<int32_t>(result);
  }
  for (int i = 0; i < 5; ++i) {
    if (static_cast<uint8_t>(readRawByte()) < 0x80) return static_cast<int32_t>(result);
  }
  PBRaise(NSParseErrorException, "Unable to read varint32");
}

int64_t PBCodedInputStream::readRawVarint64Slow() {
  uint64_t result = 0;
  // The shifts 0 to 63 allow ten bytes, and of the tenth only the lowest bit fits.
  for (int shift = 0; shift < 64; shift += 7) {
    uint64_t b = static_cast<uint8_t>(readRawByte());
    result |= (b & 0x7F) << shift;
    if (b < 0x80) return static_cast<int64_t>(result);
  }
  PBRaise(NSParseErrorException, "Unable to read varint64");
}

std::vector<uint8_t> PBCodedInputStream::readRawData(uint32_t size) {
  // Summed in 64 bits so that a huge size cannot wrap below the limit. When the limit is passed,
  // the rest up to it is consumed before raising.
  if (static_cast<uint64_t>(totalBytesRetired_) + bufferPos_ + size > currentLimit_) {
    skipRawData(currentLimit_ - totalBytesRetired_ - bufferPos_);
    truncated();
  }
  if (size <= bufferSize_ - bufferPos_) {
    std::vector<uint8_t> out(buffer_ + bufferPos_, buffer_ + bufferPos_ + size);
    bufferPos_ += size;
    return out;
  }
  std::vector<uint8_t> out;
  // A size below one buffer may be allocated before its bytes are seen; a larger one goes to
  // readRawLargeInto, which waits for them.
  if (size < kBufferSize) {
    out.resize(size);
    readRawBytesInto(out.data(), size);
  } else {
    readRawLargeInto(out, size);
  }
  return out;
}

// size must exceed what is left in the buffer, or the first copy would overrun out. With 10
// wanted, 4 left, and refills of 3 and then 8 bytes, it copies 4, 3 and 3 and ends at position 3
// of the last buffer.
void PBCodedInputStream::readRawBytesInto(uint8_t* out, uint32_t size) {
  uint32_t pos = bufferSize_ - bufferPos_;
  std::memcpy(out, buffer_ + bufferPos_, pos);
  // refillBuffer raises unless the buffer is marked as used up.
  bufferPos_ = bufferSize_;
  refillBuffer(true);
  while (size - pos > bufferSize_) {
    std::memcpy(out + pos, buffer_, bufferSize_);
    pos += bufferSize_;
    bufferPos_ = bufferSize_;
    refillBuffer(true);
  }
  std::memcpy(out + pos, buffer_, size - pos);
  bufferPos_ = size - pos;
}

// Reads around the buffer, straight into chunks, so its unread tail stays intact and is copied
// first at the end. The caller has checked the limit and size reaches past the buffer, so emptying
// it loses no bytes that belong to a later read.
void PBCodedInputStream::readRawLargeInto(std::vector<uint8_t>& out, uint32_t size) {
  uint32_t originalPos = bufferPos_;
  uint32_t originalSize = bufferSize_;
  totalBytesRetired_ += bufferSize_;
  bufferPos_ = 0;
  bufferSize_ = 0;
  uint32_t remaining = size - (originalSize - originalPos);
  // Chunks arrive before anything of the claimed size is allocated, and the
  // stream total stays within the size limit, so a hostile length costs at
  // most what really arrives.
  std::vector<std::vector<uint8_t>> chunks;
  while (remaining > 0) {
    if (!input_) truncated();
    uint32_t want = std::min(remaining, kBufferSize);
    if (static_cast<uint64_t>(totalBytesRetired_) + want > kSizeLimit) {
      PBRaise(NSParseErrorException, "Read too many bytes %ld", static_cast<long>(totalBytesRetired_ + want));
    }
    std::vector<uint8_t> chunk(want);
    uint32_t got = 0;
    // One read may return fewer bytes than asked for, so it is repeated until the chunk is full.
    // The retired count follows each read and stays right if the input ends midway.
    while (got < want) {
      int64_t n = input_->read(chunk.data() + got, want - got);
      if (n < 1) truncated();
      got += static_cast<uint32_t>(n);
      totalBytesRetired_ += static_cast<uint32_t>(n);
    }
    remaining -= want;
    chunks.push_back(std::move(chunk));
  }
  out.resize(size);
  uint32_t pos = originalSize - originalPos;
  std::memcpy(out.data(), buffer_ + originalPos, pos);
  for (const auto& chunk : chunks) {
    std::memcpy(out.data() + pos, chunk.data(), chunk.size());
    pos += static_cast<uint32_t>(chunk.size());
  }
}

// At position 90 with limit 100, skipping 20 moves on by 10 and then raises. The inner call ends
// exactly at the limit, so it does not recurse again.
void PBCodedInputStream::skipRawData(uint32_t size) {
  if (static_cast<uint64_t>(totalBytesRetired_) + bufferPos_ + size > currentLimit_) {
    skipRawData(currentLimit_ - totalBytesRetired_ - bufferPos_);
    truncated();
  }
  if (size <= bufferSize_ - bufferPos_) {
    bufferPos_ += size;
    return;
  }
  uint32_t pos = bufferSize_ - bufferPos_;
  totalBytesRetired_ += bufferSize_;
  bufferPos_ = 0;
  bufferSize_ = 0;
  // Bytes beyond the buffer are read into scratch and thrown away, so that a long skip needs no
  // allocation.
  uint8_t scratch[kBufferSize];
  while (pos < size) {
    if (!input_) truncated();
    uint32_t want = std::min(size - pos, kBufferSize);
    if (static_cast<uint64_t>(totalBytesRetired_) + want > kSizeLimit) {
      PBRaise(NSParseErrorException, "Read too many bytes %ld", static_cast<long>(totalBytesRetired_ + want));
    }
    int64_t n = input_->read(scratch, want);
    if (n < 1) truncated();
    pos += static_cast<uint32_t>(n);
    totalBytesRetired_ += static_cast<uint32_t>(n);
  }
}

// Looks ahead without moving bufferPos_, which must stand just after a tag, at the first length.
// It counts elements that lie whole in the buffer and returns at least 1, so the result is an
// estimate. With tag 0x0A, the bytes 02 61 62 0A 01 63 10 give 2: the last byte is another tag.
uint32_t PBCodedInputStream::countLengthDelimitedRun(uint32_t tag) const {
  // Enough to size a block; a longer run grows as appends do.
  constexpr uint32_t kMostCounted = 1024;
  // Tags of three bytes or more, from field 2048 on, are not compared, so their run counts as 1.
  const uint32_t tagBytes = tag < 0x80 ? 1 : tag < 0x4000 ? 2 : 0;
  const uint8_t* p = buffer_ + bufferPos_;
  const uint8_t* end = buffer_ + bufferSize_;
  uint32_t n = 0;
  while (n < kMostCounted) {
    uint64_t length = 0;
    int shift = 0;
    for (;;) {
      if (p == end || shift > 28) return n == 0 ? 1 : n;
      uint8_t b = *p++;
      length |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (b < 0x80) break;
    }
    // Comparing with the bytes left, rather than adding the length to p first, keeps p from going
    // beyond the buffer.
    if (length > static_cast<uint64_t>(end - p)) break;
    p += length;
    ++n;
    if (tagBytes == 0 || static_cast<uint32_t>(end - p) < tagBytes) break;
    // A two-byte tag is compared in its encoded form: 130, field 16 with wire type 2, is 0x82
    // followed by 0x01.
    if (tagBytes == 1 ? p[0] != tag : (p[0] != ((tag & 0x7F) | 0x80) || p[1] != (tag >> 7))) break;
    p += tagBytes;
  }
  return n == 0 ? 1 : n;
}
