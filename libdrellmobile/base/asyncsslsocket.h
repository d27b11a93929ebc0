// The pseudo-TLS disguise some relay servers accept: on connect a fixed
// client hello goes out; incoming bytes are held back until the server's
// fixed hello has arrived and matched; after that bytes pass unchanged. No
// encryption takes place. Client side only.
//
// Owned and used on the thread that runs its socket server.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/bufferedreadadapter.h"

namespace drell_base {

class AsyncSSLSocket : public BufferedReadAdapter {
 public:
  explicit AsyncSSLSocket(AsyncSocket* socket);
  ~AsyncSSLSocket() override { *alive_ = false; }

  int Connect(const SocketAddress& addr) override;

  // The fixed greetings (72 and 79 bytes), shared with the relay servers.
  static const std::string& ClientHello();
  static const std::string& ServerHello();

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void ProcessInput(char* data, size_t* len) override;

 private:
  // A receiver may delete the socket from inside its connect signal.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drell_base
