// A media connection as the session's link: RTP and RTCP go through the
// connection's RTP session, its receive callbacks feed the session, and the
// payload formats come from the local and the peer's descriptions.
//
// Built and destroyed on the signalling thread around the connection, which
// it does not own; the connection's threads call it afterwards, and the
// connection must be constructed with this link as its `properties`.
#pragma once

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaConnection/VyrMediaConnection.h"

class VyrClientConnectionLink : public VyrClientLink {
 public:
  VyrClientConnectionLink(VyrClientMediaSession* session, uint32_t sourceType, VyrMediaConnection* connection);

  // The callbacks to construct the connection with.
  static VyrMediaConnectionCallbacks Callbacks();

  bool IsEnabled() override;
  void SetEnabled(bool enabled) override;
  uint32_t SendRtp(const VyrRtpHeader& header, const std::vector<uint8_t>& payload) override;
  uint32_t SendRtpExtended(const VyrRtpHeader& header, const std::vector<uint8_t>& extension,
                           const std::vector<uint8_t>& payload) override;
  uint8_t EnergySendId() override;
  bool SendNack(uint32_t ssrc, uint16_t sequence) override;
  bool ClearNack(uint32_t ssrc, uint16_t sequence) override;
  bool IsNacking(uint32_t ssrc, uint16_t sequence) override;
  bool SetNackWindow(uint32_t ssrc, uint32_t count) override;
  void PacketKept(uint32_t ssrc, uint16_t sequence) override;
  bool SendFir(uint32_t ssrc) override;
  bool ClearFir(uint32_t ssrc) override;
  bool IsFirPending(uint32_t ssrc) override;
  void SendBye(uint32_t ssrc) override;
  void Stop() override;
  std::vector<VyrClientFormat> LocalFormats() override;
  std::vector<VyrClientFormat> PeerFormats() override;
  bool SendBandwidthFeedback(const VyrClientBandwidthFeedback& feedback) override;
  void SetRoundTripMicros(uint32_t micros) override;
  bool AddLocalFormat(const VyrClientFormat& format) override;
  uint32_t LossCount(uint32_t ssrc) override;
  uint32_t LossFraction(uint32_t ssrc) override;
  bool SetRemoteDescription(const VyrConnection& peer) override;
  void SetSourceItems(uint32_t ssrc, const std::string& cname, const std::string& name) override;
  bool Reset() override;

  void SetConnection(VyrMediaConnection* connection) { connection_ = connection; }
  // Received RTCP, by packet type, to the session.
  void Dispatch(const VyrRtcpMessage& message);

 private:
  VyrClientMediaSession* session_;  // outlives the link
  uint32_t sourceType_;
  VyrMediaConnection* connection_;  // outlives the link
};

// The session's form of a description's formats.
std::vector<VyrClientFormat> VyrClientFormatsOf(const VyrVector<VyrMedia>& media);
