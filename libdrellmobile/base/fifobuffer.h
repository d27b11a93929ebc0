// A fixed-size ring buffer stream with its own lock: the one stream a writer
// on one thread and a reader on another may share. Events (read when it was
// empty, write when it was full) are posted to the owner thread and raised
// there. Zero-copy access through GetReadData/ConsumeReadData and
// GetWriteBuffer/ConsumeWriteBuffer.
//
// Thread-safe; SignalEvent is raised on the owner thread.
#pragma once

#include <memory>
#include <mutex>

#include "libdrellmobile/base/stream.h"

namespace drell_base {

class FifoBuffer : public StreamInterface {
 public:
  // Events go to `owner` (the current thread when null).
  explicit FifoBuffer(size_t length, MessageQueue* owner = nullptr);
  ~FifoBuffer() override;

  bool GetBuffered(size_t* data_len) const;
  // Reads at `offset` into the buffered data without consuming it.
  StreamResult ReadOffset(void* buffer, size_t bytes, size_t offset, size_t* bytes_read);
  // Writes at `offset` past the buffered data without committing it.
  StreamResult WriteOffset(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written);

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t bytes, size_t* bytes_read, int* error) override;
  StreamResult Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) override;
  void Close() override;
  const void* GetReadData(size_t* data_len) override;
  void ConsumeReadData(size_t used) override;
  void* GetWriteBuffer(size_t* buf_len) override;
  void ConsumeWriteBuffer(size_t used) override;
  bool GetWriteRemaining(size_t* size) const override;

 private:
  StreamResult ReadOffsetLocked(void* buffer, size_t bytes, size_t offset, size_t* bytes_read);
  StreamResult WriteOffsetLocked(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written);

  StreamState state_;
  std::unique_ptr<char[]> buffer_;
  size_t buffer_length_;
  size_t data_length_;
  size_t read_position_;
  MessageQueue* owner_;
  // Nothing runs under it but the buffer's own bookkeeping (the stream
  // events are posted, not sent).
  mutable std::mutex crit_;
};

}  // namespace drell_base
