// An adapter that can hold back incoming bytes while a subclass parses a
// handshake (proxy replies, pseudo-TLS hellos). While buffering, Send and
// Recv report "would block"; read events fill a 1024-byte buffer and hand it
// to ProcessInput. When buffering ends, held bytes come out of Recv first.
//
// Owned and used on the thread that runs its socket server.
#pragma once

#include <cstddef>

#include "libdrellmobile/base/asyncsocket.h"

namespace drell_base {

class BufferedReadAdapter : public AsyncSocketAdapter {
 public:
  BufferedReadAdapter(AsyncSocket* socket, size_t buffer_size = 1024);
  ~BufferedReadAdapter() override;

  int Send(const void* pv, size_t cb) override;
  int Recv(void* pv, size_t cb) override;

 protected:
  int DirectSend(const void* pv, size_t cb) { return AsyncSocketAdapter::Send(pv, cb); }
  void BufferInput(bool on = true);
  // Consumes what the subclass understands: moves the rest to the front and
  // lowers *len.
  virtual void ProcessInput(char* data, size_t* len) = 0;
  void OnReadEvent(AsyncSocket* socket) override;

  size_t data_len() const { return data_len_; }

 private:
  char* buffer_;
  size_t buffer_size_;
  size_t data_len_;
  bool buffering_;
};

}  // namespace drell_base
