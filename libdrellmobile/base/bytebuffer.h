// A growable byte buffer with a read position and a byte order, read and
// written by the STUN, TURN, relay and SOCKS message code.
//
// Plain value owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drell_base {

class ByteBuffer {
 public:
  enum ByteOrder { ORDER_NETWORK = 0, ORDER_HOST = 1 };

  ByteBuffer();
  explicit ByteBuffer(ByteOrder byte_order);
  // Capacity `len`; the bytes are copied when given, else the buffer is empty.
  ByteBuffer(const char* bytes, size_t len);
  ByteBuffer(const char* bytes, size_t len, ByteOrder byte_order);
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  const char* Data() const { return bytes_ + start_; }
  size_t Length() const { return end_ - start_; }
  size_t Capacity() const { return size_ - start_; }
  ByteOrder Order() const { return byte_order_; }
  // Bumped by every reallocation or compaction: pointers into the buffer are stale.
  int version() const { return version_; }

  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ReadUInt64(uint64_t* val);
  bool ReadString(std::string* val, size_t len);
  bool ReadBytes(char* val, size_t len);

  void WriteUInt8(uint8_t val);
  void WriteUInt16(uint16_t val);
  void WriteUInt32(uint32_t val);
  void WriteUInt64(uint64_t val);
  void WriteString(const std::string& val);
  void WriteBytes(const char* val, size_t len);

  // `len` writable bytes appended at the end, for the caller to fill.
  char* ReserveWriteBuffer(size_t len);
  void Resize(size_t size);
  bool Consume(size_t size);

 private:
  void Construct(const char* bytes, size_t size, ByteOrder byte_order);

  char* bytes_;
  size_t size_;
  size_t start_;
  size_t end_;
  int version_;
  ByteOrder byte_order_;
};

}  // namespace drell_base
