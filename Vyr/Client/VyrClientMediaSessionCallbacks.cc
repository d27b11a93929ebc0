// The session's calls out to the glue: the callbacks it was given, each
// doing nothing while unset, and the FIR hook in the link's place.
#include "Vyr/Client/VyrClientMediaSession.h"

// Passes session events out through the callbacks stored in the session, naming a stream by its
// source's SSRC, or by its index when it is destroyed. A null session or an unset callback turns a
// notification into a no-op, while the sender or receiver passed in must be valid whenever its
// callback is set. No lock is taken here, so a callback runs under whatever locks its caller
// holds. Sending a FIR is the exception in having a result and a second route, the link of the
// source type.
void VyrClientMediaSessionEncoderCreated(VyrClientMediaSession* m, VyrClientSender* s, VyrEncoder* e) {
  if (!m) return;
  if (m->callbacks.encoderCreated) m->callbacks.encoderCreated(s->source.ssrc, e);
}
void VyrClientMediaSessionEncoderReleased(VyrClientMediaSession* m, VyrClientSender* s, VyrEncoder* e) {
  if (!m) return;
  if (m->callbacks.encoderReleased) m->callbacks.encoderReleased(s->source.ssrc, e);
}
void VyrClientMediaSessionDecoderCreated(VyrClientMediaSession* m, VyrClientReceiver* r, VyrDecoder* d) {
  if (!m) return;
  if (m->callbacks.decoderCreated) m->callbacks.decoderCreated(r->source.ssrc, d);
}
void VyrClientMediaSessionDecoderReleased(VyrClientMediaSession* m, VyrClientReceiver* r, VyrDecoder* d) {
  if (!m) return;
  if (m->callbacks.decoderReleased) m->callbacks.decoderReleased(r->source.ssrc, d);
}
void VyrClientMediaSessionDeliverFrame(VyrClientMediaSession* m, VyrClientReceiver* r, int32_t payloadType,
                                       const VyrVideoFrame& frame) {
  if (!m) return;
  if (m->callbacks.frameDelivered) m->callbacks.frameDelivered(r->source.ssrc, r->index, payloadType, frame);
}

bool VyrClientMediaSessionSendFir(VyrClientMediaSession* m, uint32_t sourceType, uint32_t ssrc) {
  // Tested ahead of the override as well, so neither route sends once destruction has begun.
  if (!m || m->destroying) return false;
  // The override's answer is final: a false from it does not fall back to the link.
  if (m->callbacks.firSendOverride) return m->callbacks.firSendOverride(ssrc);
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, sourceType);
  return link && link->SendFir(ssrc);
}
void VyrClientMediaSessionSenderDestroyed(VyrClientMediaSession* m, uint32_t index) {
  if (m && m->callbacks.senderDestroyed) m->callbacks.senderDestroyed(index);
}
void VyrClientMediaSessionReceiverDestroyed(VyrClientMediaSession* m, uint32_t index) {
  if (m && m->callbacks.receiverDestroyed) m->callbacks.receiverDestroyed(index);
}
void VyrClientMediaSessionTransportError(VyrClientMediaSession* m, const std::string& error, int32_t value1,
                                        int32_t value2) {
  if (m && m->callbacks.transportError) m->callbacks.transportError(error, value1, value2);
}
