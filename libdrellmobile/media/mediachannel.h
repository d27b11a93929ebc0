// The media channel: what the base channel drives for one content of a call
// (received packets in, send and receive streams, mute, header extensions,
// bandwidth), and the network interface through which it sends. The base
// channel implements the network interface; the voice, video and data media
// channels implement the channel.
//
// Owned by its base channel and used on the channel manager's worker thread;
// the network interface is called from the engines' threads too.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "libdrellmobile/base/buffer.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socket.h"
#include "libdrellmobile/session/codec.h"
#include "libdrellmobile/session/streamparams.h"

namespace corvid {

class MediaChannel : public sigslot::has_slots<> {
 public:
  class NetworkInterface {
   public:
    // Which transport channel an option goes to.
    enum SocketType { ST_RTP = 0, ST_RTCP = 1 };
    virtual bool SendPacket(drell_base::Buffer* packet) = 0;
    virtual bool SendRtcp(drell_base::Buffer* packet) = 0;
    virtual int SetOption(SocketType type, drell_base::Socket::Option opt, int option) = 0;

   protected:
    virtual ~NetworkInterface() {}
  };

  MediaChannel() : network_interface_(nullptr) {}
  ~MediaChannel() override {}

  // Stores the interface (not owned); null detaches it. Engines send through
  // it on their own threads, so a change waits for a send in progress: once
  // SetInterface(nullptr) returns, nothing calls the old interface again and
  // its owner may go away.
  virtual void SetInterface(NetworkInterface* iface) {
    std::unique_lock<std::shared_mutex> lock(network_interface_mutex_);
    network_interface_ = iface;
  }
  virtual void OnPacketReceived(drell_base::Buffer* packet) = 0;
  virtual void OnRtcpReceived(drell_base::Buffer* packet) = 0;
  virtual bool AddSendStream(const StreamParams& sp) = 0;
  virtual bool RemoveSendStream(uint32_t ssrc) = 0;
  virtual bool AddRecvStream(const StreamParams& sp) = 0;
  virtual bool RemoveRecvStream(uint32_t ssrc) = 0;
  virtual bool MuteStream(uint32_t ssrc, bool on) = 0;
  virtual bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) = 0;
  virtual bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) = 0;
  virtual bool SetSendBandwidth(bool autobw, int bps) = 0;

 protected:
  // For senders on the channel's own thread, which SetInterface cannot race.
  NetworkInterface* network_interface() const {
    std::shared_lock<std::shared_mutex> lock(network_interface_mutex_);
    return network_interface_;
  }
  // Sends through the interface, holding it for the length of the call; false
  // when none is attached or the interface refused the packet. The senders
  // on the engines' threads use this.
  bool SendThroughInterface(bool rtcp, drell_base::Buffer* packet) {
    std::shared_lock<std::shared_mutex> lock(network_interface_mutex_);
    if (network_interface_ == nullptr) return false;
    return rtcp ? network_interface_->SendRtcp(packet) : network_interface_->SendPacket(packet);
  }

 private:
  mutable std::shared_mutex network_interface_mutex_;
  NetworkInterface* network_interface_;
};

}  // namespace corvid
