// The media channel: what the base channel drives for one content of a call
// (received packets in, send and receive streams, mute, header extensions,
// bandwidth), and the network interface through which it sends. The base
// channel implements the network interface; the voice, video and data media
// channels implement the channel.
//
// Owned by its base channel and used on the channel manager's worker thread;
// the network interface is called from the engines' threads too.
#pragma once

#include <atomic>
#include <cstdint>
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

  // Stores the interface (not owned); null detaches it. Engines read it on
  // their own threads when they send.
  virtual void SetInterface(NetworkInterface* iface) { network_interface_.store(iface); }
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
  NetworkInterface* network_interface() const { return network_interface_.load(); }

 private:
  std::atomic<NetworkInterface*> network_interface_;
};

}  // namespace corvid
