// A STUN binding server for the virtual network: answers every binding
// request with the sender's address (XOR-MAPPED-ADDRESS), unless told to
// stay silent.
#pragma once

#include <memory>

#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/socketserver.h"
#include "libdrellmobile/p2p/stun.h"

namespace corvid {

// Binds one UDP socket on the given socket server and handles every datagram inside the socket's
// read signal, so a request is parsed, counted and answered in one pass with no queue or timer.
// The count goes up before the silence check, so a test can tell a client that keeps asking from
// one that sent nothing.
class TestStunServer : public sigslot::has_slots<> {
 public:
  TestStunServer(drell_base::SocketServer* ss, const drell_base::SocketAddress& addr) {
    drell_base::AsyncSocket* s = ss->CreateAsyncSocket(addr.family(), SOCK_DGRAM);
    s->Bind(addr);
    socket_ = std::make_unique<drell_base::AsyncUDPSocket>(s);
    socket_->SignalReadPacket.connect(this, &TestStunServer::OnPacket);
  }
  void set_silent(bool silent) { silent_ = silent; }
  int requests() const { return requests_; }
  drell_base::SocketAddress address() const { return socket_->GetLocalAddress(); }

 private:
  void OnPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size, const drell_base::SocketAddress& from) {
    StunMessage req;
    drell_base::ByteBuffer in(data, size);
    // Data that does not parse as STUN, or is of another type, is dropped here and does not show
    // in requests().
    if (!req.Read(&in) || req.type() != STUN_BINDING_REQUEST) return;
    ++requests_;
    if (silent_) return;
    StunMessage resp;
    resp.SetType(STUN_BINDING_RESPONSE);
    // A STUN client matches an answer to its request by this id, so it has to be copied unchanged.
    resp.SetTransactionID(req.transaction_id());
    resp.AddAttribute(new StunXorAddressAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS, from));
    drell_base::ByteBuffer out;
    resp.Write(&out);
    socket_->SendTo(out.Data(), out.Length(), from);
  }

  std::unique_ptr<drell_base::AsyncUDPSocket> socket_;
  bool silent_ = false;
  int requests_ = 0;
};

}  // namespace corvid
