// Validation of received packets and the receive cache.
#include <cstdio>
#include <cstdlib>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"

namespace {

// Turns each received RTP packet into a cache entry, or drops it, and then starts the decoding
// walk. Classify reads the payload into a local entry, and ValidateAndCache weighs that entry
// against the stream's position before it moves it into the slot for its sequence number. The
// newest number, the walk's next number and the newest intra start, all kept in the decoder,
// decide what is late, what is a gap and when to start over. Losses that reach the base layer end
// in a request for an intra frame through the decoder's hook. Entries are stored before the walk
// runs, because it works from the cache.
constexpr const char* kCat = kVyrH264SvcDecoderPlugIn;
constexpr uint8_t kMaxTemporalLevel = 7;

// Sequence numbers a multiple of the cache size apart share a slot, so a reader must compare the
// entry's rtpSeq as well as isValid. Neighbouring numbers keep neighbouring slots across the wrap
// from 65535 to 0 only if the size divides 65536.
uint32_t Slot(uint16_t seq) { return seq % VYR_SVC_DECODER_CACHE_SIZE; }
// Signed distance from b to a across the 16-bit wrap: SeqDiff(2, 65534) is 4 and SeqDiff(65534, 2)
// is -4. The sign tells order only while the two are less than 32768 apart.
int32_t SeqDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Used for units inside a STAP-A or FU-A. It refuses 0 and everything from 24 up, so an aggregate
// or a fragment cannot be nested in another.
bool SupportedUnit(uint8_t type) { return type >= 1 && type <= 23; }

void TakeLayerIds(VyrSvcCacheEntry* e, const VyrH264LayerIds& ids) {
  // The first source of layer numbers wins. A PACSI, read first in its STAP-A, therefore speaks
  // for the whole packet, and the units after it change nothing here.
  if (e->haveLevelInfo) return;
  e->tLevel = ids.temporalId;
  e->dLevel = ids.dependencyId;
  e->qLevel = ids.qualityId;
  e->haveLevelInfo = true;
}

// Folds one NAL unit into the entry. A STAP-A calls this once per unit, so the intra flags are
// only ever set here, not cleared; Classify settles intraStart at its end.
void NoteUnit(VyrSvcDecoder* d, VyrSvcCacheEntry* e, const uint8_t* u, size_t n) {
  VyrH264LayerIds ids;
  if (VyrH264NalLayerIds(u, n, &ids)) TakeLayerIds(e, ids);
  if (VyrH264NalIsIntra(u, n)) e->isIntra = true;
  const uint8_t type = VyrH264NalType(u[0]);
  if (type == VYR_H264_NAL_SPS || type == VYR_H264_NAL_SUBSET_SPS) e->intraStart = true;
  if (type == VYR_H264_NAL_SEI) {
    std::vector<VyrH264SseiLayer> layers;
    if (VyrH264SseiFromNal(u, n, &layers)) {
      uint32_t spatial = 0, temporal = 0;
      for (const auto& l : layers) {
        // Each count holds the other dimensions at zero so that a layer is not counted twice. Two
        // spatial by three temporal layers, all of quality 0, are six records and give spatial 2
        // and temporal 3.
        if (l.temporalId == 0 && l.qualityId == 0) ++spatial;
        if (l.dependencyId == 0 && l.qualityId == 0) ++temporal;
      }
      // Goes to the decoder rather than the entry, so it takes effect before the packet is cached.
      // UpdateLayerCounts later uses the spatial count to raise the target.
      d->sseiSpatialLayers = spatial;
      d->sseiTemporalLayers = temporal;
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Layer info updated from SSEI for source %u: %lu temporal layers, %lu active S layers for TL0, %lu total S "
             "layers for TL0.",
             d->sourceId, static_cast<unsigned long>(temporal), static_cast<unsigned long>(spatial),
             static_cast<unsigned long>(spatial));
    }
  }
}

// Classifies the payload and fills the entry's layer fields; false (logged)
// for a packet to discard.
bool Classify(VyrSvcDecoder* d, const VyrSvcDecoderTask& t, VyrSvcCacheEntry* e) {
  // The task must carry a payload object, since it is dereferenced unchecked; an empty one is
  // handled below, before p[0] is read.
  const std::vector<uint8_t>& p = *t.payload;
  const uint16_t seq = t.header.sequenceNumber;
  const unsigned long ts = t.header.timestamp;
  if (p.empty()) {
    VyrLog(kCat, VYR_LOG_WARNING, "Discarding RTP packet seq=%d ts=%lu from source %u: packet has zero-length payload.",
           seq, ts, d->sourceId);
    return false;
  }
  const uint8_t type = VyrH264NalType(p[0]);
  if ((type >= 1 && type <= 5) || type == VYR_H264_NAL_SLICE_EXT) {
    e->kind = VYR_SVC_ENTRY_VCL;
    NoteUnit(d, e, p.data(), p.size());
  } else if ((type >= 6 && type <= 19) || (type >= 21 && type <= 23)) {
    e->kind = VYR_SVC_ENTRY_OTHER;
    NoteUnit(d, e, p.data(), p.size());
  } else if (type == VYR_H264_NAL_STAP_A) {
    std::vector<VyrH264NalSpan> spans;
    if (!VyrH264StapAParse(p.data(), p.size(), &spans)) {
      VyrLog(kCat, VYR_LOG_WARNING, "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: did not parse.", seq,
             ts, d->sourceId);
      return false;
    }
    for (size_t i = 0; i < spans.size(); ++i) {
      const uint8_t* u = p.data() + spans[i].offset;
      const uint8_t ut = VyrH264NalType(u[0]);
      // A PACSI is accepted only as the first unit. It describes the units that follow, so its
      // levels must be in the entry before NoteUnit sees them.
      if (i == 0 && ut == VYR_H264_NAL_PACSI) {
        VyrH264Pacsi pacsi;
        if (!VyrH264PacsiParse(u, spans[i].length, &pacsi)) {
          VyrLog(kCat, VYR_LOG_WARNING,
                 "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: PACSI in NAL 0 did not parse.", seq, ts,
                 d->sourceId);
          return false;
        }
        e->havePacsi = true;
        e->tLevel = pacsi.header.temporalId;
        e->dLevel = pacsi.header.dependencyId;
        e->qLevel = pacsi.header.qualityId;
        e->haveLevelInfo = true;
        // The IDR and TL0 indices and the S and E bits are taken only under the Y flag;
        // haveIdrIdAndTl0PicIdx records that they are real.
        if (pacsi.y) {
          e->idrPicId = pacsi.idrPicId;
          e->tl0PicIdx = pacsi.tl0PicIdx;
          e->startBit = pacsi.s;
          e->endBit = pacsi.e;
          e->haveIdrIdAndTl0PicIdx = true;
        }
        continue;
      }
      if (!SupportedUnit(ut)) {
        VyrLog(kCat, VYR_LOG_WARNING,
               "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: NAL %ld is unsupported SVC packet type %d "
               "(nal[0]=0x%x).",
               seq, ts, d->sourceId, static_cast<long>(i), ut, u[0]);
        return false;
      }
      NoteUnit(d, e, u, spans[i].length);
    }
    e->kind = VYR_SVC_ENTRY_STAP_A;
  } else if (type == VYR_H264_NAL_FU_A) {
    VyrH264FuA fu;
    if (!VyrH264FuAParse(p.data(), p.size(), &fu)) {
      VyrLog(kCat, VYR_LOG_WARNING, "Discarding FU-A RTP packet seq=%d ts=%lu from source %u: did not parse.", seq, ts,
             d->sourceId);
      return false;
    }
    // One fragment that is both first and last would be a whole unit, which the FU-A format does
    // not allow.
    if (fu.start && fu.end) {
      VyrLog(kCat, VYR_LOG_WARNING, "Discarding FU-A packet seq=%d ts=%lu from source %u: had both start and end set.",
             seq, ts, d->sourceId);
      return false;
    }
    const uint8_t ft = VyrH264NalType(fu.nalHeader);
    if (!SupportedUnit(ft)) {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Discarding FU-A RTP packet seq=%d ts=%lu from source %u: packet is fragmentation of unsupported SVC "
             "packet type %d (nalHeader=0x%x).",
             seq, ts, d->sourceId, ft, fu.nalHeader);
      return false;
    }
    e->kind = VYR_SVC_ENTRY_FU_A;
    e->fuStartBit = fu.start;
    e->fuEndBit = fu.end;
    if (fu.start) {
      // In a start fragment p[0] and p[1] are the FU bytes, and the unit's own bytes after its
      // header begin at p[2]. Slice extension and prefix units carry three more header bytes
      // there, so the four-byte header is rebuilt from nalHeader and p[2] to p[4]; the size test
      // guards p[4].
      if (p.size() >= 5 && (ft == VYR_H264_NAL_SLICE_EXT || ft == VYR_H264_NAL_PREFIX)) {
        const uint8_t header[4] = {fu.nalHeader, p[2], p[3], p[4]};
        NoteUnit(d, e, header, sizeof header);
      } else {
        const uint8_t header[1] = {fu.nalHeader};
        NoteUnit(d, e, header, sizeof header);
      }
    } else if (ft == VYR_H264_NAL_IDR) {
      e->isIntra = true;
    }
  } else {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Discarding RTP packet seq=%d ts=%lu from source %u: packet has unsupported SVC packet type %s (%d) "
           "(payload[0]=0x%x).",
           seq, ts, d->sourceId, "unknown", type, p[0]);
    return false;
  }
  if (!e->haveLevelInfo) {
    VyrLog(kCat, VYR_LOG_DEBUG, "RTP packet seq=%d ts=%lu from source %u: no layer information, assuming L0.", seq, ts,
           d->sourceId);
  }
  // Intra pictures are expected at temporal level 0, where the recovery logic looks for them; one
  // that claims a higher level is refused.
  if (e->isIntra && e->tLevel != 0) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Discarding RTP packet seq=%d ts=%lu from source %u: Intra packet temporal level %d != 0", seq, ts,
           d->sourceId, e->tLevel);
    return false;
  }
  if (e->tLevel > kMaxTemporalLevel) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Discarding RTP packet seq=%d ts=%lu from source %u: packet temporal level %d too big (max %d)", seq, ts,
           d->sourceId, e->tLevel, kMaxTemporalLevel);
    return false;
  }
  // An intra frame starts at its parameter sets, or at its base layer's
  // first packet where a PACSI says so.
  if (e->isIntra && e->havePacsi && e->startBit && e->dLevel == 0 && e->qLevel == 0) e->intraStart = true;
  // NoteUnit sets intraStart for a parameter set whatever its surroundings. It survives only on an
  // intra packet of the base layer, because the walk may be moved back to it and ValidateAndCache
  // may reset the decoder on it.
  if (!e->isIntra || e->dLevel != 0 || e->qLevel != 0) e->intraStart = false;
  return true;
}

// Replacing the whole entry drops the payload and the flags together, which keeps the rule that a
// payload exists only in a valid entry.
void Invalidate(VyrSvcCacheEntry* e) { *e = VyrSvcCacheEntry{}; }

// FU-A has no name here because the one caller asks only about entries that are not fragments.
const char* KindName(uint8_t kind) {
  switch (kind) {
    case VYR_SVC_ENTRY_VCL:
      return "VCL NAL unit";
    case VYR_SVC_ENTRY_OTHER:
      return "non-VCL NAL unit";
    case VYR_SVC_ENTRY_STAP_A:
      return "STAP-A";
    default:
      return "unknown";
  }
}

// Whether `p` may be an earlier fragment of the unit `e` belongs to; a
// mismatch is logged.
bool FragmentMatch(const VyrSvcDecoder* d, const VyrSvcCacheEntry& p, const VyrSvcCacheEntry& e) {
  if (p.kind != VYR_SVC_ENTRY_FU_A) {
    VyrLog(kCat, VYR_LOG_DEBUG,
           "Found packet seq=%d ts=%lu from source %u with non-fragment type %s when searching for fragmentation unit "
           "%s for seq=%d.",
           p.rtpSeq, static_cast<unsigned long>(p.rtpTimestamp), d->sourceId, KindName(p.kind), "start", e.rtpSeq);
    return false;
  }
  // Levels are compared only when both sides know them. A middle fragment usually does not, so it
  // matches a start fragment of any layer.
  const bool levels = !p.haveLevelInfo || !e.haveLevelInfo ||
                      (p.tLevel == e.tLevel && p.dLevel == e.dLevel && p.qLevel == e.qLevel);
  // A middle or end fragment says nothing of intra but for an IDR unit.
  const bool intra = p.isIntra == e.isIntra || !e.isIntra;
  if (!levels || !intra || p.rtpTimestamp != e.rtpTimestamp) {
    VyrLog(kCat, VYR_LOG_DEBUG,
           "Found %c%c packet seq=%d ts=%lu not matching %c%c packet seq=%d ts=%lu from source %u when searching for "
           "fragmentation unit %s.",
           VyrSvcLayerLetter(p), VyrSvcLevelLetter(p), p.rtpSeq, static_cast<unsigned long>(p.rtpTimestamp),
           VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), e.rtpSeq, static_cast<unsigned long>(e.rtpTimestamp),
           d->sourceId, "start");
    return false;
  }
  if (!p.payload) {
    VyrLog(kCat, VYR_LOG_DEBUG,
           "Found %c%c packet seq=%d ts=%lu from source %u with no cached data when searching for fragmentation unit "
           "%s for seq=%d.",
           VyrSvcLayerLetter(p), VyrSvcLevelLetter(p), p.rtpSeq, static_cast<unsigned long>(p.rtpTimestamp),
           d->sourceId, "start", e.rtpSeq);
    return false;
  }
  return true;
}

// A later fragment looks back for its unit's first one. A gap keeps it for
// the first to come; the walk decodes the unit from there.
void FindFirstFragment(VyrSvcDecoder* d, const VyrSvcCacheEntry& e) {
  // Looks back without changing the cache. It stops quietly at the start fragment or after a
  // logged mismatch, and the distance stays below the cache size so that the search does not come
  // round to the entry's own slot.
  for (uint32_t back = 1; back < VYR_SVC_DECODER_CACHE_SIZE; ++back) {
    const uint16_t seq = static_cast<uint16_t>(e.rtpSeq - back);
    const VyrSvcCacheEntry& p = d->cache[Slot(seq)];
    // A valid slot may still hold a packet from another cycle of the cache, so the number is
    // checked too.
    if (!p.isValid || p.rtpSeq != seq) {
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Did not find first fragment of %c%c slice ts=%lu from source %u before seq %d; preserving.",
             VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), static_cast<unsigned long>(e.rtpTimestamp), d->sourceId,
             e.rtpSeq);
      return;
    }
    if (!FragmentMatch(d, p, e)) return;
    if (p.fuStartBit) return;
  }
  // Reached only when every other slot held a matching fragment and none was a start: the unit is
  // longer than the cache can hold.
  VyrLog(kCat, VYR_LOG_WARNING,
         "Packet seq=%d from source %u is too old for receive cache (latest seq=%d, cache size=%lu) when searching for "
         "fragementation unit start before seq=%d.",
         static_cast<uint16_t>(e.rtpSeq - VYR_SVC_DECODER_CACHE_SIZE), d->sourceId, d->latestReceivedSeq,
         static_cast<unsigned long>(VYR_SVC_DECODER_CACHE_SIZE), e.rtpSeq);
  VyrLog(kCat, VYR_LOG_WARNING, "Error searching for first fragment of %c%c slice ts=%lu from source %u before seq %d; %s.",
         VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), static_cast<unsigned long>(e.rtpTimestamp), d->sourceId, e.rtpSeq,
         e.tLevel > 0 ? "ignoring" : "requesting Intra");
  // Later pictures build on temporal level 0, so a loss there needs an intra frame; a loss at a
  // higher level is left alone.
  if (e.tLevel == 0) VyrSvcDecoderRequestIntra(d);
}

}  // namespace

char VyrSvcLayerLetter(const VyrSvcCacheEntry& e) {
  // An asterisk marks a packet whose layer was not stated, as against one known to be in layer 0.
  if (!e.haveLevelInfo) return '*';
  static constexpr char kLetters[] = {'L', 'S', 'T'};
  return e.dLevel < 3 ? kLetters[e.dLevel] : 'R';
}

char VyrSvcLevelLetter(const VyrSvcCacheEntry& e) {
  // One character, which relies on Classify having capped the level at 7: level 3 gives '3'.
  return e.isIntra ? 'I' : static_cast<char>('0' + e.tLevel);
}

// Asks the sender but leaves tLayerNeeded as it is, so decoding may go on meanwhile. Use
// VyrSvcDecoderNeedIntra where the need must also be recorded.
void VyrSvcDecoderRequestIntra(VyrSvcDecoder* d) {
  d->intraAsked = true;
  d->hooks.sendFir(d);
}

void VyrSvcDecoderNeedIntra(VyrSvcDecoder* d) {
  d->tLayerNeeded = VYR_SVC_NEED_INTRA;
  VyrSvcDecoderRequestIntra(d);
}

// A need for an intra frame stays, since no temporal level repairs it.
void VyrSvcDecoderLowerNeed(VyrSvcDecoder* d, uint8_t need) {
  if (d->tLayerNeeded == VYR_SVC_NEED_INTRA) return;
  // Keeps the lowest level asked for: after 2, a need of 1 gives 1, and another of 2 leaves it at
  // 1. "Nothing" is tested apart, so its numeric value does not matter.
  if (d->tLayerNeeded == VYR_SVC_NEED_NOTHING || need < d->tLayerNeeded) d->tLayerNeeded = need;
}

// Does not touch the core, so callers reset that themselves. Stored numbers such as nextSeq and
// lastShownTimestamp keep old values and mean nothing until their flags, haveLatest and haveShown,
// are set again.
void VyrSvcDecoderResetState(VyrSvcDecoder* d) {
  for (auto& e : d->cache) Invalidate(&e);
  d->haveLatest = false;
  d->haveIntraStart = false;
  d->heldAboveBase = false;
  // Records the need without sending a request; a caller whose packet is not intra has to send
  // one.
  d->tLayerNeeded = VYR_SVC_NEED_INTRA;
  d->haveTl0 = false;
  d->lastDecodedEnded = true;
  d->lastDecodedMarker = true;
  d->somethingDecoded = false;
  d->haveFrame = false;
  d->frameFailed = false;
  d->frameNals = 0;
  d->frameLayers = 0;
  d->activeLayers = 0;
  d->targetLayers = 0;
  d->haveShown = false;
  VyrSvcDisplayClockReset(&d->displayClock, d->clockRate);
}

void VyrSvcDecoderValidateAndCache(VyrSvcDecoder* d, const VyrSvcDecoderTask& t) {
  VyrSvcCacheEntry e;
  const uint16_t seq = t.header.sequenceNumber;
  const uint32_t ts = t.header.timestamp;
  e.rtpSeq = seq;
  e.rtpTimestamp = ts;
  e.marker = t.header.marker;
  e.arrival = t.arrival;
  if (!Classify(d, t, &e)) {
    // Classify can fail with the entry partly filled. What it had read of the layer by then
    // decides whether the loss counts against the base layer.
    if (e.dLevel == 0) {
      VyrLog(kCat, VYR_LOG_WARNING, "Discarded %c0 packet %d from source %u due to validation failure: requesting Intra.",
             VyrSvcLayerLetter(e), seq, d->sourceId);
      VyrSvcDecoderRequestIntra(d);
    }
    return;
  }
  // A limit of 2 admits layers 0 and 1. Returning here leaves the stream's position alone, so the
  // number simply looks like a gap.
  if (e.dLevel >= d->maxSpatialLayers) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Not decoding %c%c packet seq %d ts %lu length %lu from source %u: S layer is %d when decoder configured to "
           "support only %u layers",
           VyrSvcLayerLetter(e), VyrSvcLevelLetter(e), seq, static_cast<unsigned long>(ts),
           static_cast<unsigned long>(t.payload->size()), d->sourceId, e.dLevel, d->maxSpatialLayers);
    return;
  }
  VyrSvcCacheEntry& slot = d->cache[Slot(seq)];
  // Tested before the jump and age checks, and before the slot is cleared below, so that a
  // repeated packet cannot disturb any state.
  if (slot.isValid && slot.rtpSeq == seq) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Received retransmission of RTP seq %d from source %u; ignoring.", seq, d->sourceId);
    return;
  }
  if (d->haveLatest) {
    // The 32-bit difference is taken as signed, so a wrap is no jump: 704 after 4294967000 is
    // +1000. Widening first lets llabs take the most negative value without overflow.
    const int64_t jump = static_cast<int64_t>(static_cast<int32_t>(ts - d->latestReceivedTimestamp));
    if (std::llabs(jump) > VYR_SVC_DECODER_TIMESTAMP_JUMP) {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Huge timestamp jump for source %u: RTP seq %d has timestamp %lu, latest received timestamp is %lu.  "
             "Resetting decoder%s.",
             d->sourceId, seq, static_cast<unsigned long>(ts), static_cast<unsigned long>(d->latestReceivedTimestamp),
             e.isIntra ? "" : " and requesting Intra");
      d->core.Reset();
      VyrSvcDecoderResetState(d);
      VyrLog(kCat, VYR_LOG_INFO, "Reset decoder for source %u.", d->sourceId);
      // After the reset haveLatest is false, so the packet skips the checks below and is cached as
      // the first of a new stream.
      if (!e.isIntra) VyrSvcDecoderRequestIntra(d);
    }
  }
  if (d->haveLatest && e.intraStart &&
      SeqDiff(seq, d->latestReceivedSeq) <= -static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE)) {
    // The stream's position came from one packet with a wild number, or
    // the sender started over: an intra picture starts the source again
    // rather than wait for the numbers to catch up.
    VyrLog(kCat, VYR_LOG_WARNING,
           "Intra RTP packet seq=%d ts=%lu from source %u is far behind the latest seq=%d: resynchronising on it.", seq,
           static_cast<unsigned long>(ts), d->sourceId, d->latestReceivedSeq);
    d->core.Reset();
    VyrSvcDecoderResetState(d);
  }
  if (d->haveLatest) {
    const int32_t ahead = SeqDiff(seq, d->latestReceivedSeq);
    // That far back, the slot belongs to a newer packet, which storing this one would overwrite.
    if (ahead <= -static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE)) {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Discarding RTP packet seq=%d ts=%lu from source %u: sequence number is too old for receive cache (latest "
             "seq=%d, cache size=%lu).",
             seq, static_cast<unsigned long>(ts), d->sourceId, d->latestReceivedSeq,
             static_cast<unsigned long>(VYR_SVC_DECODER_CACHE_SIZE));
      if (e.dLevel == 0) VyrSvcDecoderRequestIntra(d);
      return;
    }
    // A late intra start takes the walk back to it, unless a newer picture
    // has been shown since: decoding from it again would only disturb the
    // core's references for pictures it has moved past. The walk back also
    // needs the late packets after it, and the intra picture's own packets
    // that came before its start.
    const bool shownSince = d->haveShown && static_cast<int32_t>(ts - d->lastShownTimestamp) <= 0;
    const bool afterIntraStart = d->haveIntraStart && SeqDiff(seq, d->intraStartSeq) > 0;
    // With nextSeq 105 and an intra start at 100, a late 103 is kept so the walk can return for
    // it, while a late non-intra 98 is dropped. Either is dropped once a picture of its timestamp
    // or newer has been shown.
    if (SeqDiff(seq, d->nextSeq) < 0 && (!(e.isIntra || afterIntraStart) || shownSince)) {
      // The walk has already passed this place: too late to help.
      VyrLog(kCat, VYR_LOG_DEBUG, "Received late RTP packet seq=%d from source %u after the decoder moved on.", seq,
             d->sourceId);
      return;
    }
    if (ahead > 0) {
      // Going from 10 to 13 clears the slots of 11, 12 and 13, so that missing packets read as
      // empty and not as leftovers. Beyond one cache size every slot is already cleared, hence the
      // cap.
      const int32_t clear = ahead >= static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE)
                                ? static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE)
                                : ahead;
      for (int32_t i = 1; i <= clear; ++i) {
        VyrSvcCacheEntry& old = d->cache[Slot(static_cast<uint16_t>(d->latestReceivedSeq + i))];
        // These checks only log; the entry is cleared in any case.
        if (old.payload && !old.isValid) {
          VyrLog(kCat, VYR_LOG_ERROR, "Invalid cache entry has data!  (current RTP seq %d for source %u)", seq,
                 d->sourceId);
        } else if (old.payload && old.isValid && !old.done) {
          VyrLog(kCat, VYR_LOG_DEBUG,
                 "Cache entry has not been purged after cache cycled: source %u, old %c%c packet with RTP seq %d, "
                 "current RTP seq %d",
                 d->sourceId, VyrSvcLayerLetter(old), VyrSvcLevelLetter(old), old.rtpSeq, seq);
        }
        Invalidate(&old);
      }
      if (SeqDiff(seq, d->nextSeq) >= static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE)) {
        VyrLog(kCat, VYR_LOG_WARNING,
               "StartSeq - MaxSeq range is greater than cache size (start=%d, max=%d, size=%lu) for source %u.  "
               "Requesting Intra and marking decoder as needing an I.",
               d->nextSeq, seq, static_cast<unsigned long>(VYR_SVC_DECODER_CACHE_SIZE), d->sourceId);
        // The oldest number that still has a slot. Were the size 512, seq 1000 would give 489, and
        // 489 to 1000 is exactly 512 numbers.
        d->nextSeq = static_cast<uint16_t>(seq - VYR_SVC_DECODER_CACHE_SIZE + 1);
        d->tLayerNeeded = VYR_SVC_NEED_INTRA;
        VyrSvcDecoderRequestIntra(d);
      }
      // The slot of the intra start has been reused by now, so the walk can no longer go back to
      // it.
      if (d->haveIntraStart && SeqDiff(seq, d->intraStartSeq) >= static_cast<int32_t>(VYR_SVC_DECODER_CACHE_SIZE))
        d->haveIntraStart = false;
      // Only a packet ahead of the rest moves these two. The timestamp is also what
      // TooLateToDisplay measures a picture against.
      d->latestReceivedSeq = seq;
      d->latestReceivedTimestamp = ts;
    }
  } else {
    d->haveLatest = true;
    d->latestReceivedSeq = seq;
    d->latestReceivedTimestamp = ts;
    // The walk begins at the first packet received, whatever its number.
    d->nextSeq = seq;
  }
  // Set only once every check has passed, so an early return leaves nothing half stored.
  e.isValid = true;
  e.payload = t.payload;
  // The entry is moved from here on; the code below must read the slot instead.
  slot = std::move(e);
  // The mark only moves forward, so an older start that arrives late does not replace a newer one.
  if (slot.intraStart && (!d->haveIntraStart || SeqDiff(seq, d->intraStartSeq) > 0)) {
    d->haveIntraStart = true;
    d->intraStartSeq = seq;
  }
  if (slot.intraStart) d->intraStartArrival = t.arrival;
  char ids[32] = "";
  // Two ten-digit numbers with their labels take 31 bytes with the terminator, so the text fits.
  if (slot.haveIdrIdAndTl0PicIdx) std::snprintf(ids, sizeof ids, "idr=%u tl0=%u ", slot.idrPicId, slot.tl0PicIdx);
  VyrLog(kCat, VYR_LOG_DEBUG, "Received %c%c RTP packet seq=%d %s%sts=%lu length=%lu from source %u: %s%s.",
         VyrSvcLayerLetter(slot), VyrSvcLevelLetter(slot), seq, ids,
         slot.startBit && slot.endBit ? "(S, E) " : slot.startBit ? "(S) " : slot.endBit ? "(E) " : "",
         static_cast<unsigned long>(ts), static_cast<unsigned long>(slot.payload->size()), d->sourceId,
         slot.kind == VYR_SVC_ENTRY_FU_A ? "FU-A" : slot.kind == VYR_SVC_ENTRY_STAP_A ? "STAP-A" : "single",
         slot.fuStartBit ? " (start)" : slot.fuEndBit ? " (end)" : "");
  if (slot.kind == VYR_SVC_ENTRY_FU_A && !slot.fuStartBit) FindFirstFragment(d, slot);
  VyrSvcDecoderProcessCachedPackets(d, false);
}
