// A call's media connection for one media type. It owns the RTP session and
// keeps the two sides' extension ids apart: packets go out with the ids the
// peer asked for and are read with ours, and the RTCP requests (FIR, NACK,
// BYE) go through it so that they carry the same ids.
//
// Threads: the signalling thread constructs it, sets the peer description,
// enables, stops and destroys it. The shaper's and encoders' threads send;
// the RTP session's receive thread calls the callbacks and looks payload
// types up. What those threads read of the peer (the media list, the send
// ids of the extensions and their mask) is one immutable state that the
// signalling thread replaces whole under `stateLock_`; readers take the
// current one under it. The ABA record is read under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/MediaPayload/VyrMediaDescription.h"
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/RateShaper/VyrRateTracker.h"
#include "Vyr/RtpSession/VyrRtpSession.h"
#include "Vyr/Signaling/VyrConnection.h"

constexpr uint8_t VYR_EXTENSION_ID_NONE = 15;
constexpr uint32_t VYR_MEDIA_CONNECTION_OVERHEAD = 28;  // IPv4 and UDP headers
constexpr uint32_t VYR_MEDIA_CONNECTION_INITIAL_RTT_MICROS = 100000;
constexpr int VYR_MEDIA_CONNECTION_RECEIVE_BUFFER_FLOOR = 65536;
constexpr uint32_t VYR_MEDIA_CONNECTION_RTCP_BANDWIDTH = 25000;

struct VyrMediaConnection;

struct VyrMediaConnectionCallbacks {
  void (*rtpReceived)(VyrMediaConnection* connection, const VyrRtpHeader& header, const uint8_t* payload,
                      size_t size, VyrTime arrival) = nullptr;
  void (*rtcpReceived)(VyrMediaConnection* connection, const VyrRtcpMessage& message) = nullptr;
};

// What the sending and receiving threads read, replaced whole.
struct VyrMediaConnectionState {
  VyrMediaConnectionState();
  ~VyrMediaConnectionState();
  VyrMediaConnectionState(const VyrMediaConnectionState&) = delete;
  VyrMediaConnectionState& operator=(const VyrMediaConnectionState&) = delete;

  VyrVector<VyrMedia> media;
  uint8_t tfrcSendId = VYR_EXTENSION_ID_NONE;
  uint8_t sessionSequenceSendId = VYR_EXTENSION_ID_NONE;
  uint8_t energySendId = VYR_EXTENSION_ID_NONE;
  uint16_t sendIdMask = 0;  // bit id − 1
};

struct VyrMediaConnection {
  VyrConnection local;
  bool hasPeer = false;
  VyrConnection peer;
  VyrRtpSession rtpSession;
  VyrAllocator* allocator = nullptr;
  std::string cname;
  std::string name;
  std::string peerAddressText;
  VyrRtpExtensionHeaderParser parser;
  VyrRateTracker sendRateTracker;
  VyrRateTracker receiveRateTracker;
  std::mutex stateLock_;
  std::shared_ptr<const VyrMediaConnectionState> state_;
  std::atomic<bool> enabled{false};
  bool destinationsSet = false;
  int receiveBufferFloor = VYR_MEDIA_CONNECTION_RECEIVE_BUFFER_FLOOR;
  std::atomic<uint32_t> packetsSent{0};
  std::atomic<uint32_t> packetsReceived{0};
  std::atomic<uint32_t> roundTripMicros{VYR_MEDIA_CONNECTION_INITIAL_RTT_MICROS};
  VyrMediaConnectionCallbacks callbacks;
  void* properties = nullptr;
  VyrTimerManager* timers = nullptr;
  uint32_t clockRate = 0;
  bool constructed = false;
};

// Needs the description's RTP and RTCP components; `timers` runs the RTCP
// timer (null: RTCP only when asked). False (nothing left open) on failure.
bool VyrMediaConnectionConstruct(VyrMediaConnection* c, const VyrMediaConnectionCallbacks& callbacks,
                                 const VyrConnection& local, const char* cname, const char* name, uint32_t localSsrc,
                                 VyrTimerManager* timers, uint32_t clockRate, void* properties,
                                 VyrAllocator* allocator);
void VyrMediaConnectionDestruct(VyrMediaConnection* c);

// Takes the peer's description: its extension ids (AVPF only), its
// addresses and, when asked, the payload types of what we receive. A peer
// whose formats leave no dynamic payload type free is refused and changes
// nothing.
bool VyrMediaConnectionSetRemoteConnection(VyrMediaConnection* c, const VyrConnection& peer, bool updateReceiveMedia);
bool VyrMediaConnectionUpdateReceiveMedia_(VyrMediaConnection* c, const VyrConnection& peer);

// The state the other threads read now.
std::shared_ptr<const VyrMediaConnectionState> VyrMediaConnectionGetState(VyrMediaConnection* c);
// Copies the format of that payload type into `out` (constructed by the call).
bool VyrMediaConnectionGetMediaByPayloadType(VyrMediaConnection* c, int32_t payloadType, VyrMedia* out);
// Runs the parser table on a received packet's one-byte header extension.
bool VyrMediaConnectionParseExtensionHeader(VyrMediaConnection* c, const VyrRtpHeader& header,
                                            VyrMediaDescriptionMap* map);

// A forward error correction packet for one media packet: the repair data
// is worked out over the protected packet's RTP header as it goes out, so
// the send writes that header in once its extensions are attached.
struct VyrFecPacket {
  uint32_t protectedSsrc = 0;
  uint16_t protectedSequence = 0;
  std::vector<uint8_t> mediaHeader;  // the protected packet's header, written out
  std::vector<uint8_t> payload;      // the FEC header and repair data
};
// False when the FEC packet protects another packet or the header cannot
// be written.
bool VyrFecPacketUpdateMediaHeader(VyrFecPacket* fec, const VyrRtpHeader& header);

// The size sent plus 28, or 0 when nothing was sent. `extension` may be
// null; `aba` gives the round trip and the session sequence; each packet of
// `fecList` (may be null) gets the header as sent.
uint32_t VyrMediaConnectionSendRtp(VyrMediaConnection* c, const VyrRtpHeader& header,
                                   const std::vector<uint8_t>* extension, const uint8_t* payload, size_t size,
                                   VyrTime sendTime, int precedence, VyrAba* aba,
                                   std::vector<VyrFecPacket>* fecList = nullptr);
bool VyrMediaConnectionAddDummyExtensionHeaders(VyrMediaConnection* c, VyrRtpHeader* header,
                                                const std::vector<uint8_t>* extension);

bool VyrMediaConnectionSendFir(VyrMediaConnection* c, uint32_t ssrc);
bool VyrMediaConnectionClearFir(VyrMediaConnection* c, uint32_t ssrc);
bool VyrMediaConnectionIsFirOutstanding(VyrMediaConnection* c, uint32_t ssrc);
bool VyrMediaConnectionSetNackWindow(VyrMediaConnection* c, uint32_t ssrc, uint32_t windowSize);
// A received packet of the source that the receive path kept: arrived, for
// its NACK tracking.
void VyrMediaConnectionPacketKept(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence);
bool VyrMediaConnectionSendNack(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence);
bool VyrMediaConnectionClearNack(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence);
bool VyrMediaConnectionIsNacking(VyrMediaConnection* c, uint32_t ssrc, uint16_t sequence);
uint32_t VyrMediaConnectionGetNackStatistic(VyrMediaConnection* c, uint32_t ssrc);
uint32_t VyrMediaConnectionGetLossFraction(VyrMediaConnection* c, uint32_t ssrc);
// For the session's own source, a BYE in the next compound (none while it is
// alone); for another source of ours, a BYE now.
bool VyrMediaConnectionSendByeForMember(VyrMediaConnection* c, uint32_t ssrc, const char* reason);
// The SDES items our RTCP gives for another source of ours.
void VyrMediaConnectionSetSourceItems(VyrMediaConnection* c, uint32_t ssrc, const char* cname, const char* name);

void VyrMediaConnectionEnable(VyrMediaConnection* c);
void VyrMediaConnectionDisable(VyrMediaConnection* c);
bool VyrMediaConnectionIsEnabled(VyrMediaConnection* c);
void VyrMediaConnectionStop(VyrMediaConnection* c);
// Opens the RTP session again on the local description's (bound) addresses
// with the same source and SDES items, pointed at the peer's addresses when
// a peer description is known; no BYE, the source goes on.
bool VyrMediaConnectionRestart(VyrMediaConnection* c);
