// One remote source's receiving side of the H.264 and SVC decoder
// plug-ins: each RTP packet is validated against the RFC 6184 / 6190
// forms, kept in a receive cache indexed by sequence number, and the cache
// is walked in sequence order to decide what may be decoded now, whatever
// order the packets came in. Gaps of whole pictures of higher temporal
// levels are passed over, a higher level's picture goes to the core whole
// or not at all, a base-level gap waits for its retransmission, an intra
// picture's later packets wait for its first, and where the stream cannot
// be repaired an intra frame is asked for. NAL units go to the decoding core one by one, each
// access unit is flushed at its last packet (or the next timestamp), and
// its picture is handed to the receiver.
//
// Threads: packets arrive on the receiver's thread (ProcessPacket), which
// only queues them; everything else runs on the source's dispatcher thread
// "H264 Decoder (source %u)", under the base part's recursive lock, which
// is let go around the decoding core's calls.
#pragma once

#include <atomic>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264DecoderCore.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDisplayClock.h"

constexpr uint32_t VYR_SVC_DECODER_CACHE_SIZE = 1024;
constexpr uint32_t VYR_SVC_DECODER_QUEUE = 256;
constexpr uint32_t VYR_SVC_DECODER_CLOCK_RATE = 90000;
constexpr uint32_t VYR_SVC_DECODER_SVC_LAYERS = 6;
constexpr uint32_t VYR_SVC_DECODER_TIMESTAMP_JUMP = 5400000;
constexpr uint32_t VYR_SVC_DECODER_AVC_GAP = 4;
constexpr size_t VYR_SVC_DECODER_REASSEMBLY = 1 << 20;
// Slices one picture may hand the core: its decode time grows with the
// square of their number. A 1080p intra picture cut into 1200-byte
// packets stays well below.
constexpr uint32_t VYR_SVC_DECODER_MAX_SLICES = 512;

// tLayerNeeded: 0..7 the highest temporal level that may be decoded, 8 an
// intra frame, 9 anything.
enum VyrSvcLayerNeed : uint8_t {
  VYR_SVC_NEED_INTRA = 8,
  VYR_SVC_NEED_NOTHING = 9,
};
constexpr uint8_t VYR_H264_MAX_TEMPORAL_LYRS = 8;

enum VyrSvcEntryKind : uint8_t {
  VYR_SVC_ENTRY_NONE = 0,
  VYR_SVC_ENTRY_VCL = 1,
  VYR_SVC_ENTRY_OTHER = 2,
  VYR_SVC_ENTRY_STAP_A = 24,
  VYR_SVC_ENTRY_FU_A = 28,
};

struct VyrSvcCacheEntry {
  bool isValid = false;
  uint8_t kind = VYR_SVC_ENTRY_NONE;
  uint32_t rtpTimestamp = 0;
  uint16_t rtpSeq = 0;
  bool marker = false;
  bool isIntra = false;
  bool intraStart = false;
  uint16_t idrPicId = 0;
  uint8_t tl0PicIdx = 0;
  bool haveIdrIdAndTl0PicIdx = false;
  uint8_t tLevel = 0, dLevel = 0, qLevel = 0;
  bool haveLevelInfo = false;
  bool startBit = false, endBit = false, havePacsi = false;
  bool fuStartBit = false, fuEndBit = false;
  bool decodeStarted = false;
  bool done = false;  // decoded or given up: the walk passes it
  VyrTime arrival = 0;
  std::shared_ptr<const std::vector<uint8_t>> payload;
};

// What the front end asks of its receiver; the base part's services unless
// a test puts its own in.
struct VyrSvcDecoderHooks {
  void (*deliver)(VyrDecoder* d, const VyrVideoFrame& frame) = VyrDecoderDeliverFrame;
  bool (*sendFir)(VyrDecoder* d) = VyrDecoderSendFir;
  bool (*clearFir)(VyrDecoder* d) = VyrDecoderClearFir;
  bool (*packetNeeded)(VyrDecoder* d, uint16_t seq) = VyrDecoderPacketNeeded;
  bool (*packetNotNeeded)(VyrDecoder* d, uint16_t seq) = VyrDecoderPacketNotNeeded;
  bool (*isPacketRequested)(VyrDecoder* d, uint16_t seq) = VyrDecoderIsPacketRequested;
  VyrTime (*elapsedTime)(VyrDecoder* d, uint32_t rtpTimestamp) = VyrDecoderGetElapsedTime;
  void* user = nullptr;  // for hooks of one's own
};

struct VyrSvcDecoderTask {
  bool wakeup = false;
  VyrRtpHeader header;
  std::shared_ptr<const std::vector<uint8_t>> payload;
  VyrTime arrival = 0;
};

struct VyrSvcDecoder : VyrDecoder {
  VyrSvcDecoderHooks hooks;
  uint32_t sourceType = 0;
  uint32_t sourceId = 0;
  bool isAvc = false;
  uint32_t maxSpatialLayers = VYR_SVC_DECODER_SVC_LAYERS;
  uint32_t clockRate = VYR_SVC_DECODER_CLOCK_RATE;

  // Dispatcher queue (its own lock) and thread.
  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<VyrSvcDecoderTask> tasks;
  uint32_t packetsDispatched = 0;  // queued or running
  uint32_t intraPacketsPending = 0;
  bool destroying = false;
  // Packets were dropped at a full queue: the dispatcher goes on from the
  // next intra picture.
  bool queueOverflowed = false;
  uint32_t packetsDropped = 0;
  std::thread dispatcher;

  // Under `lock`, dispatcher thread.
  std::array<VyrSvcCacheEntry, VYR_SVC_DECODER_CACHE_SIZE> cache;
  bool haveLatest = false;
  uint16_t latestReceivedSeq = 0;
  uint32_t latestReceivedTimestamp = 0;
  uint16_t nextSeq = 0;
  bool haveIntraStart = false;
  uint16_t intraStartSeq = 0;
  VyrTime intraStartArrival = 0;  // of the latest intra picture's first packet
  // The walk stopped for a missing packet of a higher level's picture, and
  // when a walk last got past such a stop.
  bool heldAboveBase = false;
  VyrTime heldAboveBaseEnded = 0;
  // The packet the walk waits for, and when it was last asked for.
  bool haveAwaited = false;
  uint16_t awaitedSeq = 0;
  VyrTime awaitedAskedAt = 0;
  uint8_t tLayerNeeded = VYR_SVC_NEED_INTRA;
  // An intra frame was asked for and none has come since: a need for one
  // is not asked again.
  std::atomic<bool> intraAsked{false};
  bool haveTl0 = false;
  uint8_t currentTl0 = 0;
  bool lastDecodedEnded = true;  // the latest decoded packet closed its layer
  bool lastDecodedMarker = true;  // and its picture
  bool somethingDecoded = false;
  uint32_t sseiSpatialLayers = 0;
  uint32_t sseiTemporalLayers = 0;
  // Spatial layers of the TL0 frames: those decoded now (what an intra
  // frame decoded, lowered by TL0 frames with fewer) and those the stream
  // is meant to have (the scalability SEI's, or the most decoded); 0 while
  // not known.
  uint32_t activeLayers = 0;
  uint32_t targetLayers = 0;

  // The access unit being decoded.
  bool haveFrame = false;
  uint32_t frameTimestamp = 0;
  bool frameIntra = false;
  uint8_t frameTLevel = 0;
  bool frameFailed = false;
  uint32_t frameNals = 0;
  uint32_t frameLayers = 0;  // spatial layers its decoded packets reached

  VyrH264DecoderCore core;
  std::vector<uint8_t> reassembly;
  uint32_t framesDelivered = 0;
  uint32_t framesTooLate = 0;  // decoded, but too far behind the newest packet to show
  VyrSvcDisplayClock displayClock;
  uint32_t framesTooFast = 0;  // decoded, but shown too fast after the ones before
  // The newest picture shown: a walk moved back to a late intra start
  // decodes pictures again, which are not shown a second time.
  bool haveShown = false;
  uint32_t lastShownTimestamp = 0;
  uint32_t framesNotNewer = 0;  // decoded, but not newer than the picture shown last
  uint32_t slicesRefused = 0;   // beyond the slices a picture may hold
};

// Fills a record made by the plug-in; false (logged) for a clock rate other
// than 90000 or when the decoding core cannot start.
bool VyrSvcDecoderConstruct(VyrSvcDecoder* d, const VyrClientSourceDescription& source, const VyrClientFormat& media,
                            VyrClientReceiver* receiver, const VyrDecoderPlugIn* table);
// Waits for queued work, then stops the dispatcher.
void VyrSvcDecoderDestruct(VyrSvcDecoder* d);
// Receiver's thread: true when the packet was queued.
bool VyrSvcDecoderProcessPacket(VyrSvcDecoder* d, const VyrRtpHeader& header, const std::vector<uint8_t>& payload);
bool VyrSvcDecoderWakeupDispatcher(VyrSvcDecoder* d);
// Returns once every queued packet has been handled.
void VyrSvcDecoderDrain(VyrSvcDecoder* d);

// Dispatcher thread, under the lock (VyrSvcDecoderWalk.cc).
void VyrSvcDecoderValidateAndCache(VyrSvcDecoder* d, const VyrSvcDecoderTask& task);
void VyrSvcDecoderProcessCachedPackets(VyrSvcDecoder* d, bool wakeup);
void VyrSvcDecoderRequestIntra(VyrSvcDecoder* d);
// Only an intra frame may be decoded now, and one is asked for.
void VyrSvcDecoderNeedIntra(VyrSvcDecoder* d);
// Narrows what may be decoded to temporal level `need` and below.
void VyrSvcDecoderLowerNeed(VyrSvcDecoder* d, uint8_t need);
// Ends the picture being decoded: shows it, or handles its failure
// (VyrSvcDecoderDisplay.cc).
void VyrSvcDecoderFinishFrame(VyrSvcDecoder* d);
void VyrSvcDecoderResetState(VyrSvcDecoder* d);
char VyrSvcLayerLetter(const VyrSvcCacheEntry& e);
char VyrSvcLevelLetter(const VyrSvcCacheEntry& e);
