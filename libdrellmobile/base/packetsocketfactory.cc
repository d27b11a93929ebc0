/*
 * Builds UDP, listening TCP and outgoing TCP packet sockets out of raw asynchronous sockets. Each
 * creation takes a socket from the socket factory, binds it through BindSocket, adds the protocol
 * layers asked for and hands the result to a packet socket. One pointer follows the outermost
 * layer, so a failure after wrapping deletes just that one and relies on the layers owning what
 * they wrap. A failed creation, bind or connect comes back as null.
 */
#include "libdrellmobile/base/packetsocketfactory.h"

#include <sys/socket.h>

#include "libdrellmobile/base/asyncsslsocket.h"
#include "libdrellmobile/base/asynctcpsocket.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/proxysockets.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {

BasicPacketSocketFactory::BasicPacketSocketFactory(Thread* thread) : thread_(thread), socket_factory_(nullptr) {}

BasicPacketSocketFactory::BasicPacketSocketFactory(SocketFactory* socket_factory)
    : thread_(nullptr), socket_factory_(socket_factory) {}

BasicPacketSocketFactory::~BasicPacketSocketFactory() {}

SocketFactory* BasicPacketSocketFactory::socket_factory() {
  // Looked up at each call, so a thread whose socket server was replaced supplies sockets from the
  // new one.
  if (thread_) return thread_->socketserver();
  return socket_factory_;
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(const SocketAddress& address, int min_port,
                                                             int max_port) {
  AsyncSocket* socket = socket_factory()->CreateAsyncSocket(address.family(), SOCK_DGRAM);
  if (!socket) return nullptr;
  if (BindSocket(socket, address, min_port, max_port) < 0) {
    LOG(LS_ERROR) << "UDP bind failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  return new AsyncUDPSocket(socket);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateServerTcpSocket(const SocketAddress& local_address, int min_port,
                                                                   int max_port, int opts) {
  AsyncSocket* socket = socket_factory()->CreateAsyncSocket(local_address.family(), SOCK_STREAM);
  if (!socket) return nullptr;
  if (BindSocket(socket, local_address, min_port, max_port) < 0) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  if (opts & OPT_SSLTCP) socket = new AsyncSSLSocket(socket);
  socket->SetOption(Socket::OPT_NODELAY, 1);
  return new AsyncTCPSocket(socket, true);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local_address,
                                                                   const SocketAddress& remote_address,
                                                                   const ProxyInfo& proxy_info,
                                                                   const std::string& user_agent, int opts) {
  AsyncSocket* socket = socket_factory()->CreateAsyncSocket(local_address.family(), SOCK_STREAM);
  if (!socket) return nullptr;
  // 0/0 keeps the port already in local_address; a port of 0 there leaves the choice to the
  // system.
  if (BindSocket(socket, local_address, 0, 0) < 0) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  // The layers go on before Connect so that the call passes through them. With a SOCKS5 proxy and
  // OPT_SSLTCP, Connect enters the AsyncSSLSocket, which sits on the proxy socket, which sits on
  // the TCP socket. Other proxy types add no layer.
  if (proxy_info.type == PROXY_SOCKS5) {
    socket = new AsyncSocksProxySocket(socket, proxy_info.address, proxy_info.username, proxy_info.password);
  } else if (proxy_info.type == PROXY_HTTPS) {
    socket = new AsyncHttpsProxySocket(socket, user_agent, proxy_info.address, proxy_info.username,
                                       proxy_info.password);
  }
  if (opts & OPT_SSLTCP) socket = new AsyncSSLSocket(socket);
  // Negative means an immediate failure. A connect still in progress returns 0 and yields a packet
  // socket that isn't connected yet.
  if (socket->Connect(remote_address) < 0) {
    LOG(LS_ERROR) << "TCP connect failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  AsyncTCPSocket* tcp_socket = new AsyncTCPSocket(socket, false);
  tcp_socket->SetOption(Socket::OPT_NODELAY, 1);
  return tcp_socket;
}

int BasicPacketSocketFactory::BindSocket(AsyncSocket* socket, const SocketAddress& local_address, int min_port,
                                         int max_port) {
  // Starting at -1 makes an empty range, with min_port above max_port, a failure without a single
  // bind.
  int ret = -1;
  if (min_port == 0 && max_port == 0) {
    ret = socket->Bind(local_address);
  } else {
    // Stops at the first port that binds: for 5000 to 5002 with 5000 taken, it tries 5000, then
    // 5001, and returns. The port inside local_address is ignored here.
    for (int port = min_port; ret < 0 && port <= max_port; ++port) {
      ret = socket->Bind(SocketAddress(local_address.ipaddr(), port));
    }
  }
  return ret;
}

}  // namespace drell_base
