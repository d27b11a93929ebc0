/*
 * Acts as a TURN relay over UDP: it challenges clients for the long-term credential, keeps an
 * allocation with its own relay socket per client address, and forwards between clients and peers.
 * OnClientPacket sorts what clients send into channel data, send indications and requests, while
 * OnRelayPacket takes what peers send to a relay socket. Both directions depend on the permissions
 * and channels that HandleRequest stores in the allocation. Expiry is checked when an allocation
 * is used, without a timer.
 */
#include "tests/Support/VirtualTurnServer.h"

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/p2p/stun.h"

namespace rellix::test {

namespace {

constexpr uint32_t kDefaultLifetimeS = 600;
constexpr uint32_t kMaxLifetimeS = 3600;

// Reads the first two bytes in network order: 0x40 0x01 gives 0x4001. The casts keep a byte above
// 0x7F from being sign-extended where char is signed. The caller must make sure that two bytes
// exist.
uint16_t TypeOf(const char* data) {
  return static_cast<uint16_t>((static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]));
}

// STUN message types have their top two bits clear and so stay below 0x4000, which lets the first
// two bytes tell channel data from STUN.
bool IsChannelNumber(uint16_t value) { return value >= 0x4000 && value <= 0x7FFF; }

}  // namespace

VirtualTurnServer::VirtualTurnServer(drell_base::SocketServer* ss, const drell_base::SocketAddress& address,
                                     const std::string& user, const std::string& password)
    : ss_(ss), user_(user), password_(password) {
  drell_base::AsyncSocket* s = ss_->CreateAsyncSocket(address.family(), SOCK_DGRAM);
  s->Bind(address);
  socket_ = std::make_unique<drell_base::AsyncUDPSocket>(s);
  socket_->SignalReadPacket.connect(this, &VirtualTurnServer::OnClientPacket);
  // The key depends on realm_, so SendError must send this same realm, or the client derives
  // another key and fails the integrity check.
  corvid::ComputeStunCredentialHash(user_, realm_, password_, &key_);
}

VirtualTurnServer::~VirtualTurnServer() = default;

// Returns null for an unknown client and for an expired allocation, which it erases along with the
// relay socket. At exactly expires_ms the allocation is already gone. The pointer is good only
// until the entry is erased.
VirtualTurnServer::Allocation* VirtualTurnServer::Live(const drell_base::SocketAddress& client) {
  auto it = allocations_.find(client);
  if (it == allocations_.end()) return nullptr;
  if (plat::Clock::monotonicMillis() >= it->second->expires_ms) {
    allocations_.erase(it);
    return nullptr;
  }
  return it->second.get();
}

void VirtualTurnServer::OnClientPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size,
                                       const drell_base::SocketAddress& from) {
  // Four bytes are the channel-data header; HandleChannelData reads them and subtracts 4 from size
  // without a check of its own.
  if (size < 4) return;
  if (IsChannelNumber(TypeOf(data))) {
    HandleChannelData(data, size, from);
    return;
  }
  corvid::TurnMessage msg;
  drell_base::ByteBuffer buf(data, size);
  if (!msg.Read(&buf)) return;
  if (msg.type() == corvid::TURN_SEND_INDICATION) {
    HandleSendIndication(msg, from);
  } else if (corvid::IsStunRequestType(msg.type())) {
    HandleRequest(msg, data, size, from);
  }
}

void VirtualTurnServer::HandleRequest(const corvid::TurnMessage& request, const char* data, size_t size,
                                      const drell_base::SocketAddress& from) {
  // Every request proves the long-term key; the first one learns realm and
  // nonce from the challenge.
  if (!corvid::StunMessage::HasMessageIntegrity(data, size)) {
    SendError(request, corvid::STUN_ERROR_UNAUTHORIZED, "Unauthorized", from);
    return;
  }
  const corvid::StunByteStringAttribute* username = request.GetByteString(corvid::STUN_ATTR_USERNAME);
  const corvid::StunByteStringAttribute* nonce = request.GetByteString(corvid::STUN_ATTR_NONCE);
  if (!username || username->GetString() != user_ ||
      !corvid::StunMessage::ValidateMessageIntegrity(data, size, key_)) {
    SendError(request, corvid::STUN_ERROR_UNAUTHORIZED, "Unauthorized", from);
    return;
  }
  // The nonce comes after the key check, so Stale Nonce tells the client that its credentials were
  // right and only the nonce needs replacing.
  if (!nonce || nonce->GetString() != nonce_) {
    SendError(request, corvid::STUN_ERROR_STALE_NONCE, "Stale Nonce", from);
    return;
  }

  corvid::TurnMessage response;
  response.SetType(corvid::GetStunSuccessResponseType(request.type()));
  response.SetTransactionID(request.transaction_id());
  Allocation* allocation = Live(from);
  const corvid::StunUInt32Attribute* lifetime = request.GetUInt32(corvid::STUN_ATTR_TURN_LIFETIME);
  // A request for 7200 s is cut to 3600 and a missing attribute means 600. Zero is kept because a
  // refresh uses it to end the allocation.
  uint32_t seconds = lifetime ? std::min(lifetime->value(), kMaxLifetimeS) : kDefaultLifetimeS;

  switch (request.type()) {
    case corvid::STUN_ALLOCATE_REQUEST: {
      if (allocation) {
        SendError(request, 437, "Allocation Mismatch", from);
        return;
      }
      if (!request.GetUInt32(corvid::STUN_ATTR_REQUESTED_TRANSPORT)) {
        SendError(request, corvid::STUN_ERROR_BAD_REQUEST, "Bad Request", from);
        return;
      }
      auto fresh = std::make_unique<Allocation>();
      fresh->client = from;
      drell_base::AsyncSocket* s = ss_->CreateAsyncSocket(from.family(), SOCK_DGRAM);
      // Port 0 lets the socket server pick the relay port, which GetLocalAddress then supplies for
      // the response.
      s->Bind(drell_base::SocketAddress(address().ipaddr(), 0));
      fresh->relay = std::make_unique<drell_base::AsyncUDPSocket>(s);
      fresh->relay->SignalReadPacket.connect(this, &VirtualTurnServer::OnRelayPacket);
      fresh->expires_ms = plat::Clock::monotonicMillis() + int64_t{seconds} * 1000;
      response.AddAttribute(new corvid::StunXorAddressAttribute(corvid::STUN_ATTR_XOR_RELAYED_ADDRESS,
                                                                fresh->relay->GetLocalAddress()));
      response.AddAttribute(new corvid::StunXorAddressAttribute(corvid::STUN_ATTR_XOR_MAPPED_ADDRESS, from));
      response.AddAttribute(new corvid::StunUInt32Attribute(corvid::STUN_ATTR_TURN_LIFETIME, seconds));
      allocations_[from] = std::move(fresh);
      break;
    }
    case corvid::TURN_REFRESH_REQUEST: {
      if (!allocation) {
        SendError(request, 437, "Allocation Mismatch", from);
        return;
      }
      ++refreshes_;
      if (seconds == 0) {
        // The allocation pointer is invalid after this, so the rest of the function uses only
        // seconds and the response.
        allocations_.erase(from);
      } else {
        allocation->expires_ms = plat::Clock::monotonicMillis() + int64_t{seconds} * 1000;
      }
      response.AddAttribute(new corvid::StunUInt32Attribute(corvid::STUN_ATTR_TURN_LIFETIME, seconds));
      break;
    }
    case corvid::TURN_CREATE_PERMISSION_REQUEST:
    case corvid::TURN_CHANNEL_BIND_REQUEST: {
      const corvid::StunAddressAttribute* peer = request.GetAddress(corvid::STUN_ATTR_XOR_PEER_ADDRESS);
      if (!allocation) {
        SendError(request, 437, "Allocation Mismatch", from);
        return;
      }
      if (!peer) {
        SendError(request, corvid::STUN_ERROR_BAD_REQUEST, "Bad Request", from);
        return;
      }
      if (request.type() == corvid::TURN_CHANNEL_BIND_REQUEST) {
        const corvid::StunUInt32Attribute* number = request.GetUInt32(corvid::STUN_ATTR_CHANNEL_NUMBER);
        // The channel number sits in the upper 16 bits: 0x40010000 gives 0x4001. A missing
        // attribute becomes 0, which the range check below rejects. Binding the same pair again
        // passes.
        uint16_t channel = number ? static_cast<uint16_t>(number->value() >> 16) : 0;
        auto bound = allocation->channels.find(channel);
        auto of_peer = allocation->channel_of_peer.find(peer->GetAddress());
        // A channel keeps its one peer, and a peer its one channel.
        if (!IsChannelNumber(channel) || (bound != allocation->channels.end() && bound->second != peer->GetAddress()) ||
            (of_peer != allocation->channel_of_peer.end() && of_peer->second != channel)) {
          SendError(request, corvid::STUN_ERROR_BAD_REQUEST, "Bad Request", from);
          return;
        }
        allocation->channels[channel] = peer->GetAddress();
        allocation->channel_of_peer[peer->GetAddress()] = channel;
      }
      // Permissions go by IP alone, so other ports on the peer's host may send too. A channel bind
      // grants one as well, which is why HandleChannelData does not look for it.
      allocation->permissions.insert(peer->GetAddress().ipaddr());
      break;
    }
    default:
      SendError(request, corvid::STUN_ERROR_BAD_REQUEST, "Bad Request", from);
      return;
  }
  SendSigned(&response, from);
}

void VirtualTurnServer::HandleSendIndication(const corvid::TurnMessage& indication,
                                             const drell_base::SocketAddress& from) {
  Allocation* allocation = Live(from);
  const corvid::StunAddressAttribute* peer = indication.GetAddress(corvid::STUN_ATTR_XOR_PEER_ADDRESS);
  const corvid::StunByteStringAttribute* payload = indication.GetByteString(corvid::STUN_ATTR_DATA);
  if (!allocation || !peer || !payload) return;
  // Without a permission the server drops what the client sends, as a
  // real one does: the client must have asked first.
  if (!allocation->permissions.count(peer->GetAddress().ipaddr())) return;
  ++relayed_to_peers_;
  allocation->relay->SendTo(payload->bytes(), payload->length(), peer->GetAddress());
}

void VirtualTurnServer::HandleChannelData(const char* data, size_t size, const drell_base::SocketAddress& from) {
  Allocation* allocation = Live(from);
  if (!allocation) return;
  uint16_t channel = TypeOf(data);
  size_t length = (static_cast<uint8_t>(data[2]) << 8) | static_cast<uint8_t>(data[3]);
  auto bound = allocation->channels.find(channel);
  // The length may be smaller than what follows, as with padding: in a 12-byte packet with length
  // 5, 5 bytes go out and 3 are ignored. A length above 8 would read past that packet, so it is
  // dropped.
  if (length > size - 4 || bound == allocation->channels.end()) return;
  ++relayed_to_peers_;
  allocation->relay->SendTo(data + 4, length, bound->second);
}

void VirtualTurnServer::OnRelayPacket(drell_base::AsyncPacketSocket* relay, const char* data, size_t size,
                                      const drell_base::SocketAddress& from) {
  Allocation* allocation = nullptr;
  for (auto& [client, a] : allocations_) {
    if (a->relay.get() == relay) allocation = a.get();
  }
  // An expired allocation is ignored here and not erased as in Live, since erasing it would
  // destroy the relay socket whose signal is running.
  if (!allocation || plat::Clock::monotonicMillis() >= allocation->expires_ms) return;
  if (!allocation->permissions.count(from.ipaddr())) return;
  ++relayed_to_clients_;
  // The channel lookup needs the peer's exact address and port, so a permitted host sending from
  // another port reaches the client as a data indication.
  auto channel = allocation->channel_of_peer.find(from);
  drell_base::ByteBuffer out;
  if (channel != allocation->channel_of_peer.end()) {
    out.WriteUInt16(channel->second);
    out.WriteUInt16(static_cast<uint16_t>(size));
    out.WriteBytes(data, size);
  } else {
    corvid::TurnMessage indication;
    indication.SetType(corvid::TURN_DATA_INDICATION);
    // An indication gets no answer, so its transaction id need not be unique.
    indication.SetTransactionID(std::string(corvid::kStunTransactionIdLength, '\x5a'));
    indication.AddAttribute(new corvid::StunXorAddressAttribute(corvid::STUN_ATTR_XOR_PEER_ADDRESS, from));
    indication.AddAttribute(new corvid::StunByteStringAttribute(corvid::STUN_ATTR_DATA, data, size));
    if (!indication.Write(&out)) return;
  }
  socket_->SendTo(out.Data(), out.Length(), allocation->client);
}

// Errors go out unsigned, since a client that has not learned the realm cannot derive the key to
// check them. They carry realm and nonce so that the client can sign its next attempt.
void VirtualTurnServer::SendError(const corvid::TurnMessage& request, int code, const char* reason,
                                  const drell_base::SocketAddress& to) {
  corvid::TurnMessage response;
  response.SetType(corvid::GetStunErrorResponseType(request.type()));
  response.SetTransactionID(request.transaction_id());
  corvid::StunErrorCodeAttribute* error = corvid::StunMessage::CreateErrorCode();
  error->SetCode(code);
  error->SetReason(reason);
  response.AddAttribute(error);
  response.AddAttribute(new corvid::StunByteStringAttribute(corvid::STUN_ATTR_REALM, realm_));
  response.AddAttribute(new corvid::StunByteStringAttribute(corvid::STUN_ATTR_NONCE, nonce_));
  drell_base::ByteBuffer out;
  if (response.Write(&out)) socket_->SendTo(out.Data(), out.Length(), to);
}

void VirtualTurnServer::SendSigned(corvid::TurnMessage* response, const drell_base::SocketAddress& to) {
  // The integrity value covers only what comes before it, so it is added after the other
  // attributes and just before writing.
  response->AddMessageIntegrity(key_);
  drell_base::ByteBuffer out;
  if (response->Write(&out)) socket_->SendTo(out.Data(), out.Length(), to);
}

}  // namespace rellix::test
