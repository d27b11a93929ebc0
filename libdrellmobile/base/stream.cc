/*
 * Implements the plumbing shared by all streams and two concrete kinds, one over a C FILE and one
 * over a heap block. A stream posts an event to itself through a message queue and raises
 * SignalEvent when the message is dispatched; an adapter re-raises the signal of the stream it
 * wraps. Reads and writes may handle part of the request and still succeed, so callers go by the
 * reported count or use WriteAll. A null file_ means closed, while the memory stream keeps
 * seek_position_ <= data_length_ <= buffer_length_, which its unsigned subtractions rely on.
 */
#include "libdrellmobile/base/stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace drell_base {

StreamInterface::~StreamInterface() {}

// Null tells the caller that this stream has no direct buffer access; data_len is left untouched,
// so test the pointer first.
const void* StreamInterface::GetReadData(size_t* data_len) {
  (void)data_len;
  return nullptr;
}

void* StreamInterface::GetWriteBuffer(size_t* buf_len) {
  (void)buf_len;
  return nullptr;
}

// Advances by the count that Write reports, so an implementation must set it on every success.
// With data_len 0, Write is not called and the result is success.
StreamResult StreamInterface::WriteAll(const void* data, size_t data_len, size_t* written, int* error) {
  StreamResult result = SR_SUCCESS;
  size_t total_written = 0, current_written;
  while (total_written < data_len) {
    result = Write(static_cast<const char*>(data) + total_written, data_len - total_written, &current_written, error);
    if (result != SR_SUCCESS) break;
    total_written += current_written;
  }
  // Filled in on failure too, so after SR_BLOCK a caller can resume from this offset.
  if (written) *written = total_written;
  return result;
}

void StreamInterface::PostEvent(MessageQueue* thread, int events, int err) {
  // The event data belongs to the message from here on; OnMessage frees it after raising the
  // signal.
  thread->Post(this, MSG_POST_EVENT, new StreamEventData(events, err));
}

void StreamInterface::OnMessage(Message* msg) {
  if (msg->message_id == MSG_POST_EVENT) {
    StreamEventData* pe = static_cast<StreamEventData*>(msg->pdata);
    SignalEvent(this, pe->events, pe->error);
    delete msg->pdata;
    // Cleared so that nothing handling the message later sees or frees the deleted data.
    msg->pdata = nullptr;
  }
}

//------------------------------------------------------------------
// StreamAdapterInterface

StreamAdapterInterface::StreamAdapterInterface(StreamInterface* stream, bool owned) : stream_(stream), owned_(owned) {
  // A null stream is accepted here, but the forwarding methods dereference stream_ unchecked.
  if (stream_) stream_->SignalEvent.connect(this, &StreamAdapterInterface::OnEvent);
}

StreamAdapterInterface::~StreamAdapterInterface() {
  if (owned_) delete stream_;
}

// Passes the adapter, not the wrapped stream, as the sender, so listeners read and write through
// the adapter. Subclasses override this to filter or translate events.
void StreamAdapterInterface::OnEvent(StreamInterface*, int events, int err) { SignalEvent(this, events, err); }

//------------------------------------------------------------------
// FileStream

FileStream::FileStream() : file_(nullptr) {}

// During destruction the DoClose call inside Close resolves to this class, so a subclass that
// overrides DoClose must close in its own destructor.
FileStream::~FileStream() { FileStream::Close(); }

// Closes any earlier file first, so a failed reopen leaves the stream closed. The error is written
// on failure alone.
bool FileStream::Open(const std::string& filename, const char* mode, int* error) {
  Close();
  file_ = std::fopen(filename.c_str(), mode);
  if (!file_ && error) *error = errno;
  return file_ != nullptr;
}

bool FileStream::OpenShare(const std::string& filename, const char* mode, int, int* error) {
  return Open(filename, mode, error);
}

bool FileStream::DisableBuffering() {
  if (!file_) return false;
  // The C library requires setvbuf before any other operation on the file, so call this straight
  // after Open.
  return std::setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState FileStream::GetState() const { return file_ ? SS_OPEN : SS_CLOSED; }

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (!file_) return SR_EOS;
  size_t result = std::fread(buffer, 1, buffer_len, file_);
  // A short read counts as success and the end shows on the next call: a 10-byte file read with an
  // 8-byte buffer gives 8, then 2, then SR_EOS.
  if ((result == 0) && (buffer_len > 0)) {
    if (std::feof(file_)) return SR_EOS;
    if (error) *error = errno;
    return SR_ERROR;
  }
  if (read) *read = result;
  return SR_SUCCESS;
}

StreamResult FileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (!file_) return SR_EOS;
  size_t result = std::fwrite(data, 1, data_len, file_);
  // An error is reported when nothing was written; a partial write succeeds with its smaller
  // count.
  if ((result == 0) && (data_len > 0)) {
    if (error) *error = errno;
    return SR_ERROR;
  }
  if (written) *written = result;
  return SR_SUCCESS;
}

void FileStream::Close() {
  if (file_) {
    DoClose();
    file_ = nullptr;
  }
}

bool FileStream::SetPosition(size_t position) {
  if (!file_) return false;
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool FileStream::GetPosition(size_t* position) const {
  if (!file_) return false;
  long result = std::ftell(file_);
  if (result < 0) return false;
  if (position) *position = static_cast<size_t>(result);
  return true;
}

bool FileStream::GetSize(size_t* size) const {
  if (!file_) return false;
  struct stat file_stats;
  // Asks the system for the size, so bytes still in the C library's buffer are not counted until
  // Flush.
  if (fstat(fileno(file_), &file_stats) != 0) return false;
  if (size) *size = static_cast<size_t>(file_stats.st_size);
  return true;
}

bool FileStream::GetAvailable(size_t* size) const {
  size_t file_size, position;
  if (!GetSize(&file_size) || !GetPosition(&position)) return false;
  // The position can pass the reported size: 100 bytes written to a new file but still buffered
  // give position 100 and size 0. Clamping to 0 avoids an unsigned wraparound.
  if (size) *size = file_size > position ? file_size - position : 0;
  return true;
}

bool FileStream::ReserveSize(size_t) { return file_ != nullptr; }

bool FileStream::Flush() {
  if (!file_) return false;
  return std::fflush(file_) == 0;
}

void FileStream::DoClose() { std::fclose(file_); }

//------------------------------------------------------------------
// MemoryStream

MemoryStreamBase::~MemoryStreamBase() { std::free(buffer_alloc_); }

StreamResult MemoryStreamBase::Read(void* buffer, size_t bytes, size_t* bytes_read, int*) {
  // Also covers a stream with no buffer yet, and makes a zero-byte read at the end return SR_EOS.
  if (seek_position_ >= data_length_) return SR_EOS;
  size_t available = data_length_ - seek_position_;
  if (bytes > available) bytes = available;
  std::memcpy(buffer, &buffer_[seek_position_], bytes);
  seek_position_ += bytes;
  if (bytes_read) *bytes_read = bytes;
  return SR_SUCCESS;
}

StreamResult MemoryStreamBase::Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) {
  size_t available = buffer_length_ - seek_position_;
  // Grows when no room is left at all; otherwise the write is cut to fit. With capacity 256 and
  // position 250, writing 10 bytes takes 6, and the next call grows the buffer.
  if (0 == available) {
    // Grow at least by doubling, to the next multiple of 256 past the need.
    size_t new_buffer_length = std::max(((seek_position_ + bytes) | 0xFF) + 1, buffer_length_ * 2);
    StreamResult result = DoReserve(new_buffer_length, error);
    if (SR_SUCCESS != result) return result;
    available = buffer_length_ - seek_position_;
  }
  if (bytes > available) bytes = available;
  if (bytes) std::memcpy(&buffer_[seek_position_], buffer, bytes);
  seek_position_ += bytes;
  // Overwriting earlier bytes leaves the length alone; it rises when the write ends past the old
  // end.
  if (data_length_ < seek_position_) data_length_ = seek_position_;
  if (bytes_written) *bytes_written = bytes;
  return SR_SUCCESS;
}

bool MemoryStreamBase::SetPosition(size_t position) {
  // The end itself is allowed, for appending, but nothing beyond it, so no uninitialised gap can
  // form.
  if (position > data_length_) return false;
  seek_position_ = position;
  return true;
}

bool MemoryStreamBase::GetPosition(size_t* position) const {
  if (position) *position = seek_position_;
  return true;
}

bool MemoryStreamBase::GetSize(size_t* size) const {
  if (size) *size = data_length_;
  return true;
}

bool MemoryStreamBase::GetAvailable(size_t* size) const {
  if (size) *size = data_length_ - seek_position_;
  return true;
}

bool MemoryStreamBase::ReserveSize(size_t size) { return SR_SUCCESS == DoReserve(size, nullptr); }

namespace {
char* Align16(char* p) {
  // Rounds up to a multiple of 16 and moves at most 15 bytes, which the 16 spare bytes of each
  // allocation cover: 8 becomes 16, and 16 stays 16.
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
}
}  // namespace

// Never shrinks. The old block is freed after the copy, so a failed allocation leaves the contents
// intact; a successful growth invalidates pointers from GetBuffer.
StreamResult MemoryStreamBase::DoReserve(size_t size, int* error) {
  if (buffer_length_ >= size) return SR_SUCCESS;
  char* new_alloc = static_cast<char*>(std::malloc(size + 16));
  if (!new_alloc) {
    if (error) *error = ENOMEM;
    return SR_ERROR;
  }
  char* new_buffer = Align16(new_alloc);
  if (data_length_) std::memcpy(new_buffer, buffer_, data_length_);
  std::free(buffer_alloc_);
  buffer_alloc_ = new_alloc;
  buffer_ = new_buffer;
  buffer_length_ = size;
  return SR_SUCCESS;
}

// The terminator is not stored: "abc" gives a size of 3.
MemoryStream::MemoryStream(const char* data) { SetData(data, std::strlen(data)); }

MemoryStream::MemoryStream(const void* data, size_t length) { SetData(data, length); }

// Replaces the contents with a copy and rewinds. The old block is freed before copying, so `data`
// must not point into this stream. Capacity equals length, so the first append at the end
// reallocates.
void MemoryStream::SetData(const void* data, size_t length) {
  std::free(buffer_alloc_);
  buffer_alloc_ = static_cast<char*>(std::malloc(length + 16));
  buffer_ = Align16(buffer_alloc_);
  buffer_length_ = data_length_ = length;
  if (length) std::memcpy(buffer_, data, length);
  seek_position_ = 0;
}

}  // namespace drell_base
