// Decoder for the binary wire format. Sources: a memory block, or a stream
// read 4 KiB at a time. Guards against hostile input: per-value length
// limits, at most 64 levels deep, 64 MiB per stream. Bad bytes raise
// PBException (NSParseErrorException and the others below).
// Thread context: one object per parse, owned by the parsing thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/PBStringSlot.h"

class PBData;
class PBExtensionRegistry;
class PBGeneratedMessage;
class PBInputStream;
class PBString;
class PBUnknownFieldSet;

class PBCodedInputStream {
 public:
  static constexpr uint32_t kBufferSize = 4096;
  static constexpr uint32_t kSizeLimit = 64u << 20;
  static constexpr uint32_t kRecursionLimit = 64;
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  // A memory source over a copy of the bytes.
  static std::shared_ptr<PBCodedInputStream> streamWithData(std::vector<uint8_t> data);
  // A stream source; the stream is opened now and closed with this object.
  static std::shared_ptr<PBCodedInputStream> streamWithInputStream(std::shared_ptr<PBInputStream> input);

  // A memory source over bytes the caller keeps alive and unchanged for the
  // life of this object (the parse entry points use it to avoid a copy).
  PBCodedInputStream(const uint8_t* bytes, size_t length) : buffer_(bytes) {
    // Offsets are 32-bit; nothing this large is a message.
    if (length >= kNoLimit) [[unlikely]] tooLarge(length);
    bufferSize_ = static_cast<uint32_t>(length);
  }
  explicit PBCodedInputStream(std::vector<uint8_t> data);
  explicit PBCodedInputStream(std::shared_ptr<PBInputStream> input);
  ~PBCodedInputStream();
  PBCodedInputStream(const PBCodedInputStream&) = delete;
  PBCodedInputStream& operator=(const PBCodedInputStream&) = delete;

  const uint8_t* buffer() const { return buffer_; }
  const std::shared_ptr<PBInputStream>& input() const { return input_; }
  int32_t lastTag() const { return lastTag_; }

  // Tags and skipping.
  int32_t readTag() {
    if (bufferPos_ == bufferSize_) {
      // The end of an embedded message (its limit reached) is known here,
      // without the call: every sub-message of a parse ends this way.
      if (totalBytesRetired_ + bufferSize_ == currentLimit_ || !refillBuffer(false)) {
        lastTag_ = 0;
        return 0;
      }
    }
    if (bufferPos_ + 2 <= bufferSize_) {
      uint32_t b = buffer_[bufferPos_];
      if (b < 0x80) {
        ++bufferPos_;
        lastTag_ = static_cast<int32_t>(b);
        if (lastTag_ == 0) PBRaise(NSParseErrorException, "Invalid last tag %d", 0);
        return lastTag_;
      }
      uint32_t b1 = buffer_[bufferPos_ + 1];
      if (b1 < 0x80) {
        bufferPos_ += 2;
        lastTag_ = static_cast<int32_t>((b & 0x7F) | (b1 << 7));
        if (lastTag_ == 0) PBRaise(NSParseErrorException, "Invalid last tag %d", 0);  // 0x80 0x00
        return lastTag_;
      }
    }
    return readTagSlow();
  }
  // Takes the next tag when it is the given one (a tag of one or two
  // bytes), as readTag would; else reads nothing. Runs of one repeated
  // field are read with it.
  bool readTagIf(uint32_t tag) {
    const uint32_t left = bufferSize_ - bufferPos_;
    if (tag < 0x80) {
      if (left == 0 || buffer_[bufferPos_] != tag) return false;
      bufferPos_ += 1;
    } else {
      if (tag >= 0x4000 || left < 2 || buffer_[bufferPos_] != ((tag & 0x7F) | 0x80) || buffer_[bufferPos_ + 1] != (tag >> 7)) {
        return false;
      }
      bufferPos_ += 2;
    }
    lastTag_ = static_cast<int32_t>(tag);
    return true;
  }
  // How many length-delimited values of the given tag follow one another
  // from here (at the first one's length, its tag read) inside the window
  // and the current limit; reads nothing. A value that runs past either
  // ends the count (the parse that follows reports it). At least 1.
  uint32_t countLengthDelimitedRun(uint32_t tag) const;
  void checkLastTagWas(int32_t value) const {
    if (lastTag_ != value) PBRaise(NSParseErrorException, "Last tag: %d should be %d", lastTag_, value);
  }
  bool skipField(int32_t tag);
  void skipMessage();

  // Typed reads, each one value without its tag.
  double readDouble() {
    uint64_t bits = static_cast<uint64_t>(readRawLittleEndian64());
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  float readFloat() {
    uint32_t bits = static_cast<uint32_t>(readRawLittleEndian32());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  uint64_t readUInt64() { return static_cast<uint64_t>(readRawVarint64()); }
  int64_t readInt64() { return readRawVarint64(); }
  int32_t readInt32() { return readRawVarint32(); }
  uint32_t readUInt32() { return static_cast<uint32_t>(readRawVarint32()); }
  int32_t readEnum() { return readRawVarint32(); }
  uint64_t readFixed64() { return static_cast<uint64_t>(readRawLittleEndian64()); }
  int64_t readSFixed64() { return readRawLittleEndian64(); }
  uint32_t readFixed32() { return static_cast<uint32_t>(readRawLittleEndian32()); }
  int32_t readSFixed32() { return readRawLittleEndian32(); }
  // The whole varint: a value whose low 32 bits are zero (2^40) is still true.
  bool readBool() { return readRawVarint64() != 0; }
  int32_t readSInt32() {
    uint32_t n = static_cast<uint32_t>(readRawVarint32());
    return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1));
  }
  int64_t readSInt64() {
    uint64_t n = static_cast<uint64_t>(readRawVarint64());
    return static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
  }
  std::shared_ptr<PBString> readString() {
    // The common case inline: a length of one byte and the bytes in the window.
    if (bufferPos_ < bufferSize_) {
      uint32_t size = buffer_[bufferPos_];
      if (size - 1 < 0x7F && size < bufferSize_ - bufferPos_) {
        auto s = PBString::stringWithData(buffer_ + bufferPos_ + 1, size);
        bufferPos_ += 1 + size;
        return s;
      }
    }
    return readStringSlow();
  }
  // The same into a singular string field's slot.
  void readStringInto(PBStringSlot& slot) {
    if (bufferPos_ < bufferSize_) {
      uint32_t size = buffer_[bufferPos_];
      if (size - 1 < 0x7F && size < bufferSize_ - bufferPos_) {
        slot.setParsed(buffer_ + bufferPos_ + 1, size);
        bufferPos_ += 1 + size;
        return;
      }
    }
    readStringIntoSlow(slot);
  }
  std::shared_ptr<PBData> readData();

  // Nested values.
  void readMessage_extensionRegistry(PBGeneratedMessage& message, const PBExtensionRegistry* registry);
  // readMessage_extensionRegistry in two halves, for generated code that
  // parses the embedded message itself (a direct call instead of a virtual
  // one): begin reads the length and enters it, end checks the message
  // ended where its length said and leaves it.
  uint32_t beginEmbeddedMessage() {
    uint64_t length = readRawLength();
    if (recursionDepth_ + skipDepth_ >= kRecursionLimit) [[unlikely]] recursionTooDeep();
    uint32_t oldLimit = pushLengthLimit(length);
    ++recursionDepth_;
    return oldLimit;
  }
  void endEmbeddedMessage(uint32_t oldLimit) {
    checkLastTagWas(0);
    if (bytesUntilLimit() != 0) [[unlikely]] truncated();
    --recursionDepth_;
    popLimit(oldLimit);
  }
  void readGroup_builder_extensionRegistry(int32_t fieldNumber, PBGeneratedMessage& message,
                                           const PBExtensionRegistry* registry);
  void readUnknownGroup_builder(int32_t fieldNumber, PBUnknownFieldSet& builder);

  // Lengths of strings, bytes, embedded messages and skipped values are read
  // as whole varints: keeping only the low 32 bits would frame 3 bytes where
  // the writer meant 2^32+3, and another parser would see other fields.
  // Over five bytes, a length is as long as can be rather than its low bits
  // (0x80 x9 then 0x76 would otherwise frame nothing).
  uint64_t readRawLength() {
    if (bufferPos_ < bufferSize_ && buffer_[bufferPos_] < 0x80) return buffer_[bufferPos_++];
    return readRawLengthSlow();
  }
  // pushLimit of a length read from the wire; one past what is left fails.
  uint32_t pushLengthLimit(uint64_t length) { return pushLimit64(length); }

  // Limits.
  uint32_t pushLimit(uint32_t byteLimit) { return pushLimit64(byteLimit); }

 private:
  uint32_t pushLimit64(uint64_t byteLimit) {
    // Computed in 64 bits and saturated: a huge length must not wrap around
    // to a small limit.
    uint64_t here = static_cast<uint64_t>(totalBytesRetired_) + bufferPos_;
    uint64_t limit = byteLimit > (uint64_t{1} << 62) ? (uint64_t{1} << 62) : byteLimit + here;
    uint32_t oldLimit = currentLimit_;
    if (limit > oldLimit) {
      PBRaise(NSInvalidArgumentException, "byteLimit > oldLimit: %ld > %ld", static_cast<long>(limit),
              static_cast<long>(oldLimit));
    }
    currentLimit_ = static_cast<uint32_t>(limit);
    recomputeBufferSizeAfterLimit();
    return oldLimit;
  }
 public:
  void popLimit(uint32_t oldLimit) {
    currentLimit_ = oldLimit;
    recomputeBufferSizeAfterLimit();
  }
  uint32_t bytesUntilLimit() const {
    if (currentLimit_ == kNoLimit) return kNoLimit;
    return currentLimit_ - (totalBytesRetired_ + bufferPos_);
  }
  bool isAtEnd() { return bufferPos_ == bufferSize_ && !refillBuffer(false); }
  void resetSizeCounter() { totalBytesRetired_ = 0; }
  uint32_t recursionDepth() const { return recursionDepth_; }

  // Raw access.
  int32_t readRawVarint32() {
    if (bufferSize_ - bufferPos_ >= 10) {
      const uint8_t* p = buffer_ + bufferPos_;
      uint32_t b = p[0];
      if (b < 0x80) {
        bufferPos_ += 1;
        return static_cast<int32_t>(b);
      }
      uint32_t result = b & 0x7F;
      b = p[1];
      result |= (b & 0x7F) << 7;
      if (b < 0x80) {
        bufferPos_ += 2;
        return static_cast<int32_t>(result);
      }
      return readRawVarint32Fast(result);
    }
    return readRawVarint32Slow();
  }
  int64_t readRawVarint64() {
    if (bufferSize_ - bufferPos_ >= 10) {
      const uint8_t* p = buffer_ + bufferPos_;
      if (p[0] < 0x80) {
        bufferPos_ += 1;
        return p[0];
      }
      uint64_t result = 0;
      for (uint32_t i = 0; i < 10; ++i) {
        uint64_t b = p[i];
        result |= (b & 0x7F) << (7 * i);
        if (b < 0x80) {
          bufferPos_ += i + 1;
          return static_cast<int64_t>(result);
        }
      }
      bufferPos_ += 10;
      PBRaise(NSParseErrorException, "Unable to read varint64");
    }
    return readRawVarint64Slow();
  }
  int32_t readRawLittleEndian32() {
    if (bufferSize_ - bufferPos_ >= 4) {
      const uint8_t* p = buffer_ + bufferPos_;
      bufferPos_ += 4;
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(readRawByte())) << (8 * i);
    return static_cast<int32_t>(v);
  }
  int64_t readRawLittleEndian64() {
    uint64_t v = 0;
    if (bufferSize_ - bufferPos_ >= 8) {
      const uint8_t* p = buffer_ + bufferPos_;
      bufferPos_ += 8;
      for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
      return static_cast<int64_t>(v);
    }
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(readRawByte())) << (8 * i);
    return static_cast<int64_t>(v);
  }
  int8_t readRawByte() {
    if (bufferPos_ == bufferSize_) refillBuffer(true);
    return static_cast<int8_t>(buffer_[bufferPos_++]);
  }
  std::vector<uint8_t> readRawData(uint32_t size);
  void skipRawData(uint32_t size);
  // The same for a length read from the wire, which may exceed 32 bits.
  std::vector<uint8_t> readRawData64(uint64_t size) { return readRawData(fitLength(size)); }
  void skipRawData64(uint64_t size) { skipRawData(fitLength(size)); }
  bool refillBuffer(bool mustSucceed);
  void recomputeBufferSizeAfterLimit() {
    bufferSize_ += bufferSizeAfterLimit_;
    uint32_t bufferEnd = totalBytesRetired_ + bufferSize_;
    if (bufferEnd > currentLimit_) {
      bufferSizeAfterLimit_ = bufferEnd - currentLimit_;
      bufferSize_ -= bufferSizeAfterLimit_;
    } else {
      bufferSizeAfterLimit_ = 0;
    }
  }

 private:
  std::shared_ptr<PBString> readStringSlow();
  void readStringIntoSlow(PBStringSlot& slot);
  int32_t readRawVarint32Fast(uint32_t partial);
  int32_t readTagSlow();
  uint64_t readRawLengthSlow();
  int32_t readRawVarint32Slow();
  int64_t readRawVarint64Slow();
  [[noreturn]] static void truncated();
  [[noreturn]] void recursionTooDeep() const;
  [[noreturn]] static void tooLarge(size_t length);
  // A length of 2^32 or more runs past any limit: skip to the limit and fail
  // as any other length past the end does.
  uint32_t fitLength(uint64_t size) {
    if (size <= 0xFFFFFFFFu) return static_cast<uint32_t>(size);
    lengthPastLimit();
  }
  [[noreturn]] void lengthPastLimit();
  // Copies size bytes that lie (partly) beyond the window into out.
  void readRawBytesInto(uint8_t* out, uint32_t size);
  void readRawLargeInto(std::vector<uint8_t>& out, uint32_t size);

  std::vector<uint8_t> storage_;  // owned bytes: the memory copy or the window
  const uint8_t* buffer_ = nullptr;
  uint32_t bufferSize_ = 0;
  uint32_t bufferSizeAfterLimit_ = 0;
  uint32_t bufferPos_ = 0;
  std::shared_ptr<PBInputStream> input_;
  int32_t lastTag_ = 0;
  uint32_t totalBytesRetired_ = 0;
  uint32_t currentLimit_ = kNoLimit;
  uint32_t recursionDepth_ = 0;
  uint32_t skipDepth_ = 0;
};
