#include "VideoGlue/VyrTransportPlugIn.h"

#include <vector>

#include "libdrellmobile/base/socket.h"

namespace corvid {

VyrTransportConnection::~VyrTransportConnection() { Close(); }

bool VyrTransportConnection::Open(VyrTransportReceiver* receiver) {
  receiver_ = receiver;
  if (owner_ != nullptr) owner_->OnConnectionOpened(kind_, this);
  return true;
}

void VyrTransportConnection::Close() {
  // The channel's lock waits for a delivery in progress before the receiver
  // goes.
  if (owner_ != nullptr) owner_->OnConnectionClosed(kind_, this);
  receiver_ = nullptr;
}

bool VyrTransportConnection::Send(const uint8_t* data, size_t size) {
  if (owner_ == nullptr) return false;
  switch (kind_) {
    case VYR_COMPONENT_RTP:
      return owner_->SendRtpPacket(data, size);
    case VYR_COMPONENT_RTCP:
      return owner_->SendRtcpPacket(data, size);
  }
  return false;
}

bool VyrTransportConnection::SendGathered(const uint8_t* const* pieces, const size_t* sizes, size_t count) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketRoom);
  for (size_t i = 0; i < count; ++i) packet.insert(packet.end(), pieces[i], pieces[i] + sizes[i]);
  return Send(packet.data(), packet.size());
}

bool VyrTransportConnection::GetLocalAddress(VyrTransportAddress* address) {
  if (address == nullptr) return false;
  address->transport = VyrTransportPlugIn::kTypeName;
  address->port = 0;
  if (owner_ != nullptr) {
    address->owner = owner_;
    address->hasOwner = true;
  }
  return true;
}

int VyrTransportConnection::SetOption(int option, int value) {
  if (owner_ == nullptr) return -1;
  return kind_ == VYR_COMPONENT_RTP ? owner_->SetRtpOption(option, value) : owner_->SetRtcpOption(option, value);
}

bool VyrTransportConnection::GetReceiveBufferSize(int* bytes) {
  *bytes = receive_buffer_size_;
  return true;
}

bool VyrTransportConnection::SetReceiveBufferSize(int bytes) {
  if (SetOption(drell_base::Socket::OPT_RCVBUF, bytes) != 0) return false;
  receive_buffer_size_ = bytes;
  return true;
}

bool VyrTransportConnection::GetSendBufferSize(int* bytes) {
  *bytes = send_buffer_size_;
  return true;
}

bool VyrTransportConnection::SetSendBufferSize(int bytes) {
  if (SetOption(drell_base::Socket::OPT_SNDBUF, bytes) != 0) return false;
  send_buffer_size_ = bytes;
  return true;
}

void VyrTransportConnection::DeliverPacket(const uint8_t* data, size_t size) {
  if (receiver_ != nullptr) receiver_->OnTransportReceive(this, data, size);
}

std::unique_ptr<::VyrTransportConnection> VyrTransportPlugIn::CreateConnection(const VyrTransportAddress& local,
                                                                               VyrComponentType component) {
  auto* owner = local.hasOwner ? static_cast<VyrTransportOwner*>(local.owner) : nullptr;
  return std::make_unique<VyrTransportConnection>(component, owner);
}

bool CreateTransportPlugIn(std::unique_ptr<VyrTransportPlugIn>* out) {
  *out = std::make_unique<VyrTransportPlugIn>();
  return true;
}

}  // namespace corvid
