#include "libdrellmobile/base/bytebuffer.h"

#include <algorithm>
#include <cstring>

namespace drell_base {
namespace {

const size_t kDefaultCapacity = 4096;

// Big-endian <-> the value, independent of the host's order.
void PutBE(char* out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

uint64_t GetBE(const char* in, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(in[i]);
  return v;
}

}  // namespace

ByteBuffer::ByteBuffer() { Construct(nullptr, kDefaultCapacity, ORDER_NETWORK); }
ByteBuffer::ByteBuffer(ByteOrder byte_order) { Construct(nullptr, kDefaultCapacity, byte_order); }
ByteBuffer::ByteBuffer(const char* bytes, size_t len) { Construct(bytes, len, ORDER_NETWORK); }
ByteBuffer::ByteBuffer(const char* bytes, size_t len, ByteOrder byte_order) { Construct(bytes, len, byte_order); }

void ByteBuffer::Construct(const char* bytes, size_t len, ByteOrder byte_order) {
  version_ = 0;
  start_ = 0;
  size_ = len;
  byte_order_ = byte_order;
  bytes_ = new char[size_ ? size_ : 1];
  if (bytes) {
    end_ = len;
    std::memcpy(bytes_, bytes, len);
  } else {
    end_ = 0;
  }
}

ByteBuffer::~ByteBuffer() { delete[] bytes_; }

bool ByteBuffer::ReadUInt8(uint8_t* val) {
  if (!val) return false;
  return ReadBytes(reinterpret_cast<char*>(val), 1);
}

// Multi-byte integers: converted only in network order; host order keeps the
// in-memory representation.
#define DRELL_BB_READ(type, width)                                    \
  if (!val || Length() < (width)) return false;                       \
  if (byte_order_ == ORDER_NETWORK) {                                 \
    *val = static_cast<type>(GetBE(Data(), (width)));                 \
  } else {                                                            \
    type v = 0;                                                       \
    std::memcpy(&v, Data(), (width));                                 \
    *val = v;                                                         \
  }                                                                   \
  start_ += (width);                                                  \
  return true;

bool ByteBuffer::ReadUInt16(uint16_t* val) { DRELL_BB_READ(uint16_t, 2) }
bool ByteBuffer::ReadUInt32(uint32_t* val) { DRELL_BB_READ(uint32_t, 4) }
bool ByteBuffer::ReadUInt64(uint64_t* val) { DRELL_BB_READ(uint64_t, 8) }
#undef DRELL_BB_READ

bool ByteBuffer::ReadString(std::string* val, size_t len) {
  if (!val || len > Length()) return false;
  val->append(bytes_ + start_, len);
  start_ += len;
  return true;
}

bool ByteBuffer::ReadBytes(char* val, size_t len) {
  if (len > Length()) return false;
  if (len) std::memcpy(val, bytes_ + start_, len);
  start_ += len;
  return true;
}

void ByteBuffer::WriteUInt8(uint8_t val) { WriteBytes(reinterpret_cast<const char*>(&val), 1); }

#define DRELL_BB_WRITE(width)                              \
  char* dest = ReserveWriteBuffer(width);                  \
  if (byte_order_ == ORDER_NETWORK) {                      \
    PutBE(dest, val, width);                               \
  } else {                                                 \
    std::memcpy(dest, &val, width);                        \
  }

void ByteBuffer::WriteUInt16(uint16_t val) { DRELL_BB_WRITE(2) }
void ByteBuffer::WriteUInt32(uint32_t val) { DRELL_BB_WRITE(4) }
void ByteBuffer::WriteUInt64(uint64_t val) { DRELL_BB_WRITE(8) }
#undef DRELL_BB_WRITE

void ByteBuffer::WriteString(const std::string& val) { WriteBytes(val.data(), val.size()); }

void ByteBuffer::WriteBytes(const char* val, size_t len) {
  char* dest = ReserveWriteBuffer(len);
  if (len) std::memcpy(dest, val, len);
}

char* ByteBuffer::ReserveWriteBuffer(size_t len) {
  if (Length() + len > Capacity()) Resize(Length() + len);
  char* start = bytes_ + end_;
  end_ += len;
  return start;
}

void ByteBuffer::Resize(size_t size) {
  size_t len = std::min(end_ - start_, size);
  if (size <= size_) {
    // Compact in place: the unread bytes move to the front.
    std::memmove(bytes_, bytes_ + start_, len);
  } else {
    size_ = std::max(size, 3 * size_ / 2);
    char* new_bytes = new char[size_];
    if (len) std::memcpy(new_bytes, bytes_ + start_, len);
    delete[] bytes_;
    bytes_ = new_bytes;
  }
  start_ = 0;
  end_ = len;
  ++version_;
}

bool ByteBuffer::Consume(size_t size) {
  if (size > Length()) return false;
  start_ += size;
  return true;
}

}  // namespace drell_base
