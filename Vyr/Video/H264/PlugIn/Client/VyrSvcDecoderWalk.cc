// The walk of the receive cache in sequence order and the decoding of what
// it lets through.
#include <algorithm>
#include <cstdio>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"

namespace {

constexpr const char* kCat = kVyrH264SvcDecoderPlugIn;
// How long a packet of each temporal level may wait for its turn; the base
// level waits for its retransmission or an intra frame, however long.
constexpr int64_t kMaxAgeMs[VYR_H264_MAX_TEMPORAL_LYRS] = {0, 70, 50, 30, 30, 30, 30, 30};
constexpr int64_t kDisplayLatenessVideoMs = 350;
// A base-level packet the walk waits for is asked for again this often.
constexpr int64_t kAskAgainMs = 100;
// How long a picture of a higher level with a packet missing waits for it:
// a NACK and its answer each cross the path's jitter (up to 50 ms toward
// each member), and the NACK may wait for the feedback gap (100 ms).
constexpr int64_t kRepairWaitMs = 250;

// kPass leaves the packet in the cache for a walk that comes back to an
// earlier intra start (a late or retransmitted one) and moves on.
enum Verdict { kDecode, kDiscard, kWait, kPass };

uint32_t Slot(uint16_t seq) { return seq % VYR_SVC_DECODER_CACHE_SIZE; }
int32_t SeqDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

VyrSvcCacheEntry* At(VyrSvcDecoder* d, uint16_t seq) {
  VyrSvcCacheEntry& e = d->cache[Slot(seq)];
  return e.isValid && e.rtpSeq == seq ? &e : nullptr;
}

int64_t AgeMs(const VyrSvcCacheEntry& e) { return (VyrTimeGetCurrentTime() - e.arrival) / VYR_TIME_NANOS_PER_MILLI; }

void LogNotDecoding(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, const char* reason) {
  VyrLog(kCat, VYR_LOG_DEBUG, "Not decoding %c%c packet seq %d ts %lu length %lu from source %u: %s",
         VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), e.rtpSeq, static_cast<unsigned long>(e.rtpTimestamp),
         static_cast<unsigned long>(e.payload ? e.payload->size() : 0), d->sourceId, reason);
}

// "tLayer %c is needed": what may be decoded now, the packet kept (base
// level) or dropped, and whether an intra frame is asked for.
void LogTLayerNeeded(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, bool keep, bool requests) {
  char reason[96];
  const char need = d->tLayerNeeded == VYR_SVC_NEED_INTRA ? 'I' : static_cast<char>('0' + d->tLayerNeeded);
  std::snprintf(reason, sizeof reason, "tLayer %c is needed.  %s%s.", need, keep ? "Preserving in buffer" : "Discarding",
                requests ? " and requesting Intra" : "");
  LogNotDecoding(d, e, reason);
}

void LogTooLong(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, int64_t ms) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "too long since received (%ld ms).", static_cast<long>(ms));
  LogNotDecoding(d, e, reason);
}

void NeedIntra(VyrSvcDecoder* d) { VyrSvcDecoderNeedIntra(d); }
void LowerNeed(VyrSvcDecoder* d, uint8_t need) { VyrSvcDecoderLowerNeed(d, need); }
void FinishFrame(VyrSvcDecoder* d) { VyrSvcDecoderFinishFrame(d); }

// An intra packet that cannot begin an intra picture: the enhancement
// layers' packets and the base layer's later ones. They decode only after
// the picture's first packet (its parameter sets) has.
bool ContinuesIntra(const VyrSvcCacheEntry& e) {
  return e.isIntra && !e.intraStart && (e.dLevel > 0 || e.qLevel > 0 || (e.havePacsi && !e.startBit));
}

bool InIntraFrame(const VyrSvcDecoder* d, const VyrSvcCacheEntry& e) {
  return d->haveFrame && d->frameIntra && d->frameTimestamp == e.rtpTimestamp;
}

// An intra packet that is not the first of its picture (a PACSI without
// its S bit, or an enhancement layer's) decodes only once the picture's
// first packet has: it belongs to the TL0 frame being decoded, which here is
// the intra picture the core is in the middle of.
bool CheckIntra(VyrSvcDecoder* d, const VyrSvcCacheEntry& e) {
  const bool notFirst = e.isIntra && e.havePacsi && !e.startBit;
  if (!notFirst && !ContinuesIntra(e)) return true;
  const bool inCurrentTl0 =
      d->somethingDecoded && (!d->haveTl0 || !e.haveIdrIdAndTl0PicIdx || e.tl0PicIdx == d->currentTl0);
  if (inCurrentTl0 && InIntraFrame(d, e)) return true;
  LogNotDecoding(d, e, "packet is not first packet of Intra frame.");
  return false;
}

void MarkDone(VyrSvcCacheEntry* e) {
  e->done = true;
  e->payload.reset();
}

void DecodeUnits(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, const std::vector<VyrH264NalSpan>& spans,
                 const uint8_t* base) {
  if (d->haveFrame && e.rtpTimestamp != d->frameTimestamp) FinishFrame(d);
  if (!d->haveFrame) {
    d->haveFrame = true;
    d->frameTimestamp = e.rtpTimestamp;
    d->frameIntra = e.isIntra;
    d->frameTLevel = e.tLevel;
    d->frameFailed = false;
    d->frameNals = 0;
    d->frameLayers = 0;
  }
  if (e.haveLevelInfo && e.qLevel == 0 && e.dLevel + 1u > d->frameLayers) d->frameLayers = e.dLevel + 1u;
  for (const VyrH264NalSpan& s : spans) {
    const uint8_t* nal = base + s.offset;
    const uint8_t type = VyrH264NalType(nal[0]);
    if (type == VYR_H264_NAL_PACSI) continue;
    if (type == VYR_H264_NAL_SLICE || type == VYR_H264_NAL_IDR || type == VYR_H264_NAL_SLICE_EXT) {
      if (d->frameNals >= VYR_SVC_DECODER_MAX_SLICES) {
        // The picture has failed: its later slices would only cost time.
        if (!d->frameFailed) {
          VyrLog(kCat, VYR_LOG_WARNING,
                 "Not decoding %c%c packet seq %d ts %lu from source %u: frame has more than %u slices.",
                 VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), e.rtpSeq, static_cast<unsigned long>(e.rtpTimestamp),
                 d->sourceId, VYR_SVC_DECODER_MAX_SLICES);
        }
        d->frameFailed = true;
        ++d->slicesRefused;
        continue;
      }
      ++d->frameNals;
    }
    VyrH264DecodeStatus status;
    {
      // The receiver's thread updates the tracker under this lock; it need
      // not wait while the core decodes, which touches nothing it holds.
      d->lock.unlock();
      status = d->core.DecodeNal(nal, s.length);
      d->lock.lock();
    }
    if (status != VYR_H264_DECODE_OK) {
      VyrLog(kCat, e.tLevel > 0 ? VYR_LOG_WARNING : VYR_LOG_ERROR,
             "Decode %c%c source %u length %lu RTP seq %u%s ts %lu type %u failed: %s (Err #%d).",
             VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), d->sourceId, static_cast<unsigned long>(s.length), e.rtpSeq,
             e.kind == VYR_SVC_ENTRY_FU_A ? "+" : "", static_cast<unsigned long>(e.rtpTimestamp), type,
             "decoder error", d->core.lastState());
      d->frameFailed = true;
    } else {
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Decode %c%c source %u length %lu RTP seq %u%s timestamp %lu type %u succeeded: %d layers complete.",
             VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), d->sourceId, static_cast<unsigned long>(s.length), e.rtpSeq,
             e.kind == VYR_SVC_ENTRY_FU_A ? "+" : "", static_cast<unsigned long>(e.rtpTimestamp), type,
             static_cast<int>(d->frameLayers == 0 ? 1 : d->frameLayers));
    }
  }
}

void NoteDecoded(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, bool marker) {
  d->somethingDecoded = true;
  // The top layer decoded now closes a picture whose layers above it are
  // gone on the way.
  d->lastDecodedMarker = marker || (e.havePacsi && e.endBit && e.qLevel == 0 && d->activeLayers > 0 &&
                                    e.dLevel + 1u >= d->activeLayers);
  if (e.havePacsi) d->lastDecodedEnded = e.endBit;
  if (e.haveIdrIdAndTl0PicIdx && e.tLevel == 0) {
    d->currentTl0 = e.tl0PicIdx;
    d->haveTl0 = true;
  }
  if (e.intraStart && d->haveIntraStart && d->intraStartSeq == e.rtpSeq) d->haveIntraStart = false;
  VyrLog(kCat, VYR_LOG_DEBUG, "Marked %c%c (rtp seq %d) decoded for source %u", VyrSvcLayerLetter(e),
         VyrSvcLevelLetter(e), e.rtpSeq, d->sourceId);
}

// While an intra picture is needed, a gap is passed unless it may hold part
// of one: the rest of the intra picture being decoded, or the start of the
// one whose later packet came first (the network reordered them). Plain
// H.264 has no retransmission and waits only for reordering.
bool MayHoldIntra(VyrSvcDecoder* d, uint16_t seq) {
  if (d->isAvc && SeqDiff(d->latestReceivedSeq, seq) > static_cast<int32_t>(VYR_SVC_DECODER_AVC_GAP)) return false;
  const VyrSvcCacheEntry* next = nullptr;
  for (uint16_t s = static_cast<uint16_t>(seq + 1); SeqDiff(s, d->latestReceivedSeq) <= 0 && !next; ++s) next = At(d, s);
  // Not past the display's lateness: the picture would not be shown, and a
  // layer removed on the way never comes.
  if (next && AgeMs(*next) > kDisplayLatenessVideoMs) return false;
  if (d->haveFrame && d->frameIntra && !d->lastDecodedMarker) return true;
  return next && ContinuesIntra(*next) && !next->done;
}

// The walk waits for the packet at `seq`: while it is asked for, it is
// asked again every round of repairs, since a lost retransmission is asked
// for only with the next feedback, which may be seconds away.
void AskAgain(VyrSvcDecoder* d, uint16_t seq) {
  const VyrTime now = VyrTimeGetCurrentTime();
  if (!d->haveAwaited || d->awaitedSeq != seq) {
    d->haveAwaited = true;
    d->awaitedSeq = seq;
    d->awaitedAskedAt = now;
    return;
  }
  if ((now - d->awaitedAskedAt) / VYR_TIME_NANOS_PER_MILLI < kAskAgainMs) return;
  d->awaitedAskedAt = now;
  if (d->hooks.isPacketRequested(d, seq)) d->hooks.packetNeeded(d, seq);
}

// Whether the walk may pass the missing packet at `seq` instead of waiting
// for its retransmission; `aboveBase` tells that it waits for a packet of a
// higher level's picture (a while at most).
bool GapMayBeSkipped(VyrSvcDecoder* d, uint16_t seq, bool* aboveBase = nullptr) {
  // Everything missing before an intra start is moot.
  if (d->haveIntraStart && SeqDiff(d->intraStartSeq, seq) > 0) return true;
  if (d->tLayerNeeded == VYR_SVC_NEED_INTRA) return !MayHoldIntra(d, seq);
  if (d->isAvc) {
    if (SeqDiff(d->latestReceivedSeq, seq) > static_cast<int32_t>(VYR_SVC_DECODER_AVC_GAP)) {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Seq %d failed/missing, more than %d from latest seq %d for AVC source %u.  Requesting Intra.", seq,
             VYR_SVC_DECODER_AVC_GAP, d->latestReceivedSeq, d->sourceId);
      FinishFrame(d);
      NeedIntra(d);
      return true;
    }
    return false;
  }
  const VyrSvcCacheEntry* next = nullptr;
  for (uint16_t s = static_cast<uint16_t>(seq + 1); SeqDiff(s, d->latestReceivedSeq) <= 0; ++s) {
    next = At(d, s);
    if (next) break;
  }
  if (!next) return false;
  // A packet that opens a picture's base layer right after the last packet
  // of a picture, in the same or the next TL0 frame: what is missing is
  // whole pictures of higher temporal levels, which nothing after needs.
  // After the end of a layer, what is missing may be the layers above it:
  // the core given a picture without its top layer shows nothing more until
  // the next intra picture, so they are waited for, but not past the
  // display's lateness (a layer removed on the way never comes).
  const bool pictureClosed =
      d->lastDecodedMarker || (d->lastDecodedEnded && AgeMs(*next) > kDisplayLatenessVideoMs);
  if (next->havePacsi && next->haveIdrIdAndTl0PicIdx && next->startBit && next->dLevel == 0 && next->qLevel == 0 &&
      pictureClosed && d->haveTl0) {
    if (next->tLevel > 0 && next->tl0PicIdx == d->currentTl0) return true;
    if (next->tLevel == 0 && next->tl0PicIdx == static_cast<uint8_t>(d->currentTl0 + 1)) return true;
  }
  // A packet of a higher level that has waited past its limit gives the gap
  // up, unless the gap may hold the rest of a base-level layer or the next
  // TL0 frame: those wait for their repair (or the tracker's intra request).
  // A base-level picture whose top layer has not come is not closed by the
  // end of a lower layer: the gap may be its top layer, without which the
  // core shows nothing more until the next intra picture.
  const bool baseOpen = d->haveFrame && d->frameTLevel == 0 && !d->lastDecodedMarker &&
                        AgeMs(*next) <= kDisplayLatenessVideoMs;
  const bool gapAboveBase = next->havePacsi && next->haveIdrIdAndTl0PicIdx && d->haveTl0 &&
                            next->tl0PicIdx == d->currentTl0 && !baseOpen &&
                            (d->lastDecodedEnded || (d->haveFrame && d->frameTLevel > 0));
  if (gapAboveBase && next->tLevel > 0 && next->tLevel < VYR_H264_MAX_TEMPORAL_LYRS) {
    // A gap asked for waits as long as an incomplete picture of a higher
    // level does: it is most often the start of that picture, to which the
    // pictures above it until the next TL0 frame refer.
    const int64_t limit = d->hooks.isPacketRequested(d, seq) ? kRepairWaitMs : kMaxAgeMs[next->tLevel];
    if (AgeMs(*next) > limit) {
      const uint8_t need = static_cast<uint8_t>(next->tLevel - 1);
      LowerNeed(d, need);
      VyrLog(kCat, VYR_LOG_INFO, "Marking source %u as needing a temporal level %d frame.", d->sourceId, need);
      return true;
    }
    if (aboveBase) *aboveBase = true;
  }
  return false;
}

// Whether the cache holds every packet of the picture that starts with `e`:
// consecutive packets of its timestamp up to the one with the marker, or up
// to the end of the top layer decoded now (the layers above it are gone on
// the way); `completed` is when its last packet came.
bool PictureWhole(VyrSvcDecoder* d, const VyrSvcCacheEntry& e, VyrTime* completed) {
  // A picture of more packets than it may have slices never completes.
  const uint16_t last = SeqDiff(d->latestReceivedSeq, e.rtpSeq) > static_cast<int32_t>(VYR_SVC_DECODER_MAX_SLICES)
                            ? static_cast<uint16_t>(e.rtpSeq + VYR_SVC_DECODER_MAX_SLICES)
                            : d->latestReceivedSeq;
  for (uint16_t s = e.rtpSeq; SeqDiff(s, last) <= 0; ++s) {
    const VyrSvcCacheEntry* p = At(d, s);
    if (!p) return false;
    if (p->rtpTimestamp != e.rtpTimestamp) return true;  // it ended without a marker
    *completed = std::max(*completed, p->arrival);
    if (p->marker) return true;
    if (p->havePacsi && p->endBit && p->qLevel == 0 && d->activeLayers > 0 && p->dLevel + 1u >= d->activeLayers)
      return true;
  }
  return false;
}

// Gives up the packets of `e`'s picture that are here; the pictures above
// its level may refer to it.
void DiscardPicture(VyrSvcDecoder* d, const VyrSvcCacheEntry& e) {
  const uint32_t ts = e.rtpTimestamp;
  const uint8_t level = e.tLevel;
  for (uint16_t s = static_cast<uint16_t>(e.rtpSeq + 1); SeqDiff(s, d->latestReceivedSeq) <= 0; ++s) {
    VyrSvcCacheEntry* p = At(d, s);
    if (!p) continue;
    if (p->rtpTimestamp != ts) break;
    MarkDone(p);
  }
  if (level > 0) LowerNeed(d, static_cast<uint8_t>(level - 1));
}

Verdict Check(VyrSvcDecoder* d, VyrSvcCacheEntry& e) {
  if (d->tLayerNeeded >= VYR_H264_MAX_TEMPORAL_LYRS && d->tLayerNeeded != VYR_SVC_NEED_INTRA &&
      d->tLayerNeeded != VYR_SVC_NEED_NOTHING) {
    // A need the walk cannot meet would stall the source: ask for an intra
    // frame and drop the packet rather than stop.
    VyrLog(kCat, VYR_LOG_ERROR, "Source %u has temporal level need %d: requesting Intra.", d->sourceId,
           d->tLayerNeeded);
    NeedIntra(d);
    return kDiscard;
  }
  if (d->tLayerNeeded == VYR_SVC_NEED_INTRA && !e.isIntra) {
    // The base level is kept: an intra picture retransmitted late takes the
    // walk back to it, and the pictures after it need these. So is every
    // level before the first picture: the stream's first intra picture may
    // come late (resent on a NACK) and the first pictures after it shown.
    const bool keep = e.tLevel == 0 || !d->somethingDecoded;
    // A receiver that joined after the sender's intra frame waits for one
    // that a steady sender never makes: ask for it, once.
    const bool requests = !d->intraAsked;
    LogTLayerNeeded(d, e, keep, requests);
    if (requests) VyrSvcDecoderRequestIntra(d);
    return keep ? kPass : kDiscard;
  }
  if (!CheckIntra(d, e)) return kPass;
  if (d->tLayerNeeded < VYR_H264_MAX_TEMPORAL_LYRS && e.tLevel > d->tLayerNeeded && !e.isIntra) {
    LogTLayerNeeded(d, e, false, false);
    return kDiscard;
  }
  const bool inFrame = d->haveFrame && d->frameTimestamp == e.rtpTimestamp;
  if (d->isAvc && !e.isIntra && e.tLevel > 0 && e.tLevel < VYR_H264_MAX_TEMPORAL_LYRS && !inFrame &&
      AgeMs(e) > kMaxAgeMs[e.tLevel]) {
    LogTooLong(d, e, AgeMs(e));
    return kDiscard;
  }
  // A later packet of a picture whose first packet was not decoded.
  if (!e.isIntra && !inFrame && !d->isAvc && (e.dLevel > 0 || e.qLevel > 0 || (e.havePacsi && !e.startBit))) {
    LogNotDecoding(d, e, "currently decoding frame without its first packet.");
    return kDiscard;
  }
  // A picture of a higher temporal level goes to the core whole or not at
  // all: one without its top layer leaves the core showing nothing until
  // the next intra picture. It waits for its missing packets as long as
  // their repair may take (reordering, or a NACK's round trip); once whole,
  // it may wait for its turn as long as its level may.
  if (!e.isIntra && e.tLevel > 0 && !inFrame && !d->isAvc) {
    // Its turn cannot come before the intra picture it follows: one that
    // came late does not age the pictures that waited for it.
    const VyrTime since = std::max(e.arrival, d->intraStartArrival);
    VyrTime completed = since;
    if (!PictureWhole(d, e, &completed)) {
      const int64_t waited = (VyrTimeGetCurrentTime() - since) / VYR_TIME_NANOS_PER_MILLI;
      if (waited <= kRepairWaitMs) return kWait;
      LogTooLong(d, e, waited);
      DiscardPicture(d, e);
      return kDiscard;
    }
    // Nor does the repair of a higher level's picture before it, which the
    // walk waited for: its turn came when the walk got past that.
    const VyrTime turn = std::max(completed, d->heldAboveBaseEnded);
    if (e.tLevel < VYR_H264_MAX_TEMPORAL_LYRS &&
        (VyrTimeGetCurrentTime() - turn) / VYR_TIME_NANOS_PER_MILLI > kMaxAgeMs[e.tLevel]) {
      LogTooLong(d, e, (VyrTimeGetCurrentTime() - turn) / VYR_TIME_NANOS_PER_MILLI);
      DiscardPicture(d, e);
      return kDiscard;
    }
  }
  // A spatial layer above those decoded now would not decode without the
  // intra frame that starts it; beyond the target it means the stream grew.
  if (!d->isAvc && !e.isIntra && d->somethingDecoded && d->activeLayers > 0 && e.haveLevelInfo &&
      e.dLevel >= d->activeLayers) {
    const bool beyondTarget = e.dLevel >= d->targetLayers;
    const bool requests = e.tLevel == 0 && beyondTarget;
    char reason[128];
    snprintf(reason, sizeof reason, "S layer %d is not active (%d layers active, %d layers target).%s", e.dLevel,
             d->activeLayers, d->targetLayers, requests ? "  Requesting Intra." : "");
    LogNotDecoding(d, e, reason);
    if (requests) VyrSvcDecoderRequestIntra(d);
    return kDiscard;
  }
  if (!d->isAvc && !e.isIntra && e.haveIdrIdAndTl0PicIdx && d->haveTl0 && e.tLevel == 0 && e.dLevel == 0 &&
      e.startBit && e.tl0PicIdx != d->currentTl0 && e.tl0PicIdx != static_cast<uint8_t>(d->currentTl0 + 1)) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Not decoding %c%c packet seq %d ts %lu length %lu from source %u: packet has TL0 index %d when latest %c "
           "TL0 index is %d.",
           VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), e.rtpSeq, static_cast<unsigned long>(e.rtpTimestamp),
           static_cast<unsigned long>(e.payload->size()), d->sourceId, e.tl0PicIdx, 'L', d->currentTl0);
    FinishFrame(d);
    NeedIntra(d);
    return kDiscard;
  }
  return kDecode;
}

// Decodes the FU-A starting at `seq`; the sequence number after it, or
// `seq` itself when the walk must wait for more fragments.
uint16_t DecodeFragments(VyrSvcDecoder* d, uint16_t seq, bool* wait) {
  *wait = false;
  VyrSvcCacheEntry* first = At(d, seq);
  d->reassembly.clear();
  VyrH264FuA fu;
  VyrH264FuAParse(first->payload->data(), first->payload->size(), &fu);
  d->reassembly.push_back(fu.nalHeader);
  uint16_t s = seq;
  for (;;) {
    VyrSvcCacheEntry* e = At(d, s);
    if (!e) {
      if (SeqDiff(s, d->latestReceivedSeq) > 0 || !GapMayBeSkipped(d, s)) {
        VyrLog(kCat, VYR_LOG_DEBUG, "Didn't find last fragment of %c%c slice ts=%lu from source %u after seq %d: ignoring",
               VyrSvcLayerLetter(*first), VyrSvcLevelLetter(*first), static_cast<unsigned long>(first->rtpTimestamp),
               d->sourceId, seq);
        *wait = true;
        return seq;
      }
      break;
    }
    const bool match = e->kind == VYR_SVC_ENTRY_FU_A && e->rtpTimestamp == first->rtpTimestamp && e->payload &&
                       !e->done && (s == seq || !e->fuStartBit);
    if (!match) break;
    const std::vector<uint8_t>& p = *e->payload;
    if (d->reassembly.size() + p.size() - VYR_H264_FU_HEADER_SIZE >= VYR_SVC_DECODER_REASSEMBLY) {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Fragmented NAL unit in seq=%d-%d ts=%lu from source %u is %s %lu bytes: too big for reassembly buffer "
             "with size %lu.",
             seq, s, static_cast<unsigned long>(first->rtpTimestamp), d->sourceId, ">=",
             static_cast<unsigned long>(d->reassembly.size() + p.size()),
             static_cast<unsigned long>(VYR_SVC_DECODER_REASSEMBLY));
      break;
    }
    d->reassembly.insert(d->reassembly.end(), p.begin() + VYR_H264_FU_HEADER_SIZE, p.end());
    if (e->fuEndBit) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Decoding fragmented %c%c NAL unit in RTP packets %d - %d ts %lu from source %u.",
             VyrSvcLayerLetter(*first), VyrSvcLevelLetter(*first), seq, s,
             static_cast<unsigned long>(first->rtpTimestamp), d->sourceId);
      const VyrSvcCacheEntry head = *first;
      DecodeUnits(d, head, {{0, d->reassembly.size()}}, d->reassembly.data());
      bool marker = false;
      for (uint16_t k = seq; SeqDiff(k, s) <= 0; ++k) {
        VyrSvcCacheEntry* f = At(d, k);
        if (!f) continue;
        marker = marker || f->marker;
        MarkDone(f);
      }
      NoteDecoded(d, head, marker);
      if (marker) FinishFrame(d);
      return static_cast<uint16_t>(s + 1);
    }
    s = static_cast<uint16_t>(s + 1);
  }
  // The unit cannot be completed: give its fragments up.
  VyrLog(kCat, VYR_LOG_WARNING, "Error searching for last fragment of %c%c slice ts=%lu from source %u after seq %d: %s.",
         VyrSvcLayerLetter(*first), VyrSvcLevelLetter(*first), static_cast<unsigned long>(first->rtpTimestamp),
         d->sourceId, seq, first->tLevel > 0 ? "ignoring" : "requesting Intra");
  const bool base = first->tLevel == 0;
  for (uint16_t k = seq; SeqDiff(k, s) < 0; ++k) {
    if (VyrSvcCacheEntry* f = At(d, k)) MarkDone(f);
  }
  if (base) {
    FinishFrame(d);
    NeedIntra(d);
  }
  return s;
}

}  // namespace

void VyrSvcDecoderProcessCachedPackets(VyrSvcDecoder* d, bool wakeup) {
  if (!d->haveLatest) return;
  uint16_t seq = d->nextSeq;
  if (d->haveIntraStart && SeqDiff(d->intraStartSeq, seq) < 0) seq = d->intraStartSeq;
  if (wakeup) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Received decoder wakeup signal for source %u; processing packets from %d to %d.",
           d->sourceId, seq, d->latestReceivedSeq);
  } else {
    VyrLog(kCat, VYR_LOG_DEBUG, "Received RTP packet seq %d from source %u; processing packets from %d to %d.",
           d->latestReceivedSeq, d->sourceId, seq, d->latestReceivedSeq);
  }
  // The last walk stopped for a packet of a higher level's picture; once
  // this one gets past where it stopped, the pictures held behind it have
  // their turn.
  bool held = d->heldAboveBase;
  const uint16_t heldAt = d->nextSeq;
  d->heldAboveBase = false;
  while (SeqDiff(seq, d->latestReceivedSeq) <= 0) {
    if (held && SeqDiff(seq, heldAt) > 0) {
      d->heldAboveBaseEnded = VyrTimeGetCurrentTime();
      held = false;
    }
    VyrSvcCacheEntry* e = At(d, seq);
    if (!e) {
      bool aboveBase = false;
      if (!GapMayBeSkipped(d, seq, &aboveBase)) {
        AskAgain(d, seq);
        d->heldAboveBase = aboveBase;
        break;
      }
      seq = static_cast<uint16_t>(seq + 1);
      continue;
    }
    if (e->done) {
      seq = static_cast<uint16_t>(seq + 1);
      continue;
    }
    // A unit is examined at its first fragment; a later one whose first
    // has not come is passed over and kept, for a walk that comes back to
    // it (a late intra start) to decode the unit whole.
    if (e->kind == VYR_SVC_ENTRY_FU_A && !e->fuStartBit) {
      seq = static_cast<uint16_t>(seq + 1);
      continue;
    }
    const Verdict v = Check(d, *e);
    if (v == kWait) {
      d->heldAboveBase = true;  // only an incomplete picture of a higher level waits
      break;
    }
    if (v == kPass) {
      seq = static_cast<uint16_t>(seq + 1);
      continue;
    }
    if (v == kDiscard) {
      MarkDone(e);
      seq = static_cast<uint16_t>(seq + 1);
      continue;
    }
    if (e->kind == VYR_SVC_ENTRY_FU_A) {
      bool wait = false;
      const uint16_t after = DecodeFragments(d, seq, &wait);
      if (wait) break;
      seq = after;
      continue;
    }
    const std::vector<uint8_t>& p = *e->payload;
    std::vector<VyrH264NalSpan> spans;
    if (e->kind == VYR_SVC_ENTRY_STAP_A) {
      if (!VyrH264StapAParse(p.data(), p.size(), &spans)) {
        LogNotDecoding(d, *e, "Error re-parsing STAP-A RTP packet");
        MarkDone(e);
        seq = static_cast<uint16_t>(seq + 1);
        continue;
      }
      VyrLog(kCat, VYR_LOG_DEBUG, "Decoding %ld aggregated %c%c NAL units in RTP packet %d ts %lu from source %u.",
             static_cast<long>(spans.size()), VyrSvcLayerLetter(*e), VyrSvcLevelLetter(*e), seq,
             static_cast<unsigned long>(e->rtpTimestamp), d->sourceId);
    } else {
      spans.push_back({0, p.size()});
      VyrLog(kCat, VYR_LOG_DEBUG, "Decoding single %c%c NAL unit in RTP packet %d ts %lu from source %u.",
             VyrSvcLayerLetter(*e), VyrSvcLevelLetter(*e), seq, static_cast<unsigned long>(e->rtpTimestamp),
             d->sourceId);
    }
    const VyrSvcCacheEntry head = *e;
    DecodeUnits(d, head, spans, p.data());
    MarkDone(e);
    NoteDecoded(d, head, head.marker);
    if (head.marker) FinishFrame(d);
    seq = static_cast<uint16_t>(seq + 1);
  }
  d->nextSeq = seq;
}
