// One video channel's session. It keeps every sender, receiver, shaper and
// plug-in of the channel in one place so that the bandwidth split, run each
// 100 ms, can see all of them at once; links are kept per source type.
//
// Entered from the glue's SDK thread (API calls, frames), the links' receive
// paths (RTP and RTCP), the shapers' send and drop callbacks and the
// reallocation timer on the timer manager's thread. `localSourceLock`
// guards the sender map, the enabled counts, link enabling and shaper queue
// operations; `remoteSourceLock` the receiver map and the decoder cache;
// `plugInLock` the plug-in registry. Locks nest one way only, the session's
// map lock outside a sender's or receiver's, so no two threads can wait on
// each other. The estimator
// and the link limit are under `aba.lock`. Lookups hand out references.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vyr/Client/VyrBandwidthReallocation.h"
#include "Vyr/Client/VyrClientReceiver.h"
#include "Vyr/Client/VyrClientSender.h"
#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/MediaPayload/VyrEnergyRanker.h"
#include "Vyr/MediaPayload/VyrMediaDescription.h"
#include "Vyr/RateShaper/VyrRateShaperGroup.h"
#include "Vyr/Sdk/VyrTimer.h"

constexpr uint32_t VYR_CLIENT_DEFAULT_BANDWIDTH = 100000000;
constexpr VyrTime VYR_CLIENT_REALLOCATION_PERIOD = 100 * VYR_TIME_NANOS_PER_MILLI;
// The data queue's threshold a data sender's encoder pauses at.
constexpr uint32_t VYR_CLIENT_DATA_THRESHOLD_TYPE = 1;
constexpr uint32_t VYR_CLIENT_DATA_THRESHOLD_VALUE = 2;
constexpr uint32_t VYR_CLIENT_ALL_THRESHOLDS = 3;

// Rate counters the session keeps per source type in the shaper group.
enum VyrClientRateCounter : uint32_t {
  VYR_CLIENT_RATE_RECEIVED = 0,
  VYR_CLIENT_RATE_RETRANSMITTED = 1,
  VYR_CLIENT_RATE_SENT = 2,
  VYR_CLIENT_RATE_OFFERED = 8,
  VYR_CLIENT_RATE_ALL_SENT = 9,  // with source type 5
};

enum VyrClientPacketClass : uint32_t {
  VYR_CLIENT_PACKET_ORIGINAL = 1,
  VYR_CLIENT_PACKET_RETRANSMISSION = 2,
};

enum VyrClientRegisterResult {
  VYR_CLIENT_REGISTER_OK = 0,
  VYR_CLIENT_REGISTER_NO_CONNECTION = 1,
  VYR_CLIENT_REGISTER_ALREADY_REGISTERED = 2,
  VYR_CLIENT_REGISTER_NO_SENDER = 3,
};

enum VyrClientSendFrameResult {
  VYR_CLIENT_FRAME_SENT = 0,
  VYR_CLIENT_FRAME_UNKNOWN_SSRC = 1,
  VYR_CLIENT_FRAME_NOT_READY = 2,
  VYR_CLIENT_FRAME_NOT_ENABLED = 3,
  VYR_CLIENT_FRAME_PAUSED = 4,
  VYR_CLIENT_FRAME_NO_ENCODER = 5,
  VYR_CLIENT_FRAME_REFUSED = 6,
  VYR_CLIENT_FRAME_NO_CONNECTION = 7,
};

struct VyrClientPlugInRegistration {
  std::string mimeType;
  const VyrEncoderPlugIn* encoder = nullptr;
  void* encoderUserData = nullptr;
  const VyrDecoderPlugIn* decoder = nullptr;
  void* decoderUserData = nullptr;
};

struct VyrClientMediaSession;

// Unset slots do nothing (filters: not consumed).
struct VyrClientMediaSessionCallbacks {
  std::function<void(uint32_t ssrc, VyrEncoder* encoder)> encoderCreated;
  std::function<void(uint32_t ssrc, VyrEncoder* encoder)> encoderReleased;
  std::function<void(uint32_t ssrc, VyrDecoder* decoder)> decoderCreated;
  std::function<void(uint32_t ssrc, VyrDecoder* decoder)> decoderReleased;
  std::function<void(uint32_t ssrc, uint32_t index, int32_t payloadType, const VyrVideoFrame& frame)> frameDelivered;
  std::function<bool(const VyrRtpHeader& header, const std::vector<uint8_t>& payload)> rtpFilter;
  std::function<bool(uint32_t ssrc, uint16_t sequence)> nackFilter;
  std::function<bool(uint32_t ssrc)> firFilter;
  std::function<void(uint32_t sourceType, const VyrRtpHeader& header, VyrTime time, bool isIntra)> sendObserver;
  std::function<bool(uint32_t ssrc, uint32_t sourceType, int32_t payloadType)> unknownRemoteSource;
  // A link's transport failed: its text and two values the transport gives.
  std::function<void(const std::string& error, int32_t value1, int32_t value2)> transportError;
  // The last reference of a sender or receiver went; its source index.
  std::function<void(uint32_t index)> senderDestroyed;
  std::function<void(uint32_t index)> receiverDestroyed;
  // Sends a full intra request for a remote source in the link's place;
  // true when it did.
  std::function<bool(uint32_t ssrc)> firSendOverride;
};

// What the session queues in a shaper for one packet; the send or drop
// callback frees it.
struct VyrClientQueuedPacket {
  VyrClientLink* link = nullptr;
  uint32_t sourceType = 0;
  VyrRtpHeader header;
  std::vector<uint8_t> extension;  // the sender's header-extension elements
  std::vector<uint8_t> payload;
  uint32_t streamSsrc = 0;  // the sender's primary SSRC
  VyrTime time = 0;
  bool isIntra = false;
  uint16_t originalSequence = 0;
};

struct VyrClientMediaSession {
  VyrTimerManager* timers = nullptr;
  VyrClientLink* links[VYR_CLIENT_SOURCE_TYPES] = {};  // not owned; outlive the session
  uint32_t connectionMap[VYR_CLIENT_SOURCE_TYPES] = {0, 1, 2, 3, 4};
  uint32_t enabledCounts[VYR_CLIENT_SOURCE_TYPES] = {};
  std::unique_ptr<VyrRateShaperGroup> shapers;
  uint64_t reallocationTimer = 0;
  bool hasTimer = false;
  // Set by a stop, so that a tick already running does not arm the timer again.
  std::atomic<bool> reallocationStopped{false};
  // A reallocation is asked for on the timer's thread and on whichever
  // thread changes what it weighs (a bandwidth cap, feedback, a source
  // started). One runs at a time, under `reallocationLock`, taken only by
  // trying: a thread that finds one running leaves `reallocationWanted` set
  // for it to run again, and so never waits on the locks the running one
  // holds or takes.
  std::mutex reallocationLock;
  std::atomic<bool> reallocationWanted{false};
  uint32_t lastDataDelay = 0;  // under reallocationLock
  std::atomic<uint32_t> maxSendBandwidth{VYR_CLIENT_DEFAULT_BANDWIDTH};
  uint32_t availableBandwidth = VYR_CLIENT_DEFAULT_BANDWIDTH;
  std::atomic<uint32_t> targetEncodeBitRate[VYR_CLIENT_SOURCE_TYPES] = {};
  std::recursive_mutex localSourceLock;
  std::recursive_mutex remoteSourceLock;
  std::unordered_map<uint32_t, std::shared_ptr<VyrClientSender>> senders;
  std::unordered_map<uint32_t, std::shared_ptr<VyrClientReceiver>> receivers;
  std::list<VyrClientReceiver*> decoderCache;  // most recently used first
  uint32_t decoderCacheLimit = 0;
  std::mutex plugInLock;
  std::vector<VyrClientPlugInRegistration> plugIns;
  std::string cname;
  std::string name;
  VyrAba aba;
  // Every audio sender's entry ranks here by the loudness of its frames.
  VyrEnergyRanker senderRanker;
  // Under aba.lock: the peer's announced link rate, or what the senders
  // raised it to; VYR_ABA_NO_RATE for none.
  uint32_t linkBitRateLimit = VYR_ABA_NO_RATE;
  bool linkLimitFromFeedback = false;
  VyrRateTracker receiveRate;
  VyrClientMediaSessionCallbacks callbacks;
  std::atomic<bool> destroying{false};
  // Given to every sender and receiver; cleared first by the destructor.
  std::shared_ptr<std::atomic<VyrClientMediaSession*>> alive =
      std::make_shared<std::atomic<VyrClientMediaSession*>>(nullptr);
  VyrReallocationResult lastReallocation;  // under localSourceLock
};

std::unique_ptr<VyrClientMediaSession> VyrClientMediaSessionConstruct(const char* cname, const char* name,
                                                                      VyrTimerManager* timers);
void VyrClientMediaSessionDestruct(std::unique_ptr<VyrClientMediaSession> session);

// The link of a source type's slot; false when the slot is taken.
bool VyrClientMediaSessionAddConnection(VyrClientMediaSession* m, uint32_t sourceType, VyrClientLink* link);
VyrClientLink* VyrClientMediaSessionGetLink(VyrClientMediaSession* m, uint32_t sourceType);
// Arms the reallocation timer (the peer's descriptions are in place).
void VyrClientMediaSessionStartReallocation(VyrClientMediaSession* m);
// The peer's descriptions, one per source type it takes: each goes to the
// link of its type's slot, which is enabled when a local source of a type
// on that slot is; the estimator's feedback form follows what the peer
// takes ("abafb" or "albr"; the old form when it takes neither or the
// descriptions come `withoutFeedback`), and the reallocation timer is
// armed again.
void VyrClientMediaSessionSetRemoteConnections(VyrClientMediaSession* m, const std::vector<const VyrConnection*>& peers,
                                               bool withoutFeedback);
// Stops the timer, every link and every encoder, then opens the links
// again as they were built; false when one could not be.
bool VyrClientMediaSessionStop(VyrClientMediaSession* m);

// The library's counted start and stop (log categories and the libraries
// below it); false when a part could not start.
bool VyrClientInitialize();
void VyrClientUninitialize();

void VyrClientMediaSessionRegisterEncoderPlugIn(VyrClientMediaSession* m, const char* mimeType,
                                                const VyrEncoderPlugIn* plugIn, void* userData);
void VyrClientMediaSessionRegisterDecoderPlugIn(VyrClientMediaSession* m, const char* mimeType,
                                                const VyrDecoderPlugIn* plugIn, void* userData);
const VyrEncoderPlugIn* VyrClientMediaSessionGetEncoderPlugInByMimeType(VyrClientMediaSession* m,
                                                                        const char* mimeType, void** userData);
const VyrDecoderPlugIn* VyrClientMediaSessionGetDecoderPlugIn(VyrClientMediaSession* m, uint32_t sourceType,
                                                              int32_t payloadType, VyrClientFormat* media,
                                                              void** userData);
// The "rtx" format repairing `payloadType` in our (receive) or the peer's
// (send) formats of the type's link.
bool VyrClientMediaSessionGetRtxFormat(VyrClientMediaSession* m, uint32_t sourceType, int32_t payloadType,
                                       VyrClientFormat* out);
bool VyrClientMediaSessionGetRemoteRtxFormat(VyrClientMediaSession* m, uint32_t sourceType, int32_t payloadType,
                                             VyrClientFormat* out);

std::shared_ptr<VyrClientSender> VyrClientMediaSessionRegisterLocalSource(VyrClientMediaSession* m,
                                                                          const VyrClientSourceDescription& source,
                                                                          uint32_t index,
                                                                          VyrClientRegisterResult* result);
void VyrClientMediaSessionUnregisterLocalSource(VyrClientMediaSession* m, uint32_t ssrc);
void VyrClientMediaSessionUnregisterAllLocalSources(VyrClientMediaSession* m);
bool VyrClientMediaSessionSelectCodec(VyrClientMediaSession* m, uint32_t ssrc, const VyrClientFormat& media);
void VyrClientMediaSessionStartLocalSource(VyrClientMediaSession* m, uint32_t ssrc, uint32_t width, uint32_t height,
                                           uint32_t frameRate);
void VyrClientMediaSessionStopLocalSource(VyrClientMediaSession* m, uint32_t ssrc);
VyrClientSendFrameResult VyrClientMediaSessionSendFrame(VyrClientMediaSession* m, uint32_t ssrc,
                                                        const VyrVideoFrame& frame);
std::shared_ptr<VyrClientReceiver> VyrClientMediaSessionRegisterRemoteSource(VyrClientMediaSession* m,
                                                                             const VyrClientSourceDescription& source,
                                                                             uint32_t index);
void VyrClientMediaSessionUnregisterRemoteSource(VyrClientMediaSession* m, uint32_t ssrc);
void VyrClientMediaSessionUnregisterAllRemoteSources(VyrClientMediaSession* m);

uint32_t VyrClientMediaSessionGetMaxSendBandwidth(VyrClientMediaSession* m);
void VyrClientMediaSessionSetMaxSendBandwidth(VyrClientMediaSession* m, uint32_t bitsPerSecond);
uint32_t VyrClientMediaSessionGetLinkBitRateLimit(VyrClientMediaSession* m);
uint32_t VyrClientMediaSessionGetRttMicros(VyrClientMediaSession* m);
// The id the energy element goes out with on the type's link
// (VYR_CLIENT_NO_EXTENSION_ID: none).
uint8_t VyrClientMediaSessionGetEnergySendId(VyrClientMediaSession* m, uint32_t sourceType);
uint32_t VyrClientMediaSessionGetReceiveRate(VyrClientMediaSession* m, uint32_t sourceType);

// Lookups with a reference; `isSecondary` tells a miss on a secondary SSRC.
std::shared_ptr<VyrClientSender> VyrClientMediaSessionGetSender(VyrClientMediaSession* m, uint32_t ssrc,
                                                                bool* isSecondary);
std::shared_ptr<VyrClientReceiver> VyrClientMediaSessionGetReceiver(VyrClientMediaSession* m, uint32_t ssrc);

// Aggregates over the primary senders of a type (VYR_CLIENT_SOURCE_ALL: of
// every type, for the encode rate).
uint32_t VyrClientMediaSessionGetSumEncodeBitRate(VyrClientMediaSession* m, uint32_t sourceType,
                                                  const VyrClientSender* except);
uint32_t VyrClientMediaSessionGetSumMaxBitRate(VyrClientMediaSession* m, uint32_t sourceType);
void VyrClientMediaSessionGetBitRateRange(VyrClientMediaSession* m, uint32_t sourceType, uint32_t* minimum,
                                          uint32_t* maximum);
uint32_t VyrClientMediaSessionGetMaxQualityLevel(VyrClientMediaSession* m, uint32_t sourceType);
uint32_t VyrClientMediaSessionGetVideoFrameRate(VyrClientMediaSession* m);
// Raises the link limit once a frame to what all senders encode, this one
// counted once; a limit the peer announced stands.
void VyrClientMediaSessionRaiseLinkLimit(VyrClientMediaSession* m, VyrClientSender* sender);

// Send path and shaper callbacks.
// `extension`: the sender's header-extension elements (may be empty).
uint32_t VyrClientMediaSessionSend(VyrClientMediaSession* m, uint32_t sourceType, const VyrRtpHeader& header,
                                   const std::vector<uint8_t>& extension, const std::vector<uint8_t>& payload,
                                   VyrTime time, bool isIntra,
                                   uint32_t priority, uint8_t dropCategory, uint16_t originalSequence);
void VyrClientMediaSessionCountSent(VyrClientMediaSession* m, uint32_t bits, uint32_t sourceType,
                                    VyrClientPacketClass packetClass, VyrTime now);
bool VyrClientMediaSessionSendShaped(VyrClientMediaSession* m, VyrClientQueuedPacket* packet);
void VyrClientMediaSessionDropShaped(VyrClientMediaSession* m, VyrClientQueuedPacket* packet);

// Reception, called by the link of `sourceType` on its receive thread.
void VyrClientMediaSessionOnRtpReceived(VyrClientMediaSession* m, uint32_t sourceType, const VyrRtpHeader& header,
                                        const std::vector<uint8_t>& payload);
// The same with what the link parsed of the header extension (null: none)
// and the arrival time (VYR_TIME_INFINITE: now); a packet with "#TFR"
// feeds the estimator's receiving end.
void VyrClientMediaSessionOnRtpReceivedWithExtensions(VyrClientMediaSession* m, uint32_t sourceType,
                                                      const VyrRtpHeader& header, const std::vector<uint8_t>& payload,
                                                      const VyrMediaDescriptionMap* extensions, VyrTime arrival);
// The peer's bandwidth feedback (application-layer ABAFB, or the old RTPFB
// form) from the link of `sourceType`: the estimator's sending end takes it,
// the link gets the new round trip, and the bandwidth is split again.
void VyrClientMediaSessionOnBandwidthFeedback(VyrClientMediaSession* m, uint32_t sourceType,
                                              const VyrAbaFeedback& feedback);
void VyrClientMediaSessionOnOldBandwidthFeedback(VyrClientMediaSession* m, uint32_t sourceType, uint32_t timestamp,
                                                 uint32_t delay, uint32_t bandwidth);
// Which feedback form the peer takes (VyrClientFeedbackForm), from its description.
void VyrClientMediaSessionSetFeedbackForm(VyrClientMediaSession* m, uint32_t form);
// The estimator's feedback, sent on the first link there is (slot order);
// forms other than the three known send nothing.
bool VyrClientMediaSessionSendBandwidthFeedback(VyrClientMediaSession* m, const VyrClientBandwidthFeedback& feedback);
// Gives each format of every link whose encoder plug-in wants RTX an "rtx"
// partner among our formats (run when a link is added).
void VyrClientMediaSessionAssignRtxPayloadTypes(VyrClientMediaSession* m);

// The estimator's rates as the statistics read them: the sending end's
// allowed rate and the receiving end's computed one, each
// VYR_CLIENT_NO_FIGURE while that end's automatic adjustment is off or it
// has decided no rate yet.
constexpr int64_t VYR_CLIENT_NO_FIGURE = -1;
int64_t VyrClientMediaSessionGetLocalAbaRate(VyrClientMediaSession* m);
int64_t VyrClientMediaSessionGetAbaRate(VyrClientMediaSession* m);
// One source type's connection in bits per second: what the sender may
// send, what the receiving end computed for the peer, the encoders' target
// and actual rates, what was retransmitted and sent over the last second;
// and how long the shaper holds a packet now (ms).
struct VyrClientRateFigures {
  int64_t availableSend = 0;
  int64_t availableReceive = VYR_CLIENT_NO_FIGURE;
  int64_t targetEncode = 0;
  int64_t actualEncode = 0;
  int64_t retransmit = 0;
  int64_t transmit = 0;
  int64_t queueDelayMs = 0;
};
VyrClientRateFigures VyrClientMediaSessionGetRateFigures(VyrClientMediaSession* m, uint32_t sourceType);

// Statistics of a local or remote source, the rates over the last second
// filled in; false when the SSRC is not a primary SSRC of one.
bool VyrClientMediaSessionGetSenderStats(VyrClientMediaSession* m, uint32_t ssrc, VyrClientSenderStats* out);
bool VyrClientMediaSessionGetReceiverStats(VyrClientMediaSession* m, uint32_t ssrc, VyrClientReceiverStats* out);
// Generic NACK (RFC 4585): `packetId` and each set bit n of `bitmask` ask
// for packetId + n + 1.
void VyrClientMediaSessionOnNack(VyrClientMediaSession* m, uint32_t mediaSsrc, uint16_t packetId, uint16_t bitmask);
void VyrClientMediaSessionOnFir(VyrClientMediaSession* m, uint32_t mediaSsrc, uint8_t sequence);
void VyrClientMediaSessionOnReportBlock(VyrClientMediaSession* m, uint32_t ssrc, uint8_t fractionLost,
                                        int32_t cumulativeLost);
void VyrClientMediaSessionOnSenderReport(VyrClientMediaSession* m, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp);
void VyrClientMediaSessionOnBye(VyrClientMediaSession* m, uint32_t ssrc);
// The peer's available-link-bit-rate feedback.
void VyrClientMediaSessionOnAvailableLinkBitRate(VyrClientMediaSession* m, uint32_t bitsPerSecond);
void VyrClientMediaSessionSetRttMicros(VyrClientMediaSession* m, uint32_t micros);

// For senders and receivers.
void VyrClientMediaSessionEncoderCreated(VyrClientMediaSession* m, VyrClientSender* s, VyrEncoder* e);
void VyrClientMediaSessionEncoderReleased(VyrClientMediaSession* m, VyrClientSender* s, VyrEncoder* e);
void VyrClientMediaSessionDecoderCreated(VyrClientMediaSession* m, VyrClientReceiver* r, VyrDecoder* d);
void VyrClientMediaSessionDecoderReleased(VyrClientMediaSession* m, VyrClientReceiver* r, VyrDecoder* d);
// A full intra request for a remote source: through the FIR hook when one
// is set, else on the source type's link; false when none went.
bool VyrClientMediaSessionSendFir(VyrClientMediaSession* m, uint32_t sourceType, uint32_t ssrc);
void VyrClientMediaSessionSenderDestroyed(VyrClientMediaSession* m, uint32_t index);
void VyrClientMediaSessionReceiverDestroyed(VyrClientMediaSession* m, uint32_t index);
void VyrClientMediaSessionTransportError(VyrClientMediaSession* m, const std::string& error, int32_t value1,
                                        int32_t value2);
void VyrClientMediaSessionDeliverFrame(VyrClientMediaSession* m, VyrClientReceiver* r, int32_t payloadType,
                                       const VyrVideoFrame& frame);
