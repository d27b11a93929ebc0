// Socket adapters that open a tunnel through a proxy and then step aside:
// AsyncHttpsProxySocket asks an HTTP proxy with CONNECT (answering Basic or
// Digest challenges), AsyncSocksProxySocket speaks SOCKS version 5 with no
// authentication or a user name and password. Both hold the proxy's replies
// back, and raise SignalConnectEvent when the tunnel stands.
//
// Owned and used on the thread that runs its socket server.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/bufferedreadadapter.h"
#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/httpauth.h"

namespace drell_base {

class ByteBuffer;

class AsyncHttpsProxySocket : public BufferedReadAdapter {
 public:
  AsyncHttpsProxySocket(AsyncSocket* socket, const std::string& user_agent, const SocketAddress& proxy,
                        const std::string& username, const CryptString& password);
  ~AsyncHttpsProxySocket() override;

  int Connect(const SocketAddress& addr) override;
  SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;
  void ProcessInput(char* data, size_t* len) override;

 private:
  enum ProxyState {
    PS_INIT = 0,
    PS_LEADER = 1,
    PS_AUTHENTICATE = 2,
    PS_SKIP_HEADERS = 3,
    PS_ERROR_HEADERS = 4,
    PS_TUNNEL_HEADERS = 5,
    PS_SKIP_BODY = 6,
    PS_TUNNEL = 7,
    PS_WAIT_CLOSE = 8,
    PS_ERROR = 9,
  };

  void SendRequest();
  void ProcessLine(char* data, size_t len);
  void EndResponse();
  void Error(int error);

  SocketAddress proxy_, dest_;
  std::string agent_, user_, headers_;
  CryptString pass_;
  size_t content_length_;
  int defer_error_;
  bool expect_close_;
  ProxyState state_;
  HttpAuthContext* context_;
  // Receivers may delete the socket from inside its signals; parsing stops then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AsyncSocksProxySocket : public BufferedReadAdapter {
 public:
  AsyncSocksProxySocket(AsyncSocket* socket, const SocketAddress& proxy, const std::string& username,
                        const CryptString& password);
  ~AsyncSocksProxySocket() override;

  int Connect(const SocketAddress& addr) override;
  SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void ProcessInput(char* data, size_t* len) override;

 private:
  enum SocksState { SS_INIT = 0, SS_HELLO = 1, SS_AUTH = 2, SS_CONNECT = 3, SS_TUNNEL = 4, SS_ERROR = 5 };

  void SendHello();
  void SendConnect();
  void SendAuth();
  void Error(int error);
  int SendBuffer(const ByteBuffer& buf);

  SocksState state_;
  SocketAddress proxy_, dest_;
  std::string user_;
  CryptString pass_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drell_base
