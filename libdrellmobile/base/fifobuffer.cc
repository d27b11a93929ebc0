#include "libdrellmobile/base/fifobuffer.h"

#include <algorithm>
#include <cstring>

#include "libdrellmobile/base/thread.h"

namespace drell_base {

FifoBuffer::FifoBuffer(size_t size, MessageQueue* owner)
    : state_(SS_OPEN), buffer_(new char[size]), buffer_length_(size), data_length_(0), read_position_(0),
      owner_(owner ? owner : Thread::Current()) {}

FifoBuffer::~FifoBuffer() {}

bool FifoBuffer::GetBuffered(size_t* size) const {
  std::lock_guard<std::mutex> lock(crit_);
  *size = data_length_;
  return true;
}

StreamState FifoBuffer::GetState() const {
  std::lock_guard<std::mutex> lock(crit_);
  return state_;
}

StreamResult FifoBuffer::ReadOffset(void* buffer, size_t bytes, size_t offset, size_t* bytes_read) {
  std::lock_guard<std::mutex> lock(crit_);
  return ReadOffsetLocked(buffer, bytes, offset, bytes_read);
}

StreamResult FifoBuffer::WriteOffset(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written) {
  std::lock_guard<std::mutex> lock(crit_);
  return WriteOffsetLocked(buffer, bytes, offset, bytes_written);
}

StreamResult FifoBuffer::Read(void* buffer, size_t bytes, size_t* bytes_read, int*) {
  std::lock_guard<std::mutex> lock(crit_);
  const bool was_writable = data_length_ < buffer_length_;
  size_t copy = 0;
  StreamResult result = ReadOffsetLocked(buffer, bytes, 0, &copy);
  if (result == SR_SUCCESS) {
    read_position_ = (read_position_ + copy) % buffer_length_;
    data_length_ -= copy;
    if (bytes_read) *bytes_read = copy;
    if (!was_writable && copy > 0) PostEvent(owner_, SE_WRITE, 0);
  }
  return result;
}

StreamResult FifoBuffer::Write(const void* buffer, size_t bytes, size_t* bytes_written, int*) {
  std::lock_guard<std::mutex> lock(crit_);
  const bool was_readable = (data_length_ > 0);
  size_t copy = 0;
  StreamResult result = WriteOffsetLocked(buffer, bytes, 0, &copy);
  if (result == SR_SUCCESS) {
    data_length_ += copy;
    if (bytes_written) *bytes_written = copy;
    if (!was_readable && copy > 0) PostEvent(owner_, SE_READ, 0);
  }
  return result;
}

void FifoBuffer::Close() {
  std::lock_guard<std::mutex> lock(crit_);
  state_ = SS_CLOSED;
}

const void* FifoBuffer::GetReadData(size_t* size) {
  std::lock_guard<std::mutex> lock(crit_);
  *size = (read_position_ + data_length_ <= buffer_length_) ? data_length_ : buffer_length_ - read_position_;
  return &buffer_[read_position_];
}

void FifoBuffer::ConsumeReadData(size_t size) {
  std::lock_guard<std::mutex> lock(crit_);
  if (size > data_length_) size = data_length_;
  const bool was_writable = data_length_ < buffer_length_;
  read_position_ = (read_position_ + size) % buffer_length_;
  data_length_ -= size;
  if (!was_writable && size > 0) PostEvent(owner_, SE_WRITE, 0);
}

void* FifoBuffer::GetWriteBuffer(size_t* size) {
  std::lock_guard<std::mutex> lock(crit_);
  if (state_ == SS_CLOSED) return nullptr;
  // An empty buffer starts over at the front, so the space is contiguous.
  if (data_length_ == 0) read_position_ = 0;
  const size_t write_position = (read_position_ + data_length_) % buffer_length_;
  *size = (write_position > read_position_ || data_length_ == 0) ? buffer_length_ - write_position
                                                                  : read_position_ - write_position;
  return &buffer_[write_position];
}

void FifoBuffer::ConsumeWriteBuffer(size_t size) {
  std::lock_guard<std::mutex> lock(crit_);
  if (size > buffer_length_ - data_length_) size = buffer_length_ - data_length_;
  const bool was_readable = (data_length_ > 0);
  data_length_ += size;
  if (!was_readable && size > 0) PostEvent(owner_, SE_READ, 0);
}

bool FifoBuffer::GetWriteRemaining(size_t* size) const {
  std::lock_guard<std::mutex> lock(crit_);
  *size = buffer_length_ - data_length_;
  return true;
}

StreamResult FifoBuffer::ReadOffsetLocked(void* buffer, size_t bytes, size_t offset, size_t* bytes_read) {
  if (offset >= data_length_) return (state_ != SS_CLOSED) ? SR_BLOCK : SR_EOS;
  const size_t available = data_length_ - offset;
  const size_t read_position = (read_position_ + offset) % buffer_length_;
  const size_t copy = std::min(bytes, available);
  const size_t tail_copy = std::min(copy, buffer_length_ - read_position);
  char* const p = static_cast<char*>(buffer);
  std::memcpy(p, &buffer_[read_position], tail_copy);
  std::memcpy(p + tail_copy, &buffer_[0], copy - tail_copy);
  if (bytes_read) *bytes_read = copy;
  return SR_SUCCESS;
}

StreamResult FifoBuffer::WriteOffsetLocked(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written) {
  if (state_ == SS_CLOSED) return SR_EOS;
  if (data_length_ + offset >= buffer_length_) return SR_BLOCK;
  const size_t available = buffer_length_ - data_length_ - offset;
  const size_t write_position = (read_position_ + data_length_ + offset) % buffer_length_;
  const size_t copy = std::min(bytes, available);
  const size_t tail_copy = std::min(copy, buffer_length_ - write_position);
  const char* const p = static_cast<const char*>(buffer);
  std::memcpy(&buffer_[write_position], p, tail_copy);
  std::memcpy(&buffer_[0], p + tail_copy, copy - tail_copy);
  if (bytes_written) *bytes_written = copy;
  return SR_SUCCESS;
}

}  // namespace drell_base
