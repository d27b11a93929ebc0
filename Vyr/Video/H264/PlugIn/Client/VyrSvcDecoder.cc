/*
 * Takes packets from the receiver's thread and runs them one at a time, in arrival order, on a
 * dispatcher thread that the first task starts. Each task is either a packet to validate and cache
 * or a wake-up that walks the cache. queueLock guards the queue and its counters, while the
 * decoding state is under the recursive lock; the dispatcher lets go of the first before taking
 * the second, so queueing need not wait for decoding.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"

#include <pthread.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"

namespace {

constexpr const char* kCat = kVyrH264SvcDecoderPlugIn;
// Thread names are cut to 15 characters by the system.
constexpr size_t kThreadNameSize = 16;

bool PayloadHasIntra(const std::vector<uint8_t>& p) {
  if (p.empty()) return false;
  const uint8_t type = VyrH264NalType(p[0]);
  if (type == VYR_H264_NAL_STAP_A) {
    std::vector<VyrH264NalSpan> spans;
    if (!VyrH264StapAParse(p.data(), p.size(), &spans)) return false;
    for (const auto& s : spans) {
      if (VyrH264NalIsIntra(p.data() + s.offset, s.length)) return true;
    }
    return false;
  }
  if (type == VYR_H264_NAL_FU_A) {
    VyrH264FuA fu;
    if (!VyrH264FuAParse(p.data(), p.size(), &fu)) return false;
    if (VyrH264NalType(fu.nalHeader) == VYR_H264_NAL_IDR) return true;
    // Only the first fragment of such a slice has the three extension bytes, right after the two
    // FU-A bytes. They are joined to the rebuilt NAL header for the check; later fragments count
    // as not intra.
    if (VyrH264NalType(fu.nalHeader) == VYR_H264_NAL_SLICE_EXT && fu.start && p.size() >= 5) {
      const uint8_t header[4] = {fu.nalHeader, p[2], p[3], p[4]};
      return VyrH264NalIsIntra(header, sizeof header);
    }
    return false;
  }
  return VyrH264NalIsIntra(p.data(), p.size());
}

void RunDispatcher(VyrSvcDecoder* d) {
  char full[64];
  std::snprintf(full, sizeof full, "H264 Decoder (source %u)", d->sourceId);
  char name[kThreadNameSize] = {};
  // The last byte stays zero and ends the string. The name comes out as "H264 Decoder (s", without
  // the source number.
  std::memcpy(name, full, kThreadNameSize - 1);
  pthread_setname_np(pthread_self(), name);
  for (;;) {
    VyrSvcDecoderTask task;
    {
      std::unique_lock<std::mutex> g(d->queueLock);
      d->queueChanged.wait(g, [d] { return d->destroying || !d->tasks.empty(); });
      // The wait ends with an empty queue only when destroying is set, so tasks still queued are
      // run before the thread leaves.
      if (d->tasks.empty()) return;
      task = std::move(d->tasks.front());
      d->tasks.pop_front();
      d->queueChanged.notify_all();
    }
    bool overflowed = false;
    {
      std::lock_guard<std::mutex> g(d->queueLock);
      overflowed = d->queueOverflowed;
      d->queueOverflowed = false;
    }
    {
      std::lock_guard<std::recursive_mutex> g(d->lock);
      // What was dropped leaves gaps nobody will fill (the tracker saw
      // those packets): only an intra picture repairs them.
      if (overflowed) d->tLayerNeeded = VYR_SVC_NEED_INTRA;
      if (task.wakeup) {
        VyrSvcDecoderProcessCachedPackets(d, true);
      } else {
        VyrSvcDecoderValidateAndCache(d, task);
      }
    }
    std::lock_guard<std::mutex> g(d->queueLock);
    // Counted down only after the work, so VyrSvcDecoderDrain and the destructor also wait for the
    // running task.
    --d->packetsDispatched;
    if (!task.wakeup && task.payload && PayloadHasIntra(*task.payload) && d->intraPacketsPending > 0)
      --d->intraPacketsPending;
    d->queueChanged.notify_all();
  }
}

enum QueueResult { kQueued, kQueueFull, kQueueStopped };

// Never waits: the receiver's thread is every source's, and a wake-up comes
// from the dispatcher itself.
QueueResult Queue(VyrSvcDecoder* d, VyrSvcDecoderTask task, bool intra) {
  std::unique_lock<std::mutex> g(d->queueLock);
  if (d->destroying) return kQueueStopped;
  // Started under queueLock, so two callers cannot both start it; the new thread blocks on that
  // lock until the task is in.
  if (!d->dispatcher.joinable()) d->dispatcher = std::thread(RunDispatcher, d);
  if (d->tasks.size() >= VYR_SVC_DECODER_QUEUE) {
    // A refused wake-up loses no packet, so it neither counts as a drop nor forces an intra
    // picture.
    if (!task.wakeup) {
      d->queueOverflowed = true;
      ++d->packetsDropped;
    }
    return kQueueFull;
  }
  ++d->packetsDispatched;
  if (intra) ++d->intraPacketsPending;
  d->tasks.push_back(std::move(task));
  d->queueChanged.notify_all();
  return kQueued;
}

}  // namespace

bool VyrSvcDecoderConstruct(VyrSvcDecoder* d, const VyrClientSourceDescription& source, const VyrClientFormat& media,
                            VyrClientReceiver* receiver, const VyrDecoderPlugIn* table) {
  VyrDecoderConstruct(d, table, media, receiver);
  d->sourceType = source.sourceType;
  d->sourceId = source.ssrc;
  d->isAvc = strcasecmp(media.name.c_str(), "H264") == 0;
  d->maxSpatialLayers = d->isAvc ? 1 : VYR_SVC_DECODER_SVC_LAYERS;
  d->clockRate = static_cast<uint32_t>(media.clockRate);
  if (d->clockRate != VYR_SVC_DECODER_CLOCK_RATE) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unsupported clock rate %u for H.264 decoder, should be 90000", d->clockRate);
    return false;
  }
  if (!d->core.Open()) return false;
  d->reassembly.reserve(VYR_SVC_DECODER_REASSEMBLY);
  VyrSvcDecoderResetState(d);
  return true;
}

void VyrSvcDecoderDestruct(VyrSvcDecoder* d) {
  {
    std::unique_lock<std::mutex> g(d->queueLock);
    // Queued packets are still handled: the receiver may have counted on them.
    d->queueChanged.wait(g, [d] { return d->packetsDispatched == 0; });
    d->destroying = true;
    d->queueChanged.notify_all();
  }
  if (d->dispatcher.joinable()) d->dispatcher.join();
  std::lock_guard<std::recursive_mutex> g(d->lock);
  // Gives up the cache's shares in the packet payloads.
  for (auto& e : d->cache) e = VyrSvcCacheEntry{};
}

bool VyrSvcDecoderProcessPacket(VyrSvcDecoder* d, const VyrRtpHeader& header, const std::vector<uint8_t>& payload) {
  if (payload.empty()) {
    VyrLog(kCat, VYR_LOG_ERROR, "Media payload missing packet payload");
    return false;
  }
  VyrSvcDecoderTask task;
  task.header = header;
  task.payload = std::make_shared<const std::vector<uint8_t>>(payload);
  task.arrival = VyrTimeGetCurrentTime();
  const bool intra = PayloadHasIntra(payload);
  // Comes before queueing, since afterwards the dispatcher may already be at work and a late clear
  // could wipe out a newer request. If the queue then turns out full, the cleared flag lets the
  // intra frame be asked for again.
  if (intra) {
    d->intraAsked = false;
    d->hooks.clearFir(d);
  }
  const uint16_t seq = header.sequenceNumber;
  const QueueResult queued = Queue(d, std::move(task), intra);
  if (queued == kQueueFull) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Decoder queue of source %u is full: dropping RTP packet seq=%d and going on from the next intra frame.",
           d->sourceId, seq);
    if (!d->intraAsked) VyrSvcDecoderRequestIntra(d);
    return false;
  }
  if (queued != kQueued) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error dispatching recieved packet info to thread pool");
    return false;
  }
  return true;
}

bool VyrSvcDecoderWakeupDispatcher(VyrSvcDecoder* d) {
  VyrSvcDecoderTask task;
  task.wakeup = true;
  // The wake-up queues behind the packets already waiting, so its walk comes after they have been
  // handled.
  if (Queue(d, std::move(task), false) != kQueued) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error executing wakeup action in thread pool: queue full?");
    return false;
  }
  return true;
}

void VyrSvcDecoderDrain(VyrSvcDecoder* d) {
  std::unique_lock<std::mutex> g(d->queueLock);
  // Packets that arrive during the wait prolong it. On the dispatcher thread this would never
  // return, as the running task is counted.
  d->queueChanged.wait(g, [d] { return d->packetsDispatched == 0; });
}
