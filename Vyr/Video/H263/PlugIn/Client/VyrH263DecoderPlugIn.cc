/*
 * Turns the RTP packets of one source into decoded frames with two threads. The receiver's thread
 * parses a packet, counts it if it is intra and queues it; the decoder thread pops it and feeds
 * the reassembler, whose hooks lead back here to decode a picture, ask for an intra frame or reset
 * the core. The two threads share the queue and a few atomics, so no lock is taken here.
 * Construction starts the thread last, and deletion stops the queue and joins the thread before
 * freeing what it uses.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263DecoderPlugIn.h"

#include <string>
#include <utility>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientReceiver.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"

namespace {

constexpr const char* kCat = "VyrH263DecoderPlugIn";
constexpr uint32_t kLayerZeroBytes = 0;


VyrH263DecoderPlugIn* Self(VyrDecoder* d) { return static_cast<VyrH263DecoderPlugIn*>(d); }

// Reached through the reassembler's decode hook. On success the core hands over a new image, which
// has to be destructed on both ways out; the frame is destructed here too, once it has been
// delivered.
bool Decode(VyrH263DecoderPlugIn* d, const std::vector<uint8_t>& picture, uint32_t timestamp) {
  VyrH263DecodedPicture decoded;
  const VyrH263CoreResult result = d->core.Decode(picture, &decoded);
  if (result != VYR_H263_CORE_OK) {
    VyrLog(kCat, VYR_LOG_WARNING, "Unable to get the decoded YUV Image from the decoder: %s",
           VyrH263CoreResultName(result));
    return false;
  }
  // The aspect is not an error when missing: the 1x1 defaults of VyrH263DecodedPicture go into the
  // frame.
  if (!decoded.aspectKnown) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Unable to find pixel aspect ratio in Vui, setting to 1x1");
  }
  VyrVideoFrame frame;
  const VyrTime elapsed = VyrDecoderGetElapsedTime(d, timestamp);
  const VyrTime presentation = VyrClientReceiverGetWallTime(d->owner, timestamp);
  if (!VyrVideoFrameConstruct(&frame, decoded.image, decoded.aspectNumerator, decoded.aspectDenominator, elapsed,
                              presentation)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to construct YUV Image object");
    VyrYuvImageDestruct(&decoded.image);
    return false;
  }
  VyrYuvImageDestruct(&decoded.image);
  VyrDecoderDeliverFrame(d, frame);
  VyrVideoFrameDestruct(&frame);
  return true;
}

void RunDecoder(void* argument) {
  auto* d = static_cast<VyrH263DecoderPlugIn*>(argument);
  while (auto element = d->queue.Pop()) {
    // Counted down before the packet is processed: it no longer waits in the queue, so it must not
    // hold back a request for an intra frame made while it is handled.
    if (element->isIntra) d->intraPacketsQueued--;
    // What was dropped leaves gaps nobody fills: only an intra picture
    // repairs them.
    if (d->queueOverflowed.exchange(false)) d->reassembler->NeedIntra();
    d->reassembler->Process(std::move(element->packet));
  }
}

}  // namespace

VyrDecoder* VyrH263DecoderPlugInNew(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                                    VyrClientReceiver* receiver, void* userData) {
  auto* d = new VyrH263DecoderPlugIn;
  VyrDecoderConstruct(d, VyrH263DecoderPlugInGetTable(), media, receiver);
  d->source = source;
  d->userData = userData;
  const VyrH263CoreResult opened = d->core.Open();
  if (opened != VYR_H263_CORE_OK) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error opening H.263 decoder: %s (Err #%d)", VyrH263CoreResultName(opened),
           static_cast<int>(opened));
    delete d;
    return nullptr;
  }
  VyrH263ReassemblerHooks hooks;
  hooks.decode = [d](const std::vector<uint8_t>& picture, uint32_t timestamp, bool) {
    return Decode(d, picture, timestamp);
  };
  hooks.requestIntra = [d] { VyrH263DecoderPlugInRequestIntra(d); };
  hooks.resetDecoder = [d] { d->core.Reset(); };
  // The reassembler must exist before the thread starts, because RunDecoder dereferences the
  // optional without checking it.
  d->reassembler.emplace(source.ssrc, std::move(hooks));
  const std::string name = "H263 Decoder (source " + std::to_string(source.ssrc) + ")";
  d->thread = std::make_unique<VyrThread>(name.c_str(), VYR_THREAD_PRIORITY_NORMAL, RunDecoder, d);
  if (!d->thread->Start()) {
    delete d;
    return nullptr;
  }
  return d;
}

void VyrH263DecoderPlugInDelete(VyrDecoder* decoder) {
  auto* d = Self(decoder);
  // Stopping the queue comes first: the thread's loop ends only when Pop gives nothing, and Join
  // waits for that.
  d->queue.Stop();
  if (d->thread) d->thread->Join();
  delete d;
}

void VyrH263DecoderPlugInProcessPacket(VyrDecoder* decoder, const VyrRtpHeader& header,
                                       const std::vector<uint8_t>& payload) {
  auto* d = Self(decoder);
  // Counted before parsing, so packets that turn out invalid or are dropped at a full queue are in
  // the statistic too.
  VyrClientReceiverAddStatistic(d->owner, kLayerZeroBytes, static_cast<uint32_t>(payload.size()));
  VyrH263QueuedPacket element;
  element.header = header;
  if (!VyrH263Rfc4629Parse(payload.data(), payload.size(), &element.packet.payload)) {
    VyrLog(kCat, VYR_LOG_WARNING, "RTP packet seq=%d ts=%lu from source %u is not a valid %s packet",
           header.sequenceNumber, static_cast<unsigned long>(header.timestamp), d->source.ssrc, "H.263+");
    return;
  }
  element.packet.sequence = header.sequenceNumber;
  element.packet.timestamp = header.timestamp;
  element.packet.marker = header.marker;
  element.packet.arrival = plat::Clock::monotonicNanos();
  element.isIntra = element.packet.isIntra();
  if (element.isIntra) {
    VyrDecoderClearFir(d);
    // Counted before the push, since the decoder thread may pop the packet at once. Counting
    // afterwards could take the unsigned count from 0 to 4294967295 for a moment, and
    // VyrH263DecoderPlugInRequestIntra would then refuse to ask.
    d->intraPacketsQueued++;
  }
  // Kept aside because the element is moved into the queue call below.
  const bool intra = element.isIntra;
  const uint16_t seq = header.sequenceNumber;
  if (!d->queue.TryPush(std::move(element))) {
    // The packet never got into the queue, so its count is taken back; otherwise it would block
    // later requests for good.
    if (intra) d->intraPacketsQueued--;
    d->queueOverflowed = true;
    d->packetsDropped++;
    VyrLog(kCat, VYR_LOG_WARNING,
           "Decoder queue of source %u is full: dropping RTP packet seq=%d and going on from the next intra frame.",
           d->source.ssrc, seq);
    VyrH263DecoderPlugInRequestIntra(d);
  }
}

int32_t VyrH263DecoderPlugInQueryCore(VyrDecoder*) { return VYR_H263_CORE_ID; }

bool VyrH263DecoderPlugInRequestIntra(VyrH263DecoderPlugIn* d) {
  if (d->intraPacketsQueued > 0) return false;
  VyrDecoderSendFir(d);
  return true;
}
