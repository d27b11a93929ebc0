/*
 * Puts received packets back in order and hands whole pictures to the decode hook. A packet is
 * first checked and cached by sequence number; then a walk starts after the last appended packet,
 * or at a newer intra start, and appends what follows without a hole. The marker bit ends a
 * picture and triggers the decode. Loss, a stream jump, an oversized picture or a failed decode
 * leads to an intra request, and while `intraNeeded_` is set only an intra picture may begin the
 * buffer.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Reassembler.h"

#include <utility>

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrH263DecoderPlugIn";

// Sequence numbers counted modulo 65536: how far `later` is past `earlier`.
uint16_t Distance(uint16_t earlier, uint16_t later) { return static_cast<uint16_t>(later - earlier); }
// The signed difference handles the wrap: 2 is after 65535, since 2 - 65535 is 3 in 16 bits.
bool IsAfter(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) > 0; }

const char* KindOf(const VyrH263ReceivedPacket& p) { return p.isIntra() ? "Intra" : "P"; }
const char* TrueFalse(bool b) { return b ? "T" : "F"; }

}  // namespace

VyrH263Reassembler::VyrH263Reassembler(uint32_t sourceId, VyrH263ReassemblerHooks hooks)
    : sourceId_(sourceId), hooks_(std::move(hooks)) {}

void VyrH263Reassembler::RequestIntra() {
  if (hooks_.requestIntra) hooks_.requestIntra();
}

VyrH263PacketOutcome VyrH263Reassembler::Process(VyrH263ReceivedPacket packet) {
  // Copied first, because the packet is moved into the cache before the walk needs its number.
  const uint16_t sequence = packet.sequence;
  const VyrH263PacketOutcome outcome = ValidateAndCache(std::move(packet));
  if (outcome == VYR_H263_PACKET_CACHED) ProcessReceivedPacket(sequence);
  return outcome;
}

// The cache and the last appended number stay, so the rest of the abandoned picture is passed over
// as not being a picture start.
void VyrH263Reassembler::NeedIntra() {
  intraNeeded_ = true;
  buffer_.clear();
}

// Clearing `haveLatest_` lets the next cached packet set the stream's position, whatever its
// number. Asking for an intra picture and resetting the decoder are left to the caller.
void VyrH263Reassembler::ResetStream() {
  for (auto& entry : cache_) entry = Entry{};
  haveLatest_ = false;
  haveIntraStart_ = false;
  haveLastAppended_ = false;
  intraNeeded_ = true;
  buffer_.clear();
}

VyrH263PacketOutcome VyrH263Reassembler::ValidateAndCache(VyrH263ReceivedPacket&& packet) {
  const uint16_t seq = packet.sequence;
  Entry& slot = SlotOf(seq);
  // An entry stays valid after its bytes are used, so a repeat of a packet already appended is
  // still recognised here.
  if (slot.isValid && slot.packet.sequence == seq) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Received retransmission of RTP seq %d from source %u; ignoring.", seq, sourceId_);
    return VYR_H263_PACKET_RETRANSMISSION;
  }
  if (haveLatest_) {
    // Taken in 64 bits so the difference keeps its sign. From 4294967000 to 200 the step is
    // 4294966800, and the other way round 496, which is no jump.
    const int64_t jump = static_cast<int64_t>(packet.timestamp) - latestReceivedTimestamp_;
    const uint32_t step = static_cast<uint32_t>(jump < 0 ? -jump : jump);
    // A step across the 32-bit wrap is short the other way round.
    const uint32_t distance = std::min<uint32_t>(step, static_cast<uint32_t>(0u - step));
    if (distance > VYR_H263_MAX_TIMESTAMP_JUMP) {
      const bool intra = packet.isIntra();
      VyrLog(kCat, VYR_LOG_WARNING,
             "Huge timestamp jump for source %u: RTP seq %d has timestamp %lu, latest received timestamp is %lu.  "
             "Resetting cache%s.",
             sourceId_, seq, static_cast<unsigned long>(packet.timestamp),
             static_cast<unsigned long>(latestReceivedTimestamp_), intra ? "" : " and requesting Intra");
      // `slot` still refers to the same array element afterwards, now empty, and the age checks
      // below are skipped because there is no latest packet.
      ResetStream();
      if (hooks_.resetDecoder) hooks_.resetDecoder();
      VyrLog(kCat, VYR_LOG_INFO, "Reset decoder for source %u.", sourceId_);
      if (!intra) RequestIntra();
    }
  }
  // With 1000 as the latest, 937 is 63 behind and still fits, while 936 is 64 behind and shares
  // the latest packet's slot. `IsAfter` is needed because a newer number also gives a large
  // distance.
  if (haveLatest_ && packet.isIntra() && Distance(seq, latestReceivedSeq_) >= VYR_H263_RECEIVE_CACHE_SIZE &&
      !IsAfter(seq, latestReceivedSeq_)) {
    // The stream's position came from one packet with a wild number, or
    // the sender started over: an intra picture starts the stream again
    // rather than wait for the numbers to catch up.
    VyrLog(kCat, VYR_LOG_WARNING,
           "Intra RTP packet seq=%d ts=%lu from source %u is far behind the latest seq=%d: resynchronising on it.", seq,
           static_cast<unsigned long>(packet.timestamp), sourceId_, latestReceivedSeq_);
    ResetStream();
    if (hooks_.resetDecoder) hooks_.resetDecoder();
  }
  if (haveLatest_ && Distance(seq, latestReceivedSeq_) >= VYR_H263_RECEIVE_CACHE_SIZE &&
      !IsAfter(seq, latestReceivedSeq_)) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Discarding RTP packet seq=%d ts=%lu from source %u: sequence number is too old for receive cache "
           "(latest seq=%d, cache size=%lu).",
           seq, static_cast<unsigned long>(packet.timestamp), sourceId_, latestReceivedSeq_,
           static_cast<unsigned long>(VYR_H263_RECEIVE_CACHE_SIZE));
    VyrLog(kCat, VYR_LOG_WARNING, "Discarded packet %d from source %u due to validation failure: requesting Intra.",
           seq, sourceId_);
    RequestIntra();
    return VYR_H263_PACKET_TOO_OLD;
  }
  if (slot.isValid) {
    VyrLog(kCat, VYR_LOG_DEBUG,
           "Cache entry has not been purged after cache cycled: source %u, old packet with RTP seq %d, current RTP "
           "seq %d",
           sourceId_, slot.packet.sequence, seq);
    slot = Entry{};
  }
  if (!haveLatest_) {
    haveLatest_ = true;
    latestReceivedSeq_ = seq;
    latestReceivedTimestamp_ = packet.timestamp;
  } else if (IsAfter(seq, latestReceivedSeq_)) {
    // The slots passed over belong to packets that never came.
    const uint16_t gap = Distance(latestReceivedSeq_, seq);
    const uint16_t clear = gap > VYR_H263_RECEIVE_CACHE_SIZE ? VYR_H263_RECEIVE_CACHE_SIZE : gap;
    // Without this, entries from 64 numbers ago would linger in the slots. Going from 10 to 13
    // clears the slots of 12 and 11; a gap above 64 clears all slots but the packet's own.
    for (uint16_t i = 1; i < clear; ++i) SlotOf(static_cast<uint16_t>(seq - i)) = Entry{};
    latestReceivedSeq_ = seq;
    latestReceivedTimestamp_ = packet.timestamp;
  }
  // Read before the move below empties the payload.
  const bool intra = packet.isIntra();
  slot.isValid = true;
  slot.hasPacket = true;
  slot.packet = std::move(packet);
  if (intra) {
    haveIntraStart_ = true;
    intraStartSeq_ = seq;
  }
  return VYR_H263_PACKET_CACHED;
}

// Nothing appended yet means the walk begins at the packet just cached. Passed-over packets do not
// advance `lastAppendedSeq_`, so later walks visit them again.
void VyrH263Reassembler::ProcessReceivedPacket(uint16_t sequence) {
  uint16_t start = haveLastAppended_ ? static_cast<uint16_t>(lastAppendedSeq_ + 1) : sequence;
  // An intra picture needs nothing before it, so a hole in front of it is given up: with 20
  // appended, 21 lost and an intra start at 25, the walk moves from 21 to 25 and the partial
  // picture is dropped.
  if (haveIntraStart_ && IsAfter(intraStartSeq_, start)) {
    VyrLog(kCat, VYR_LOG_INFO,
           "Processing packets from intra start at %d rather than earliest undecoded %d (and resetting reassembly "
           "buffer) for source %u.",
           intraStartSeq_, start, sourceId_);
    start = intraStartSeq_;
    buffer_.clear();
  }
  // Nothing new to append, as when a late packet lies behind what was already appended.
  if (IsAfter(start, latestReceivedSeq_)) return;
  // The start's slot has been taken over by now: 11 and 75 share one. Until a newer intra start
  // moves the start forward, further packets end here too.
  if (Distance(start, latestReceivedSeq_) >= VYR_H263_RECEIVE_CACHE_SIZE) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "StartSeq - MaxSeq range is greater than cache size (start=%d, max=%d, size=%lu) for source %u.  Sending "
           "FIR and marking decoder as needing an Intra.",
           start, latestReceivedSeq_, static_cast<unsigned long>(VYR_H263_RECEIVE_CACHE_SIZE), sourceId_);
    intraNeeded_ = true;
    RequestIntra();
    return;
  }
  VyrLog(kCat, VYR_LOG_DEBUG, "Received RTP packet seq %d from source %u; processing packets from %d to %d.",
         sequence, sourceId_, start, latestReceivedSeq_);
  uint16_t seq = start;
  for (;;) {
    Entry& entry = SlotOf(seq);
    // The number must match as well, since a slot may hold a packet from another turn of the
    // cache.
    if (!entry.isValid || entry.packet.sequence != seq) break;
    if (entry.hasPacket) ProcessCachedPacket(entry);
    if (seq == latestReceivedSeq_) return;
    ++seq;
  }
  // Leaves room for reordering: with 21 missing, a latest of 25 is still waited for, and 26 asks
  // for an intra picture.
  if (Distance(seq, latestReceivedSeq_) > VYR_H263_MAX_MISSING_SPAN) {
    VyrLog(kCat, VYR_LOG_WARNING, "Seq %d failed/missing, more than %d from latest seq %d for source %u.  Sending FIR.",
           seq, VYR_H263_MAX_MISSING_SPAN, latestReceivedSeq_, sourceId_);
    RequestIntra();
  }
}

void VyrH263Reassembler::ProcessCachedPacket(Entry& entry) {
  VyrH263ReceivedPacket& p = entry.packet;
  if (!buffer_.empty()) {
    if (p.timestamp != frameTimestamp_) {
      VyrLog(kCat, VYR_LOG_INFO, "%s RTP packet seq=%d ts=%lu from source %u (%s, marker=%s) has timestamp != frame "
             "timestamp %lu", KindOf(p), p.sequence, static_cast<unsigned long>(p.timestamp), sourceId_,
             p.payload.pictureStart ? "start=T" : "start=F", TrueFalse(p.marker),
             static_cast<unsigned long>(frameTimestamp_));
    }
  } else {
    // Without a picture start the bytes belong to a picture whose beginning is gone. The packet
    // keeps `hasPacket`, as it does when an intra picture is needed below.
    if (!p.payload.pictureStart) {
      VyrLog(kCat, VYR_LOG_DEBUG, "%s RTP packet seq=%d ts=%lu from source %u (%s, marker=%s) is not picture start "
             "when reassembly buffer is empty", KindOf(p), p.sequence, static_cast<unsigned long>(p.timestamp),
             sourceId_, "start=F", TrueFalse(p.marker));
      return;
    }
    if (intraNeeded_ && !p.isIntra()) {
      VyrLog(kCat, VYR_LOG_DEBUG, "%s RTP packet seq=%d ts=%lu from source %u (%s, marker=%s) is not intra when "
             "intra is needed", KindOf(p), p.sequence, static_cast<unsigned long>(p.timestamp), sourceId_,
             "start=T", TrueFalse(p.marker));
      return;
    }
    frameTimestamp_ = p.timestamp;
    frameIntra_ = p.isIntra();
    if (frameIntra_) {
      // Nothing before an intra picture is needed any more.
      const uint16_t from = static_cast<uint16_t>(latestReceivedSeq_ - VYR_H263_RECEIVE_CACHE_SIZE);
      VyrLog(kCat, VYR_LOG_DEBUG, "source %u: purging cache entries in range [%d, %d).", sourceId_, from,
             p.sequence);
      for (uint16_t s = from; s != p.sequence; ++s) {
        Entry& old = SlotOf(s);
        // The number check protects newer packets: with 100 as the latest the range begins at 36,
        // which shares its slot. Entries stay valid so that repeats are still recognised.
        if (old.isValid && old.packet.sequence == s) {
          old.hasPacket = false;
          old.packet.payload.data.clear();
        }
      }
    }
  }
  const size_t size = p.payload.data.size();
  // Recorded before the size check, so a packet refused there is not walked again.
  haveLastAppended_ = true;
  lastAppendedSeq_ = p.sequence;
  entry.hasPacket = false;
  if (buffer_.size() + size > VYR_H263_MAX_PICTURE_BYTES) {
    // No picture of ours is this big: its packets (without a marker, or a
    // flood of them) would only hold memory. The rest of it is passed over
    // until an intra picture starts.
    VyrLog(kCat, VYR_LOG_WARNING,
           "Unable to add %s RTP packet seq=%d ts=%lu from source %u (%s, marker=%s) to reassembly buffer.", KindOf(p),
           p.sequence, static_cast<unsigned long>(p.timestamp), sourceId_,
           p.payload.pictureStart ? "start=T" : "start=F", TrueFalse(p.marker));
    buffer_.clear();
    buffer_.shrink_to_fit();
    p.payload.data.clear();
    intraNeeded_ = true;
    RequestIntra();
    return;
  }
  buffer_.insert(buffer_.end(), p.payload.data.begin(), p.payload.data.end());
  VyrLog(kCat, VYR_LOG_DEBUG, "Appended %lu bytes of data from %s RTP packet seq=%d ts=%lu from source %u (%s, "
         "marker=%s) to reassembly buffer.", static_cast<unsigned long>(size), KindOf(p), p.sequence,
         static_cast<unsigned long>(p.timestamp), sourceId_, p.payload.pictureStart ? "start=T" : "start=F",
         TrueFalse(p.marker));
  const bool marker = p.marker;
  p.payload.data.clear();
  if (marker) DecodeFrame();
}

// A missing decode hook counts as a failed decode. The buffer is emptied either way, so the next
// picture must begin with a picture start.
void VyrH263Reassembler::DecodeFrame() {
  const char* kind = frameIntra_ ? "Intra" : "P";
  const unsigned long size = static_cast<unsigned long>(buffer_.size());
  VyrLog(kCat, VYR_LOG_DEBUG, "Decoding %lu byte %s frame from source %u ts=%lu", size, kind, sourceId_,
         static_cast<unsigned long>(frameTimestamp_));
  const bool decoded = hooks_.decode && hooks_.decode(buffer_, frameTimestamp_, frameIntra_);
  if (decoded) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Decoded %lu byte %s frame from source %u ts=%lu", size, kind, sourceId_,
           static_cast<unsigned long>(frameTimestamp_));
    intraNeeded_ = false;
  } else {
    VyrLog(kCat, VYR_LOG_WARNING, "Decode of %lu byte %s frame from source %u ts=%lu failed: %s", size, kind,
           sourceId_, static_cast<unsigned long>(frameTimestamp_), "decoder refused the picture");
    intraNeeded_ = true;
    RequestIntra();
  }
  buffer_.clear();
}
