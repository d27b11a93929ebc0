// A local source's sending side, kept apart from the codec so that every
// encoder shares one numbering, one retransmission cache and one answer to
// the peer's NACK and FIR before the packet goes to the session.
//
// Entered from the SDK thread (frames, codec selection), the encoder's
// threads, the RTCP receive path, the shaper's callbacks and the
// reallocation. `lock` guards every field below it; when both are
// held the session's map lock is the outer one, and a sender
// never calls into the session while holding it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/MediaPayload/VyrEnergyRanker.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateTracker.h"

struct VyrClientMediaSession;

constexpr VyrTime VYR_CLIENT_MIN_RTT = 50 * VYR_TIME_NANOS_PER_MILLI;
constexpr VyrTime VYR_CLIENT_MAX_RTT = VYR_TIME_NANOS_PER_SECOND;
constexpr VyrTime VYR_CLIENT_MAX_PACKET_CACHE_TIME = 5 * VYR_TIME_NANOS_PER_SECOND;
constexpr uint32_t VYR_CLIENT_RETRANSMISSION_PRIORITY = 2;

struct VyrClientSenderStats {
  uint32_t inputFrameRate = 0;
  uint32_t sentFrameRate = 0;
  uint32_t packetsSent = 0;
  int32_t packetsLost = 0;
  uint32_t packetsCached = 0;
  uint32_t payloadBytes = 0;
  uint32_t rtpBytesSent = 0;
  uint32_t sentBitRate = 0;
  uint32_t firsHonoured = 0;
  uint32_t nacksReceived = 0;
  uint32_t packetsNacked = 0;
  uint32_t packetsRetransmitted = 0;
  uint32_t intraStartsSent = 0;
  VyrTime roundTrip = VYR_TIME_INFINITE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fractionLost = 0;
};

// What a NACK came to; the tests read it, the log says it.
enum VyrClientNackOutcome {
  VYR_NACK_RETRANSMITTED,
  VYR_NACK_NO_ENCODER,
  VYR_NACK_BEFORE_STREAM_START,
  VYR_NACK_INTRA_REQUESTED,
  VYR_NACK_IN_SHAPER_QUEUE,
  VYR_NACK_NOT_CACHED,
  VYR_NACK_NOT_NEEDED,
  VYR_NACK_WITHIN_ROUND_TRIP,
  VYR_NACK_SEND_FAILED,
};

enum VyrClientFirOutcome {
  VYR_FIR_HONOURED,
  VYR_FIR_NO_ENCODER,
  VYR_FIR_NOT_ENABLED,
  VYR_FIR_INTRA_QUEUED,
  VYR_FIR_REPEATED,
};

struct VyrClientSender {
  // Recursive: selecting a codec hands the new encoder its size, frame rate
  // and target rate under this lock, and an encoder may call its sender
  // back from those setters (its send rate, a packet to send), which takes
  // it again. Everything else here reads or writes fields under it only.
  std::recursive_mutex lock;
  VyrClientSourceDescription source;
  VyrRtpHeaderGenerator headers;
  VyrRtpHeaderGenerator rtxHeaders;
  uint32_t mediaTime = 0;
  VyrClientSenderStats stats;
  VyrRateTracker inputFrames;
  VyrFrameRateTracker sentFrames;
  VyrRateTracker sentBits;
  std::unique_ptr<VyrRtpPacketCache> cache;
  // Audio sources: the entry in the session's ranker of senders (gone with
  // the session), and the level (dBFS) and voice flag of the latest frame,
  // which the energy element carries.
  std::unique_ptr<VyrEnergyRankerCandidate> energy;
  int32_t energyLevel = -96;
  bool voice = false;
  bool hasRtx = false;
  VyrClientFormat rtx;
  VyrEncoder* encoder = nullptr;
  VyrEncoder* pendingEncoder = nullptr;
  bool switching = false;
  bool enabled = false;
  bool paused = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 0;
  uint32_t targetBitRate = 0;
  bool hasSentSinceStart = false;
  bool linkRateRaised = false;
  int32_t payloadType = VYR_CLIENT_NO_PAYLOAD_TYPE;
  bool lastFirValid = false;
  uint8_t lastFirSequence = 0;
  VyrTime lastFirTime = 0;
  uint32_t queuedIntraPackets = 0;
  VyrClientMediaSession* session = nullptr;  // owns the sender's map entries; outlives it
  // The session while it lives, null once it is destroyed: a holder may
  // let the last reference go after that, and the session is told only
  // while it is there.
  std::shared_ptr<std::atomic<VyrClientMediaSession*>> sessionAlive;
  uint32_t index = 0;
};

std::shared_ptr<VyrClientSender> VyrClientSenderCreate(const VyrClientSourceDescription& source,
                                                       VyrClientMediaSession* session, uint32_t index);
void VyrClientSenderDestroy(VyrClientSender* s);

bool VyrClientSenderSelectCodec(VyrClientSender* s, const VyrClientFormat& media);
uint32_t VyrClientSenderSendEncodedFrame(VyrClientSender* s, const std::vector<uint8_t>& payload,
                                         const VyrEncoderPacketInfo& info, bool newFrame);
// `rtpHeader`'s SSRC says primary or secondary; `sequence` is the original
// sequence number (that of the repaired packet for a retransmission);
// `extension` the header-extension elements, kept with a cached packet.
uint32_t VyrClientSenderSend(VyrClientSender* s, const VyrRtpHeader& header, const std::vector<uint8_t>& extension,
                             const std::vector<uint8_t>& payload, VyrTime time, bool cache, bool isIntra, bool intraStart, uint32_t priority,
                             uint8_t dropCategory, uint16_t sequence, bool newFrame);
VyrClientFirOutcome VyrClientSenderProcessFir(VyrClientSender* s, uint8_t firSequence);
VyrClientNackOutcome VyrClientSenderProcessNack(VyrClientSender* s, uint16_t sequence);
void VyrClientSenderProcessReportBlock(VyrClientSender* s, uint8_t fractionLost, int32_t cumulativeLost);
bool VyrClientSenderSetPacketRetransmitTime(VyrClientSender* s, uint16_t sequence, VyrTime time);
uint32_t VyrClientSenderGetSendBitRate(VyrClientSender* s);
// An audio frame's loudness: the energy it carries, or for "*PCM" samples
// the energy measured and stored in it (voice set); other frames are left.
void VyrClientSenderUpdateEnergy(VyrClientSender* s, VyrAudioFrame* frame);
// The level (dBFS, -127..0) of an energy over `samples` samples.
int32_t VyrClientSenderEnergyLevel(uint32_t energy, size_t samples);
// The encoder with a reference (release with VyrEncoderRelease), or null.
VyrEncoder* VyrClientSenderGetEncoder(VyrClientSender* s);
void VyrClientSenderReleaseEncoder(VyrClientSender* s);
// The encoder's nominal rate when the sender has sent since its start, else 0.
uint32_t VyrClientSenderCurrentEncodeRate(VyrClientSender* s);
