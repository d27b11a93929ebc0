// The base library's non-blocking byte streams. Reads and writes return a
// StreamResult; readiness arrives through SignalEvent, raised when a posted
// stream-event message is dispatched, so a reader never re-enters a writer's
// call. StreamAdapterInterface wraps another stream (optionally owned).
//
// Streams and their signal are used on one thread; FifoBuffer (fifobuffer.h)
// is the one stream that two threads may share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/sigslot.h"

namespace drell_base {

enum StreamState { SS_CLOSED = 0, SS_OPENING = 1, SS_OPEN = 2 };
enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };
enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

struct StreamEventData : public MessageData {
  int events, error;
  StreamEventData(int ev, int er) : events(ev), error(er) {}
};

class StreamInterface : public MessageHandler {
 public:
  enum { MSG_POST_EVENT = 0xF1F1 };

  ~StreamInterface() override;

  virtual StreamState GetState() const = 0;
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) = 0;
  virtual void Close() = 0;

  // Direct access to internal buffers, where a stream offers it.
  virtual const void* GetReadData(size_t* data_len);
  virtual void ConsumeReadData(size_t used) { (void)used; }
  virtual void* GetWriteBuffer(size_t* buf_len);
  virtual void ConsumeWriteBuffer(size_t used) { (void)used; }

  virtual bool SetPosition(size_t position) { (void)position; return false; }
  virtual bool GetPosition(size_t* position) const { (void)position; return false; }
  virtual bool GetSize(size_t* size) const { (void)size; return false; }
  virtual bool GetAvailable(size_t* size) const { (void)size; return false; }
  virtual bool GetWriteRemaining(size_t* size) const { (void)size; return false; }
  virtual bool Flush() { return false; }
  virtual bool ReserveSize(size_t size) { (void)size; return true; }

  // Writes until everything is taken or a result other than success comes.
  StreamResult WriteAll(const void* data, size_t data_len, size_t* written, int* error);

  // Raises SignalEvent later, from `thread`'s queue.
  void PostEvent(MessageQueue* thread, int events, int err);

  sigslot::signal3<StreamInterface*, int, int> SignalEvent;

 protected:
  StreamInterface() {}
  void OnMessage(Message* msg) override;
};

class StreamAdapterInterface : public StreamInterface, public sigslot::has_slots<> {
 public:
  explicit StreamAdapterInterface(StreamInterface* stream, bool owned = true);
  ~StreamAdapterInterface() override;

  StreamState GetState() const override { return stream_->GetState(); }
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override {
    return stream_->Read(buffer, buffer_len, read, error);
  }
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override {
    return stream_->Write(data, data_len, written, error);
  }
  void Close() override { stream_->Close(); }

  // Direct buffer access is deliberately not forwarded.
  bool SetPosition(size_t position) override { return stream_->SetPosition(position); }
  bool GetPosition(size_t* position) const override { return stream_->GetPosition(position); }
  bool GetSize(size_t* size) const override { return stream_->GetSize(size); }
  bool GetAvailable(size_t* size) const override { return stream_->GetAvailable(size); }
  bool GetWriteRemaining(size_t* size) const override { return stream_->GetWriteRemaining(size); }
  bool ReserveSize(size_t size) override { return stream_->ReserveSize(size); }
  bool Flush() override { return stream_->Flush(); }

  StreamInterface* stream() { return stream_; }

 protected:
  virtual void OnEvent(StreamInterface* stream, int events, int err);

  StreamInterface* stream_;
  bool owned_;
};

// A C standard-library file.
class FileStream : public StreamInterface {
 public:
  FileStream();
  ~FileStream() override;

  virtual bool Open(const std::string& filename, const char* mode, int* error);
  // The share flag is ignored on this platform.
  virtual bool OpenShare(const std::string& filename, const char* mode, int shflag, int* error);
  virtual bool DisableBuffering();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool ReserveSize(size_t size) override;
  bool Flush() override;

 protected:
  virtual void DoClose();

  FILE* file_;
};

// A growable memory block (16-byte aligned), always open.
class MemoryStreamBase : public StreamInterface {
 public:
  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void* buffer, size_t bytes, size_t* bytes_read, int* error) override;
  StreamResult Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) override;
  void Close() override {}
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool ReserveSize(size_t size) override;

  char* GetBuffer() { return buffer_; }
  const char* GetBuffer() const { return buffer_; }
  size_t capacity() const { return buffer_length_; }

 protected:
  MemoryStreamBase() : buffer_(nullptr), buffer_alloc_(nullptr), buffer_length_(0), data_length_(0), seek_position_(0) {}
  ~MemoryStreamBase() override;
  virtual StreamResult DoReserve(size_t size, int* error);

  char* buffer_;        // aligned start of the data
  char* buffer_alloc_;  // the allocation, 16 bytes larger
  size_t buffer_length_;
  size_t data_length_;
  size_t seek_position_;
};

class MemoryStream : public MemoryStreamBase {
 public:
  MemoryStream() {}
  explicit MemoryStream(const char* data);
  MemoryStream(const void* data, size_t length);

  void SetData(const void* data, size_t length);
};

}  // namespace drell_base
