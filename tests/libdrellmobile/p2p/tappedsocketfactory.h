// A packet socket factory that records every datagram its UDP sockets send,
// over real or virtual sockets alike: the tests read which STUN/TURN
// messages went out and with which attributes.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/p2p/stun.h"

namespace corvid {

// Wraps the UDP sockets of another factory so that their traffic is copied into two lists while it
// still flows. CreateUdpSocket puts a TappedSocket around the inner socket; SendTo logs a datagram
// and passes it on, and an arriving one is logged and then signalled again from the wrapper. The
// sockets hold plain pointers to the factory's lists, so the factory must outlive them. Tests
// query the sent list by STUN message type.
struct SentPacket {
  // For an entry in the received list this holds the sender's address.
  drell_base::SocketAddress to;
  std::string data;
  int stun_type() const {
    if (data.size() < 20) return -1;
    // The type is big-endian: bytes 0x01 and 0x13 give 0x0113. Without the casts a byte of 0x80 or
    // more could turn negative where char is signed.
    return (static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]);
  }
  // Parses the stored bytes anew on each call. An empty result can mean an unreadable message, a
  // missing attribute or an attribute with no content, so a test cannot tell these apart from it.
  std::string Attribute(int type) const {
    TurnMessage msg;
    drell_base::ByteBuffer buf(data.data(), data.size());
    if (!msg.Read(&buf)) return std::string();
    const StunByteStringAttribute* attr = msg.GetByteString(type);
    return attr ? attr->GetString() : std::string();
  }
};

class TappedSocket : public drell_base::AsyncPacketSocket {
 public:
  TappedSocket(drell_base::AsyncPacketSocket* inner, std::vector<SentPacket>* log, std::vector<SentPacket>* in)
      : inner_(inner), log_(log), in_(in) {
    inner_->SignalReadPacket.connect(this, &TappedSocket::OnRead);
  }
  drell_base::SocketAddress GetLocalAddress() const override { return inner_->GetLocalAddress(); }
  drell_base::SocketAddress GetRemoteAddress() const override { return inner_->GetRemoteAddress(); }
  int Send(const void* pv, size_t cb) override { return inner_->Send(pv, cb); }
  int SendTo(const void* pv, size_t cb, const drell_base::SocketAddress& addr) override {
    // Logged before the real send, so a datagram that the inner socket fails to send is in the
    // list too.
    log_->push_back(SentPacket{addr, std::string(static_cast<const char*>(pv), cb)});
    return inner_->SendTo(pv, cb, addr);
  }
  int Close() override { return inner_->Close(); }
  State GetState() const override { return inner_->GetState(); }
  int GetOption(drell_base::Socket::Option opt, int* value) override { return inner_->GetOption(opt, value); }
  int SetOption(drell_base::Socket::Option opt, int value) override { return inner_->SetOption(opt, value); }
  int GetError() const override { return inner_->GetError(); }
  void SetError(int error) override { inner_->SetError(error); }

 private:
  void OnRead(drell_base::AsyncPacketSocket*, const char* data, size_t size, const drell_base::SocketAddress& from) {
    in_->push_back(SentPacket{from, std::string(data, size)});
    // The wrapper names itself as the source, because the listener was given this socket and does
    // not know the inner one. The packet is already in the list when the listener runs.
    SignalReadPacket(this, data, size, from);
  }
  std::unique_ptr<drell_base::AsyncPacketSocket> inner_;
  std::vector<SentPacket>* log_;
  std::vector<SentPacket>* in_;
};

class TappedSocketFactory : public drell_base::PacketSocketFactory {
 public:
  explicit TappedSocketFactory(drell_base::PacketSocketFactory* inner) : inner_(inner) {}
  drell_base::AsyncPacketSocket* CreateUdpSocket(const drell_base::SocketAddress& address, int min_port,
                                                 int max_port) override {
    drell_base::AsyncPacketSocket* s = inner_->CreateUdpSocket(address, min_port, max_port);
    // A failed creation stays null, so the caller sees the same failure as without the tap.
    return s ? new TappedSocket(s, &sent, &received) : nullptr;
  }
  // TCP sockets are handed out unwrapped, and their traffic is in neither list.
  drell_base::AsyncPacketSocket* CreateServerTcpSocket(const drell_base::SocketAddress& local_address, int min_port,
                                                       int max_port, int opts) override {
    return inner_->CreateServerTcpSocket(local_address, min_port, max_port, opts);
  }
  drell_base::AsyncPacketSocket* CreateClientTcpSocket(const drell_base::SocketAddress& local_address,
                                                       const drell_base::SocketAddress& remote_address,
                                                       const drell_base::ProxyInfo& proxy_info,
                                                       const std::string& user_agent, int opts) override {
    return inner_->CreateClientTcpSocket(local_address, remote_address, proxy_info, user_agent, opts);
  }
  std::vector<SentPacket> sent;
  std::vector<SentPacket> received;
  // Distinct transactions of a type (retransmissions counted once).
  size_t Transactions(int stun_type) const {
    std::set<std::string> ids;
    for (const auto& p : sent) {
      // For a real message type the id is in bounds, since stun_type() answers -1 for anything
      // under 20 bytes.
      if (p.stun_type() == stun_type) ids.insert(p.data.substr(8, 12));
    }
    return ids.size();
  }
  // Counts retransmissions as well: one request sent three times and another sent once give 4
  // here, but 2 from Transactions.
  size_t Count(int stun_type) const {
    size_t n = 0;
    for (const auto& p : sent) n += p.stun_type() == stun_type;
    return n;
  }

 private:
  // Not owned, so it must stay alive for as long as this factory creates sockets.
  drell_base::PacketSocketFactory* inner_;
};

}  // namespace corvid
