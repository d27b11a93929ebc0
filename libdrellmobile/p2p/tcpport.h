// The TCP port: a "tcp" host candidate, a listening socket for peers that
// connect in, and outgoing TCP (or pseudo-TLS "ssltcp") connections to
// remote TCP candidates. Packets are framed by the TCP packet socket.
//
// Used on the port's thread (the signaling thread).
#pragma once

#include <list>
#include <string>

#include "libdrellmobile/base/asyncpacketsocket.h"
#include "libdrellmobile/p2p/port.h"

namespace corvid {

class TCPConnection;

class TCPPort : public Port {
 public:
  static TCPPort* Create(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory,
                         drell_base::Network* network, const drell_base::IPAddress& ip, int min_port, int max_port,
                         const std::string& username, const std::string& password, bool allow_listen);
  ~TCPPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address, CandidateOrigin origin) override;
  int SetOption(drell_base::Socket::Option opt, int value) override;
  int GetOption(drell_base::Socket::Option opt, int* value) override;
  // Error of the latest failed socket send through SendTo; a later success doesn't reset it.
  int GetError() override { return error_; }
  int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) override;

  size_t incoming_count() const { return incoming_.size(); }

 protected:
  TCPPort(drell_base::Thread* thread, drell_base::PacketSocketFactory* factory, drell_base::Network* network,
          const drell_base::IPAddress& ip, int min_port, int max_port, const std::string& username,
          const std::string& password, bool allow_listen);
  // Opens the listening socket when allow_listen_ is set; false means that failed and the port
  // must not be used.
  bool Init();

 private:
  // An accepted socket that no connection has claimed yet, with the remote address it is looked up
  // by.
  struct Incoming {
    drell_base::SocketAddress addr;
    drell_base::AsyncPacketSocket* socket;
  };

  drell_base::AsyncPacketSocket* GetIncoming(const drell_base::SocketAddress& addr, bool remove);
  void OnNewConnection(drell_base::AsyncPacketSocket* socket, drell_base::AsyncPacketSocket* new_socket);
  void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const drell_base::SocketAddress& remote_addr);
  void OnAddressReady(drell_base::AsyncPacketSocket* socket, const drell_base::SocketAddress& address);

  bool incoming_only_;
  bool allow_listen_;
  // The listening socket, owned by the port; null when listening isn't allowed. Peer data doesn't
  // travel over it but over the accepted or dialled sockets.
  drell_base::AsyncPacketSocket* socket_;
  int error_;
  // Owns its sockets. An entry leaves the list when CreateConnection hands its socket to a
  // TCPConnection.
  std::list<Incoming> incoming_;

  friend class TCPConnection;
};

// One TCP stream to one remote candidate. It owns its socket whether it was accepted by the port
// or opened here, and follows its connect and close signals to keep the connection state current.
class TCPConnection : public Connection {
 public:
  // With a null socket an outgoing connection is opened.
  TCPConnection(TCPPort* port, const Candidate& candidate, drell_base::AsyncPacketSocket* socket = nullptr);
  ~TCPConnection() override;

  int Send(const void* data, size_t size) override;
  int GetError() override { return error_; }
  // Lent to TCPPort::SendTo; null when the outgoing socket couldn't be created.
  drell_base::AsyncPacketSocket* socket() { return socket_; }

 private:
  void OnConnect(drell_base::AsyncPacketSocket* socket);
  void OnReadPacket(drell_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const drell_base::SocketAddress& remote_addr);
  void OnClose(drell_base::AsyncPacketSocket* socket, int error);

  // Deleted by the destructor, so a socket passed to the constructor must have been taken off the
  // port's incoming list first.
  drell_base::AsyncPacketSocket* socket_;
  int error_;
};

}  // namespace corvid
