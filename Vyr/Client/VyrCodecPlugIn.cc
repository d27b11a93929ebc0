/*
 * Keeps the reference counts of encoder and decoder objects and forwards their calls to the owning
 * sender or receiver. The last release hands the object to its plug-in's `destroy`, so `ops` must
 * be set by then. An encoder may divert its packets and its send rate through overrides; a
 * decoder's calls go straight to its receiver.
 */
#include "Vyr/Client/VyrCodecPlugIn.h"

#include "Vyr/Client/VyrClientReceiver.h"
#include "Vyr/Client/VyrClientSender.h"

void VyrEncoderConstruct(VyrEncoder* e, const VyrEncoderPlugIn* ops, const VyrClientFormat& media,
                         VyrClientSender* owner) {
  e->media = media;
  // This first reference belongs to the creator, whose release balances it without an AddRef.
  e->refs = 1;
  e->ops = ops;
  e->owner = owner;
}

void VyrEncoderAddRef(VyrEncoder* e) {
  std::lock_guard<std::recursive_mutex> g(e->lock);
  e->refs++;
}

void VyrEncoderRelease(VyrEncoder* e) {
  if (!e) return;
  bool last = false;
  {
    // The guard ends with this block, before `destroy` runs: the mutex is part of the object, and
    // unlocking it after the object is freed would touch dead memory.
    std::lock_guard<std::recursive_mutex> g(e->lock);
    last = --e->refs == 0;
  }
  if (last) e->ops->destroy(e);
}

void VyrDecoderConstruct(VyrDecoder* d, const VyrDecoderPlugIn* ops, const VyrClientFormat& media,
                         VyrClientReceiver* owner) {
  d->media = media;
  d->refs = 1;
  d->ops = ops;
  d->owner = owner;
}

// Relaxed is enough here, because the caller already holds a reference that keeps the count above
// zero.
void VyrDecoderAddRef(VyrDecoder* d) { d->refs.fetch_add(1, std::memory_order_relaxed); }

void VyrDecoderRelease(VyrDecoder* d) {
  if (!d) return;
  // The last release sees every write made under the other references.
  if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) d->ops->destroy(d);
}

uint32_t VyrEncoderSendPacket(VyrEncoder* e, const std::vector<uint8_t>& payload, const VyrEncoderPacketInfo& info,
                              bool newFrame) {
  // The override replaces the sender's path entirely and is not told `newFrame`.
  if (e->sendOverride) return e->sendOverride(e, payload, info);
  return VyrClientSenderSendEncodedFrame(e->owner, payload, info, newFrame);
}

uint32_t VyrEncoderGetSendBitRate(VyrEncoder* e) {
  if (e->bitRateOverride) return e->bitRateOverride(e);
  return VyrClientSenderGetSendBitRate(e->owner);
}

void VyrDecoderDeliverFrame(VyrDecoder* d, const VyrVideoFrame& frame) { VyrClientReceiverProcessMedia(d->owner, frame); }
bool VyrDecoderSendFir(VyrDecoder* d) { return VyrClientReceiverSendFir(d->owner); }
bool VyrDecoderClearFir(VyrDecoder* d) { return VyrClientReceiverClearFir(d->owner); }
bool VyrDecoderPacketNeeded(VyrDecoder* d, uint16_t s) { return VyrClientReceiverSendNack(d->owner, s); }
bool VyrDecoderPacketNotNeeded(VyrDecoder* d, uint16_t s) { return VyrClientReceiverClearNack(d->owner, s); }
bool VyrDecoderIsPacketRequested(VyrDecoder* d, uint16_t s) { return VyrClientReceiverIsNacking(d->owner, s); }
VyrTime VyrDecoderGetElapsedTime(VyrDecoder* d, uint32_t ts) {
  // The receiver gets the format's clock rate along with the timestamp, which counts in ticks of
  // that clock.
  return VyrClientReceiverGetElapsedTime(d->owner, ts, static_cast<uint32_t>(d->media.clockRate));
}
