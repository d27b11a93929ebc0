// What the media session, its senders and receivers share: the source
// description, the payload formats of a link, the packet information an
// encoder passes with each payload, and the link a session sends on.
//
// Plain values, except VyrClientLink, whose implementation says its threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vyr/Sdk/VyrRtpHeader.h"
#include "Vyr/Sdk/VyrTime.h"

struct VyrConnection;

enum VyrClientSourceType : uint32_t {
  VYR_CLIENT_SOURCE_VIDEO = 0,
  VYR_CLIENT_SOURCE_AUDIO = 1,
  VYR_CLIENT_SOURCE_DATA = 2,
};
constexpr uint32_t VYR_CLIENT_SOURCE_TYPES = 5;
constexpr uint32_t VYR_CLIENT_SOURCE_ALL = 5;

// IP and UDP headers counted with every packet.
constexpr uint32_t VYR_CLIENT_PACKET_OVERHEAD = 28;
constexpr int32_t VYR_CLIENT_NO_PAYLOAD_TYPE = 255;
// A header extension the peer did not give an id for; ids 1 to 14 are sent.
constexpr uint8_t VYR_CLIENT_NO_EXTENSION_ID = 15;
constexpr uint8_t VYR_CLIENT_LAST_EXTENSION_ID = 14;

struct VyrClientSourceDescription {
  uint32_t ssrc = 0;
  uint32_t secondarySsrc = 0;
  bool hasSecondary = false;
  std::string name;
  uint32_t sourceType = VYR_CLIENT_SOURCE_VIDEO;
};

// One payload format of a link; an "rtx" format names the type it repairs.
struct VyrClientFormat {
  int32_t payloadType = -1;
  std::string name;
  int32_t clockRate = 0;
  int32_t channels = 1;
  int32_t associatedPayloadType = -1;
};

bool VyrClientFormatSame(const VyrClientFormat& a, const VyrClientFormat& b);

struct VyrEncoderPacketInfo {
  uint32_t timestampIncrement = 0;
  bool marker = false;
  // Protected by forward error correction, and the last such packet of its
  // layer's picture.
  bool fec = false;
  bool fecEnd = false;
  VyrTime captureTime = 0;
  bool cache = false;
  bool intra = false;
  bool intraStart = false;
  uint32_t priority = 0;
  uint8_t dropCategory = 0;
};

// The estimator's feedback to the peer, in the form the peer asked for:
// 0 the old RTPFB form (the ABA rate as its bandwidth), 1 the
// application-layer ABAFB, 2 the available link bit rate (the ABA rate).
enum VyrClientFeedbackForm : uint32_t {
  VYR_CLIENT_FEEDBACK_OLD = 0,
  VYR_CLIENT_FEEDBACK_ABAFB = 1,
  VYR_CLIENT_FEEDBACK_ALBR = 2,
};

struct VyrClientBandwidthFeedback {
  uint32_t form = VYR_CLIENT_FEEDBACK_ABAFB;
  uint32_t timestamp = 0;  // µs, the send time of the packet that prompted it
  uint32_t delay = 0;      // µs
  uint32_t rate = 0;       // bps received
  uint32_t loss = 0;       // loss event rate
  uint32_t abaRate = 0;    // bps decided
  int32_t avgDelayDiff = 0;     // µs
  uint32_t avgArrivalDiff = 0;  // µs
};

// One media connection as the session sees it. The session calls it from
// the encoder, shaper and receive threads; an implementation locks itself.
class VyrClientLink {
 public:
  virtual ~VyrClientLink() = default;
  virtual bool IsEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Bytes sent plus the overhead, 0 when nothing went out.
  virtual uint32_t SendRtp(const VyrRtpHeader& header, const std::vector<uint8_t>& payload) = 0;
  // The same with header-extension elements of the sender's own (one-byte
  // form, not padded) sent ahead of the link's; a link that writes no
  // extensions sends the packet without them.
  virtual uint32_t SendRtpExtended(const VyrRtpHeader& header, const std::vector<uint8_t>& extension,
                                   const std::vector<uint8_t>& payload) {
    (void)extension;
    return SendRtp(header, payload);
  }
  // The id the peer gave the energy element, VYR_CLIENT_NO_EXTENSION_ID
  // when it gave none.
  virtual uint8_t EnergySendId() { return VYR_CLIENT_NO_EXTENSION_ID; }
  virtual bool SendNack(uint32_t ssrc, uint16_t sequence) = 0;
  virtual bool ClearNack(uint32_t ssrc, uint16_t sequence) = 0;
  virtual bool IsNacking(uint32_t ssrc, uint16_t sequence) = 0;
  // How many sequence numbers of the source are tracked for NACK.
  virtual bool SetNackWindow(uint32_t ssrc, uint32_t count) = 0;
  // A packet of the source that its receiver hands to the decoder: what the
  // NACK tracking counts as arrived (a link that tracks nothing ignores it).
  virtual void PacketKept(uint32_t, uint16_t) {}
  virtual bool SendFir(uint32_t ssrc) = 0;
  virtual bool ClearFir(uint32_t ssrc) = 0;
  virtual bool IsFirPending(uint32_t ssrc) = 0;
  virtual void SendBye(uint32_t ssrc) = 0;
  // Stops sending and receiving; after it returns no callback reaches the session.
  virtual void Stop() {}
  // What we receive (our description) and what the peer takes (its).
  virtual std::vector<VyrClientFormat> LocalFormats() = 0;
  virtual std::vector<VyrClientFormat> PeerFormats() = 0;
  // The estimator's feedback on the link's RTCP; false when nothing went.
  virtual bool SendBandwidthFeedback(const VyrClientBandwidthFeedback&) { return false; }
  // The estimator's round trip (µs), which the link's own requests use.
  virtual void SetRoundTripMicros(uint32_t) {}
  // Appends a format to what we receive (an "rtx" partner); false when the
  // link's formats are fixed.
  virtual bool AddLocalFormat(const VyrClientFormat&) { return false; }
  // What the link's RTCP session heard of a remote source: packets lost and
  // the loss fraction; 0 when it keeps no such figures.
  virtual uint32_t LossCount(uint32_t) { return 0; }
  virtual uint32_t LossFraction(uint32_t) { return 0; }
  // Takes the peer's description (its addresses, extension ids and
  // formats); false when the link refuses it or keeps none.
  virtual bool SetRemoteDescription(const VyrConnection&) { return false; }
  // The SDES items the link's RTCP gives for one of our sources (an empty
  // name gives none), until a BYE for it.
  virtual void SetSourceItems(uint32_t, const std::string&, const std::string&) {}
  // Opens the link again after a stop, as it was built; false on failure.
  virtual bool Reset() { return true; }
};

// The "rtx" formats to add so that every format whose codec `wantsRtx` has a
// retransmission partner: each takes the lowest dynamic type (96..127) not
// yet used, or -1 when none is free, and the clock rate of what it repairs.
std::vector<VyrClientFormat> VyrClientRtxFormatsToAdd(const std::vector<VyrClientFormat>& formats,
                                                      const std::function<bool(const VyrClientFormat&)>& wantsRtx);

// The "rtx" format of `formats` that repairs `payloadType`, if any.
bool VyrClientFindRtxFormat(const std::vector<VyrClientFormat>& formats, int32_t payloadType, VyrClientFormat* out);
