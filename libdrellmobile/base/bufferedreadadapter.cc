#include "libdrellmobile/base/bufferedreadadapter.h"

#include <cerrno>
#include <cstring>

namespace drell_base {

BufferedReadAdapter::BufferedReadAdapter(AsyncSocket* socket, size_t buffer_size)
    : AsyncSocketAdapter(socket), buffer_size_(buffer_size), data_len_(0), buffering_(false) {
  buffer_ = new char[buffer_size_];
}

BufferedReadAdapter::~BufferedReadAdapter() { delete[] buffer_; }

int BufferedReadAdapter::Send(const void* pv, size_t cb) {
  if (buffering_) {
    // The handshake is not done: nothing goes out yet.
    socket_->SetError(EWOULDBLOCK);
    return -1;
  }
  return AsyncSocketAdapter::Send(pv, cb);
}

int BufferedReadAdapter::Recv(void* pv, size_t cb) {
  if (buffering_) {
    socket_->SetError(EWOULDBLOCK);
    return -1;
  }

  size_t read = 0;
  if (data_len_) {
    read = cb < data_len_ ? cb : data_len_;
    std::memcpy(pv, buffer_, read);
    data_len_ -= read;
    if (data_len_ > 0) std::memmove(buffer_, buffer_ + read, data_len_);
    pv = static_cast<char*>(pv) + read;
    cb -= read;
  }

  int res = AsyncSocketAdapter::Recv(pv, cb);
  if (res < 0) {
    // Held bytes already delivered are still a successful read.
    return read > 0 ? static_cast<int>(read) : res;
  }
  return res + static_cast<int>(read);
}

void BufferedReadAdapter::BufferInput(bool on) { buffering_ = on; }

void BufferedReadAdapter::OnReadEvent(AsyncSocket* socket) {
  if (!buffering_) {
    AsyncSocketAdapter::OnReadEvent(socket);
    return;
  }

  if (data_len_ >= buffer_size_) {
    // Full with nothing the parser understood: start over with new bytes.
    data_len_ = 0;
  }

  int len = socket_->Recv(buffer_ + data_len_, buffer_size_ - data_len_);
  if (len < 0) return;  // the next read event tries again
  data_len_ += static_cast<size_t>(len);
  ProcessInput(buffer_, &data_len_);
}

}  // namespace drell_base
