/*
 * Moves pictures from the sender's thread to an encoder thread and turns them into RTP payloads.
 * SendFrame queues an image, RunEncoder takes it out, and EncodeSample adapts the core to its
 * size, encodes it and runs the packetizer. Requests from outside mostly leave a mark under
 * `lock`, such as requestedFrameType or a zeroed lastFrameRateUpdate, which EncodeSample acts on
 * at its next frame. Size and layer changes go through ApplySettings, which leaves the matching
 * packet format for the encoder thread. coreLock and queueLock are not recursive, so helpers that
 * take them must be called with them free.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderPlugIn.h"

#include <pthread.h>
#include <strings.h>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderRates.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
constexpr const char* kCat = kVyrH264SvcEncoderPlugIn;
constexpr uint32_t kDefaultClockRate = 90000;
// Because the window is one second, the number of times left in a trimmed deque is directly a rate
// per second. Another length would need a division wherever a deque's size is used as a rate.
constexpr VyrTime kWindow = VYR_TIME_NANOS_PER_SECOND;
constexpr uint32_t kDefaultFrameRate = 30;
// A counted rate above this is discarded in EncodeSample and the previous rate stays in force.
constexpr uint32_t kMaxFrameRate = 122;
constexpr uint32_t kMaxSliceThreads = 32;
// Room in a payload for the PACSI, the STAP-A headers and a prefix NAL unit.
constexpr size_t kSliceRoom = 32;
// Floor for the base layer's slice target, however much the parameter sets and the SEI take.
constexpr size_t kMinSliceSize = 256;
constexpr uint32_t kInitialSide = 32;
constexpr uint32_t kInitialSvcLayers = 2;

// An unchecked downcast: `e` must have been made by New. VyrH264SvcEncoderPlugInIsOwn is the test
// for an encoder of unknown origin.
VyrH264SvcEncoderPlugIn* Self(VyrEncoder* e) { return static_cast<VyrH264SvcEncoderPlugIn*>(e); }

// Times must be in ascending order, since trimming stops at the first one young enough. An age of
// exactly one second is already out: with times 0.0 s and 0.4 s and now at 1.0 s, only 0.4 s
// stays.
void Trim(std::deque<VyrTime>* times, VyrTime now) {
  while (!times->empty() && now - times->front() >= kWindow) times->pop_front();
}

bool IsAvcName(const std::string& name) { return strcasecmp(name.c_str(), "H264") == 0; }

// Call under coreLock. It starts from the core's current settings so that fields not set here keep
// their values through a reconfiguration. Plain H.264 gets one spatial layer whatever `layers`
// says.
VyrH264EncoderSettings SettingsFor(VyrH264SvcEncoderPlugIn* p, uint32_t width, uint32_t height, uint32_t layers) {
  VyrH264EncoderSettings s = p->core.settings();
  s.svc = p->codecMode != VYR_H264_CODEC_MODE_AVC;
  s.width = width;
  s.height = height;
  s.spatialLayers = s.svc ? layers : 1;
  // With the 1200-byte payload set in New this gives 1168 bytes, leaving 32 for the packetizer's
  // additions.
  s.sliceSize = static_cast<uint32_t>(p->packetizer.maxPacketPayload - kSliceRoom);
  return s;
}

// Under coreLock. The base layer's slices are kept short by exactly what
// the parameter sets and the scalability SEI add in front of the first one
// of an intra frame, so that they share its payload; the core takes one
// size per layer, so every base-layer slice gets the same target.
int ApplySettings(VyrH264SvcEncoderPlugIn* p, VyrH264EncoderSettings s) {
  // The core is configured twice because the parameter sets and the SEI can only be measured once
  // it knows the new settings. This first pass therefore carries no base-layer target.
  s.baseLayerSliceSize = 0;
  int rc = p->core.Configure(s);
  if (rc != 0) return rc;
  // Recorded only after the core accepted the settings, so a refusal at the first pass leaves the
  // previous packet format in place.
  p->configuredSvc = s.svc;
  p->configuredSei = s.svc ? p->core.ScalabilitySei() : VyrH264Nal{};
  // The measurement runs on a copy; the encoder thread's own packetizer takes over the new format
  // in EncodeSample, before its next frame.
  VyrH264SvcPacketizer probe = p->packetizer;
  probe.svc = p->configuredSvc;
  probe.scalabilitySei = p->configuredSei;
  VyrH264SvcCodedFrame sets;
  sets.parameterSets = p->core.ParameterSets();
  const size_t overhead = VyrH264SvcPacketizerIntraOverhead(probe, sets);
  if (overhead == 0) return 0;
  // With a slice size of 1168, an overhead of 100 gives a target of 1068 and 911 gives 257. From
  // 912 on the target is 256, and the test also keeps the unsigned subtraction from wrapping.
  s.baseLayerSliceSize = overhead + kMinSliceSize < s.sliceSize ? static_cast<uint32_t>(s.sliceSize - overhead)
                                                                : static_cast<uint32_t>(kMinSliceSize);
  rc = p->core.Configure(s);
  return rc;
}

// `user` must have been registered as a VyrEncoder pointer, as New and SetParams do, because a
// void pointer has to be cast back to the type it came from.
void OnDegradation(void* user, const VyrH264DegradationEvent& event) {
  VyrPaceSetGdParams(static_cast<VyrEncoder*>(user), event);
}

// Takes queueLock itself. A frame the encoder thread has already taken is no longer in the queue
// and is not touched. The wake-up lets a SendFrame waiting for room, or a waiting drain, check its
// condition again.
void DiscardQueued(VyrH264SvcEncoderPlugIn* p) {
  std::lock_guard<std::mutex> g(p->queueLock);
  for (auto& q : p->queue) VyrYuvImageDestruct(&q.image);
  p->queue.clear();
  p->queueChanged.notify_all();
}

// Runs on the encoder thread before each encode and makes the core follow the frame's own size.
// False means the core refused, and the caller then drops the frame.
bool SetFrameDimensions(VyrH264SvcEncoderPlugIn* p, const VyrH264QueuedImage& q) {
  const uint32_t w = static_cast<uint32_t>(q.image.width), h = static_cast<uint32_t>(q.image.height);
  uint32_t oldW = 0, oldH = 0, oldAspectN = 1, oldAspectD = 1;
  bool sizeChanged = false, aspectChanged = false;
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    oldW = p->core.settings().width;
    oldH = p->core.settings().height;
    oldAspectN = p->aspectNumerator;
    oldAspectD = p->aspectDenominator;
    // An unconfigured core counts as a size change even when the numbers agree, so that it is
    // configured before it encodes.
    sizeChanged = oldW != w || oldH != h || !p->core.configured();
    aspectChanged = p->aspectNumerator != q.aspectNumerator || p->aspectDenominator != q.aspectDenominator;
    if (!sizeChanged && !aspectChanged) return true;
    const int rc = ApplySettings(p, SettingsFor(p, w, h, p->core.settings().spatialLayers));
    if (rc != 0) {
      VyrLog(kCat, VYR_LOG_ERROR, "Error setting encoder resolution: %s (Err #%d)", "encoder refused the size", rc);
      if (sizeChanged) VyrLog(kCat, VYR_LOG_ERROR, "Failed to automagically change resolution to %u x %u", w, h);
      if (aspectChanged)
        VyrLog(kCat, VYR_LOG_ERROR, "Failed to automagically change pixel aspect ratio to %u:%u", q.aspectNumerator,
               q.aspectDenominator);
      return false;
    }
    // Stored only on success, so after a refusal the next frame with this ratio is again seen as a
    // change.
    p->aspectNumerator = q.aspectNumerator;
    p->aspectDenominator = q.aspectDenominator;
  }
  // Frames still waiting behind this one are dropped. The frame in hand is already out of the
  // queue and becomes the first one encoded with the new settings.
  DiscardQueued(p);
  Guard g(p->lock);
  if (sizeChanged) {
    p->resolutionChanged = true;
    // The frame count starts afresh: the reported rate is 0 until another full second has passed,
    // and the zeroed update time makes EncodeSample give the current rate to the reconfigured
    // core.
    p->framesIn.clear();
    p->framesInSince = 0;
    p->lastFrameRateUpdate = 0;
    VyrLog(kCat, VYR_LOG_INFO, "Automagically changed resolution from %u x %u to %u x %u", oldW, oldH, w, h);
  }
  if (aspectChanged)
    VyrLog(kCat, VYR_LOG_INFO, "Automagically changed pixel aspect ratio from %u:%u to %u:%u", oldAspectN, oldAspectD,
           q.aspectNumerator, q.aspectDenominator);
  return true;
}

// Handles one frame from size check to packets. Each lock is held just for its own step and none
// during packetizing. The caller keeps ownership of the image, so the early returns need no
// cleanup.
void EncodeSample(VyrH264SvcEncoderPlugIn* p, const VyrH264QueuedImage& q) {
  if (!SetFrameDimensions(p, q)) return;
  p->captureTime = q.wallTime;
  uint32_t increment = 1;
  // The first frame has no predecessor and advances the timestamp by one tick. A sample time that
  // stands still or runs backwards also counts as one tick, so the timestamp still moves forward.
  if (p->previousSampleTime != VYR_TIME_INFINITE) {
    if (q.elapsedTime > p->previousSampleTime) {
      const int64_t delta = q.elapsedTime - p->previousSampleTime;
      // Rounds to the nearest tick: at 90000 Hz a gap of 33,333,333 ns gives 3000. Frames dropped
      // for age never update previousSampleTime, so the next gap covers them too.
      const int64_t ticks = (int64_t{p->clockRate} * delta + VYR_TIME_NANOS_PER_SECOND / 2) / VYR_TIME_NANOS_PER_SECOND;
      increment = ticks < 1 ? 1 : static_cast<uint32_t>(ticks);
    } else {
      VyrLog(kCat, VYR_LOG_WARNING,
             "Current sample time %lld.%09ld sec relative <= previous sample time %lld.%09ld sec relative",
             static_cast<long long>(q.elapsedTime / VYR_TIME_NANOS_PER_SECOND),
             static_cast<long>(q.elapsedTime % VYR_TIME_NANOS_PER_SECOND),
             static_cast<long long>(p->previousSampleTime / VYR_TIME_NANOS_PER_SECOND),
             static_cast<long>(p->previousSampleTime % VYR_TIME_NANOS_PER_SECOND));
    }
  }
  // Added up rather than assigned, because a frame that sends nothing must still advance the
  // stream's time. If one frame of 3000 ticks is skipped, the next one goes out with 6000.
  p->timestampIncrement += increment;
  p->previousSampleTime = q.elapsedTime;

  const VyrTime now = VyrTimeGetCurrentTime();
  bool forceIntra = false;
  uint32_t newRate = 0;
  {
    Guard g(p->lock);
    p->framesIn.push_back(now);
    if (p->framesInSince == 0) p->framesInSince = now;
    Trim(&p->framesIn, now);
    // A zero update time asks for the known rate to be given to the core again. Otherwise the rate
    // is recounted at most once a second, and newRate staying 0 means the core keeps what it has.
    if (p->lastFrameRateUpdate == 0) {
      newRate = p->currentFrameRate;
      VyrPaceResetHysteresis(&p->pace);
    } else if (now - p->lastFrameRateUpdate >= kWindow) {
      newRate = static_cast<uint32_t>(p->framesIn.size());
    }
    // A rejected count does not move lastFrameRateUpdate either, so the next frame counts again
    // instead of waiting another second.
    if (newRate > kMaxFrameRate) newRate = 0;
    if (newRate != 0) {
      p->currentFrameRate = newRate;
      p->lastFrameRateUpdate = now;
      VyrLog(kCat, VYR_LOG_DEBUG, "Frame rate: %u fps", newRate);
    }
    // The request is taken and cleared before the encode, in one hold of the lock. A FIR that
    // arrives while the frame is being encoded therefore stays pending for the next frame.
    forceIntra = p->requestedFrameType == VYR_H264_FRAME_INTRA;
    p->requestedFrameType = VYR_H264_FRAME_ANY;
  }
  VyrH264SvcCodedFrame frame;
  VyrH264EncodeResult result;
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    // Copied under the same hold of coreLock as the encode, so a configuration change from another
    // thread cannot come between the packet format and the frame it describes.
    p->packetizer.svc = p->configuredSvc;
    p->packetizer.scalabilitySei = p->configuredSei;
    if (VyrH264SvcPacketizerMode(p->packetizer) == VYR_H264_PACKETIZATION_SINGLE_NAL && p->packetizer.svc) {
      VyrLog(kCat, VYR_LOG_ERROR, "Packetization mode 0 not supported for non-AVC streams");
      return;
    }
    if (newRate != 0) p->core.SetFrameRate(static_cast<float>(newRate));
    result = p->core.Encode(q.image, forceIntra, q.elapsedTime / VYR_TIME_NANOS_PER_MILLI, &frame);
  }
  if (result == VYR_H264_ENCODE_ERROR) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error encoding: %s (Err #%d)", "encoder failed", static_cast<int>(result));
    Guard g(p->lock);
    // After a failure the next frame is intra even if this one was not meant to be.
    p->requestedFrameType = VYR_H264_FRAME_INTRA;
    return;
  }
  if (result == VYR_H264_ENCODE_SKIPPED) {
    VyrLog(kVyrH264SvcEncoderPlugInFrameDrop, VYR_LOG_INFO,
           "source %u. frame dropped in the encoder due to GD (Graceful Degradation)", p->sourceType);
    // A skipped frame uses up no request: the intra frame that was asked for is put back for the
    // next frame. Without such a request nothing changes.
    if (forceIntra) {
      Guard g(p->lock);
      p->requestedFrameType = VYR_H264_FRAME_INTRA;
    }
    return;
  }
  {
    Guard g(p->lock);
    if (frame.intra) {
      p->intraFrames.push_back(now);
      ++p->intraFramesEncoded;
    }
    p->encodedFrames.push_back(now);
    Trim(&p->encodedFrames, now);
  }
  bool resolutionChanged = false;
  {
    Guard g(p->lock);
    resolutionChanged = p->resolutionChanged;
    p->resolutionChanged = false;
  }
  (void)resolutionChanged;  // the base part's sender takes no such flag
  // sentBytes is a running total, so the difference from here gives this frame's bytes. Being
  // unsigned, it stays right when the total wraps.
  const uint32_t before = p->packetizer.sentBytes;
  const VyrH264PacketizeResult r = VyrH264SvcPacketizeFrame(
      &p->packetizer, frame, p->timestampIncrement, p->captureTime,
      [p](const std::vector<uint8_t>& payload, const VyrEncoderPacketInfo& info, bool newFrame) {
        return VyrEncoderSendPacket(p, payload, info, newFrame);
      });
  // The collected ticks are spent as soon as bytes went out, even if the frame was not sent whole.
  // If nothing went out they carry over to the next frame.
  if (p->packetizer.sentBytes != before || r == VYR_H264_PACKETIZE_SENT) p->timestampIncrement = 0;
  {
    Guard g(p->lock);
    p->sentBitsCount += 8 * (p->packetizer.sentBytes - before);
    // The next frame is made intra at once, without waiting for a receiver's FIR.
    if (r == VYR_H264_PACKETIZE_TL0_BROKEN) p->requestedFrameType = VYR_H264_FRAME_INTRA;
  }
}

// The encoder thread's loop. Each image taken from the queue is destroyed here exactly once,
// whether it was encoded or dropped for age.
void RunEncoder(VyrH264SvcEncoderPlugIn* p) {
  pthread_setname_np(pthread_self(), "H264 Encoder");
  for (;;) {
    VyrH264QueuedImage q;
    {
      std::unique_lock<std::mutex> g(p->queueLock);
      p->queueChanged.wait(g, [p] { return p->queueStopped || !p->queue.empty(); });
      // The wait ends with an empty queue only after a stop, so frames still queued at that moment
      // are processed before the thread leaves.
      if (p->queue.empty()) break;
      q = p->queue.front();
      p->queue.pop_front();
      // Set in the same hold of the lock as the pop. Otherwise a drain could see an empty queue
      // and an idle thread while a frame is in hand.
      p->encoding = true;
      p->queueChanged.notify_all();
    }
    const VyrTime now = VyrTimeGetCurrentTime();
    const int64_t ageMs = (now - q.pushTime) / VYR_TIME_NANOS_PER_MILLI;
    // A running average in whole milliseconds with one tenth weight for the new frame, so a single
    // late frame does not cause a drop. Starting from 0, frames aged 100 ms give 10, 19, 27, 34,
    // 40 and 46, and the sixth is the first above the limit of 40. Dropped frames are averaged
    // too, which lets the value fall again once the queue moves faster.
    p->averageFrameAge = (ageMs + 9 * p->averageFrameAge) / 10;
    VyrLog(kCat, VYR_LOG_DEBUG, "Aged Based Encoding: curTime: %lldns; pushTime: %lldns; frameAge: %lldns.",
           static_cast<long long>(now), static_cast<long long>(q.pushTime),
           static_cast<long long>(now - q.pushTime));
    if (p->averageFrameAge > VYR_H264_MAX_FRAME_AGE_MS) {
      VyrLog(kVyrH264SvcEncoderPlugInFrameDrop, VYR_LOG_INFO, "source %u. Sample not encoded due to Age-based Encoding.",
             p->sourceType);
      VyrLog(kCat, VYR_LOG_INFO, "source %u. Sample not encoded due to Age-based Encoding.", p->sourceType);
    } else {
      EncodeSample(p, q);
      VyrLog(kCat, VYR_LOG_DEBUG, "Encoded in %lld",
             static_cast<long long>((VyrTimeGetCurrentTime() - now) / VYR_TIME_NANOS_PER_MICRO));
    }
    VyrYuvImageDestruct(&q.image);
    std::lock_guard<std::mutex> g(p->queueLock);
    p->encoding = false;
    p->queueChanged.notify_all();
  }
}

void StopThread(VyrH264SvcEncoderPlugIn* p) {
  {
    std::lock_guard<std::mutex> g(p->queueLock);
    p->queueStopped = true;
    p->queueChanged.notify_all();
  }
  // A stop coming from the encoder thread itself, such as from within a sender callback, must not
  // join, as a thread cannot wait for its own end. The loop then ends after the current frame,
  // because the queue is emptied below. Repeated stops find nothing left to join.
  if (p->thread.joinable() && p->thread.get_id() != std::this_thread::get_id()) p->thread.join();
  DiscardQueued(p);
}

VyrEncoder* New(const VyrClientSourceDescription& source, const VyrClientFormat& media, VyrClientSender* sender,
                void* userData) {
  auto* p = new VyrH264SvcEncoderPlugIn;
  VyrEncoderConstruct(p, VyrH264SvcEncoderPlugInGetTable(), media, sender);
  p->sender = sender;
  p->userData = userData;
  p->sourceType = source.sourceType;
  // The comparison ignores case, and a name other than H264 selects SVC.
  p->codecMode = IsAvcName(media.name) ? VYR_H264_CODEC_MODE_AVC : VYR_H264_CODEC_MODE_SVC;
  p->clockRate = media.clockRate > 0 ? static_cast<uint32_t>(media.clockRate) : kDefaultClockRate;
  p->packetizer.maxPacketPayload = VYR_H264_MAX_PACKET_PAYLOAD;
  p->packetizer.sourceType = p->sourceType;
  p->captureTime = VyrTimeGetCurrentWallTime();
  VyrPaceConstruct(&p->pace);
  const bool svc = p->codecMode != VYR_H264_CODEC_MODE_AVC;
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    // The real picture size is not known yet. The first frame of another size reconfigures the
    // core through SetFrameDimensions, which keeps the layer count chosen here.
    if (ApplySettings(p, SettingsFor(p, kInitialSide, kInitialSide, svc ? kInitialSvcLayers : 1)) != 0) {
      delete p;
      return nullptr;
    }
    p->core.SetDegradationHandler(OnDegradation, static_cast<VyrEncoder*>(p));
  }
  // Started last, because the thread uses the core, the packetizer and the clock rate without
  // further checks.
  p->thread = std::thread(RunEncoder, p);
  return p;
}

void Delete(VyrEncoder* e) {
  auto* p = Self(e);
  // The thread works on this object and a std::thread must not be destroyed while joinable, so the
  // join comes before the delete.
  StopThread(p);
  delete p;
}

bool SendFrame(VyrEncoder* e, const VyrVideoFrame& frame) {
  auto* p = Self(e);
  bool paused = false;
  {
    Guard g(p->lock);
    paused = p->paused;
  }
  if (p->sourceType == VYR_CLIENT_SOURCE_DATA && paused) {
    DiscardQueued(p);
    return true;
  }
  VyrH264QueuedImage q;
  // From here on the image belongs to this function until it is queued, so the way out after a
  // stop has to destroy it.
  if (!VyrVideoFrameTakeImage(frame, &q.image)) return false;
  q.aspectNumerator = frame.pixelAspectNumerator;
  q.aspectDenominator = frame.pixelAspectDenominator;
  q.elapsedTime = frame.elapsedTime;
  q.wallTime = VyrTimeGetCurrentWallTime();
  // Taken before the wait for room, so time spent blocked on a full queue counts towards the
  // frame's age.
  q.pushTime = VyrTimeGetCurrentTime();
  std::unique_lock<std::mutex> g(p->queueLock);
  // Blocks the sender's thread while two frames are waiting. A frame taken by the encoder, a
  // discard or a stop wakes it.
  p->queueChanged.wait(g, [p] { return p->queueStopped || p->queue.size() < VYR_H264_INPUT_QUEUE; });
  if (p->queueStopped) {
    VyrYuvImageDestruct(&q.image);
    return false;
  }
  p->queue.push_back(q);
  p->queueChanged.notify_all();
  return true;
}

void SetBitRate(VyrEncoder* e, uint32_t bps) {
  auto* p = Self(e);
  // Rounds down to whole kilobits: 1,234,567 becomes 1,234,000. Anything below 1000 is ignored and
  // the old rate stays, so the core is never given a rate of zero here.
  const uint32_t kbps = bps / 1000;
  if (kbps == 0) return;
  std::lock_guard<std::mutex> g(p->coreLock);
  p->core.SetBitRate(kbps * 1000);
}

// Computes the rate from the size and layers in force and the current frame rate. The two locks
// are taken one after the other, never nested.
uint32_t Figure(VyrEncoder* e, VyrH264BitRateCurve curve) {
  auto* p = Self(e);
  VyrH264EncoderSettings s;
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    s = p->core.settings();
  }
  uint32_t rate = kDefaultFrameRate;
  {
    Guard g(p->lock);
    rate = p->currentFrameRate;
  }
  return VyrH264SvcEncoderBitRate(curve, s.width, s.height, rate, s.spatialLayers);
}

void ProcessFir(VyrEncoder* e) {
  auto* p = Self(e);
  Guard g(p->lock);
  Trim(&p->intraFrames, VyrTimeGetCurrentTime());
  const bool answersTheStart = p->intraFramesEncoded == 1;
  if (p->requestedFrameType != VYR_H264_FRAME_INTRA && p->intraFrames.size() >= VYR_H264_MAX_INTRA_PER_SECOND &&
      !answersTheStart) {
    VyrLog(kCat, VYR_LOG_INFO, "Ignoring FIR: current I frame rate %lu is >= max rate %d",
           static_cast<unsigned long>(p->intraFrames.size()), static_cast<int>(VYR_H264_MAX_INTRA_PER_SECOND));
    return;
  }
  p->requestedFrameType = VYR_H264_FRAME_INTRA;
}

void Start(VyrEncoder* e) {
  auto* p = Self(e);
  Guard g(p->lock);
  p->requestedFrameType = VYR_H264_FRAME_INTRA;
  p->paused = false;
  p->lastFrameRateUpdate = 0;
}

// Serves both pause and resume. After a ten-second gap the window would hold just the newest frame
// and the core would be told 1 fps. The zero makes EncodeSample repeat the last known rate and
// recount a second later.
void ResetFrameRateUpdate(VyrEncoder* e) {
  auto* p = Self(e);
  Guard g(p->lock);
  p->lastFrameRateUpdate = 0;
}

}  // namespace

// Builds the table once and returns the same address at each call, which the ownership test relies
// on.
const VyrEncoderPlugIn* VyrH264SvcEncoderPlugInGetTable() {
  static const VyrEncoderPlugIn table = [] {
    VyrEncoderPlugIn t;
    t.construct = New;
    t.destroy = Delete;
    t.encode = SendFrame;
    // Size and frame rate set from outside have no effect: the size is read from each frame and
    // the rate is counted from the frames that arrive.
    t.setSize = [](VyrEncoder*, uint32_t, uint32_t) {};
    t.setFrameRate = [](VyrEncoder*, uint32_t) {};
    t.setTargetBitRate = SetBitRate;
    t.nominalBitRate = [](VyrEncoder* e) { return Figure(e, VYR_H264_BIT_RATE_NOMINAL); };
    t.maxBitRate = [](VyrEncoder* e) { return Figure(e, VYR_H264_BIT_RATE_MAX); };
    t.bitRateRange = [](VyrEncoder*, uint32_t* lo, uint32_t* hi) {
      *lo = VYR_H264_MIN_BIT_RATE;
      *hi = VYR_H264_MAX_BIT_RATE;
    };
    t.packetCacheSize = [](VyrEncoder* e) {
      return Self(e)->codecMode == VYR_H264_CODEC_MODE_AVC ? 0u : VYR_H264_SVC_PACKET_CACHE;
    };
    t.nackNeeded = [](VyrEncoder* e, uint16_t) {
      Guard g(e->lock);
      // While an intra frame is pending, resending old packets is not worth it, since that frame
      // starts the picture anew.
      return Self(e)->requestedFrameType != VYR_H264_FRAME_INTRA;
    };
    t.requestIntra = ProcessFir;
    t.enableChanged = Start;
    t.stop = [](VyrEncoder* e) { StopThread(Self(e)); };
    t.pause = ResetFrameRateUpdate;
    t.resume = ResetFrameRateUpdate;
    t.wantsRtx = [](const VyrClientFormat& media) { return media.name != "H264"; };
    t.qualityLevel = [](VyrEncoder* e) {
      auto* p = Self(e);
      std::lock_guard<std::mutex> g(p->coreLock);
      return VyrH264QualityLevel(p->core.baseLayerQp());
    };
    t.frameRate = [](VyrEncoder* e) {
      auto* p = Self(e);
      Guard g(p->lock);
      // Until a whole window of frames was seen the rate given to the core
      // is only its starting guess.
      const bool fullWindow = p->framesInSince != 0 && VyrTimeGetCurrentTime() - p->framesInSince >= kWindow;
      return fullWindow ? p->currentFrameRate : 0u;
    };
    t.queryCore = [](VyrEncoder*) { return VYR_H264_ENCODER_CORE; };
    t.setCodecOption = [](VyrEncoder* e, int32_t option) {
      auto* p = Self(e);
      std::lock_guard<std::mutex> g(p->coreLock);
      p->core.SetOption(option);
    };
    return t;
  }();
  return &table;
}

bool VyrH264SvcEncoderPlugInIsOwn(const VyrEncoder* e) { return e != nullptr && e->ops == VyrH264SvcEncoderPlugInGetTable(); }

void VyrH264SvcEncoderPlugInGetParams(VyrEncoder* e, VyrH264EncoderConfig* config,
                                      std::vector<VyrH264LayerConfig>* layers) {
  auto* p = Self(e);
  std::lock_guard<std::mutex> g(p->coreLock);
  const VyrH264EncoderSettings& s = p->core.settings();
  config->width = s.width;
  config->height = s.height;
  // Only the number of entries carries information here; mode and level are the defaults.
  layers->assign(s.spatialLayers, VyrH264LayerConfig{});
}

// Applies size and layer count, then the per-layer overheads, and finally asks for an intra frame.
// Only the count of `layers` is used: an empty list means one layer and a longer one is cut to the
// maximum.
bool VyrH264SvcEncoderPlugInSetParams(VyrEncoder* e, const VyrH264EncoderConfig& config,
                                      const std::vector<VyrH264LayerConfig>& layers) {
  auto* p = Self(e);
  const uint32_t count = layers.empty() ? 1u : static_cast<uint32_t>(std::min<size_t>(layers.size(), VYR_H264_MAX_SPATIAL_LAYERS));
  int rc = 0;
  bool changed = false;
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    // A copy, because ApplySettings replaces the core's settings and the comparison needs the old
    // ones.
    const VyrH264EncoderSettings before = p->core.settings();
    const VyrH264EncoderSettings after = SettingsFor(p, config.width, config.height, count);
    changed = !p->core.configured() || before.width != after.width || before.height != after.height ||
              before.spatialLayers != after.spatialLayers || before.svc != after.svc;
    rc = ApplySettings(p, after);
  }
  if (rc != 0) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error setting encoder configuration: %s (Err #%d)", "encoder refused it", rc);
    return false;
  }
  // This takes coreLock itself, so the block above must have ended. It also has to come after the
  // new settings, since it goes by their layer count.
  if (!VyrH264SvcEncoderPlugInUpdatePacketOverhead(e)) return false;
  {
    std::lock_guard<std::mutex> cg(p->coreLock);
    p->core.SetDegradationHandler(OnDegradation, e);
  }
  Guard g(p->lock);
  p->requestedFrameType = VYR_H264_FRAME_INTRA;
  VyrPaceSetEncoderParams(&p->pace, config.width, config.height, p->currentFrameRate, count, changed);
  return true;
}

bool VyrH264SvcEncoderPlugInSetNumThreads(VyrEncoder* e, uint32_t count) {
  auto* p = Self(e);
  // Slices are walked after each encode, in picture order, so the core runs
  // one slice thread whatever the count; the count is kept for its readers.
  if (count >= 1 && count <= kMaxSliceThreads) p->numThreads = count;
  // Also true for a count outside 1 to 32, in which case the earlier count is kept.
  return true;
}

bool VyrH264SvcEncoderPlugInSetCodecMode(VyrEncoder* e, uint32_t mode) {
  if (mode == VYR_H264_CODEC_MODE_KEEP) return true;
  auto* p = Self(e);
  {
    std::lock_guard<std::mutex> g(p->coreLock);
    // Values below VYR_H264_CODEC_MODE_KEEP are passed on as they are and values above it become
    // 1, so 2 stays 2 and 7 turns into 1.
    p->core.SetCodecMode(mode > VYR_H264_CODEC_MODE_KEEP ? 1 : mode);
  }
  return VyrH264SvcEncoderPlugInUpdatePacketOverhead(e);
}

bool VyrH264SvcEncoderPlugInUpdatePacketOverhead(VyrEncoder* e) {
  auto* p = Self(e);
  std::lock_guard<std::mutex> g(p->coreLock);
  const uint32_t layers = p->core.settings().spatialLayers;
  for (uint32_t s = 0; s < layers; ++s) {
    for (uint32_t t = 0; t < VYR_H264_SVC_TEMPORAL_LAYERS; ++t) {
      // With two SVC spatial layers, layer 0 gets 520 bits and layer 1 gets 472 in each temporal
      // layer; plain H.264 gets 384.
      const uint32_t bits = !p->configuredSvc ? VYR_H264_AVC_PACKET_OVERHEAD
                            : s == 0          ? VYR_H264_SVC_BASE_PACKET_OVERHEAD
                                              : VYR_H264_SVC_PACKET_OVERHEAD;
      if (!p->core.SetNominalPacketOverhead(s, t, bits)) {
        VyrLog(kCat, VYR_LOG_ERROR, "Error setting nominal packet overhead for sqlyr %u, tlyr %u to %u: %s (Err #%d)", s,
               t, bits, "layer out of range", -1);
        return false;
      }
    }
  }
  return true;
}

void VyrPaceSetGdParams(VyrEncoder* e, const VyrH264DegradationEvent& event) {
  auto* p = Self(e);
  VyrH264DegradationCallback callback = nullptr;
  void* user = nullptr;
  {
    Guard g(p->lock);
    // Both are copied in one hold of the lock so that the callback runs with the user pointer it
    // was installed with. The call is made after release, so a callback replaced at that moment
    // may still run once more with its old pointer.
    callback = p->degradationCallback;
    user = p->degradationUser;
  }
  // The owner adapts its capture; the operating-point record's own
  // handling stays off.
  if (callback) callback(e, event, user);
}

void VyrH264SvcEncoderPlugInSetDegradationCallback(VyrEncoder* e, VyrH264DegradationCallback callback, void* user) {
  auto* p = Self(e);
  Guard g(p->lock);
  p->degradationCallback = callback;
  p->degradationUser = user;
}

uint32_t VyrH264SvcEncoderPlugInSentBits(VyrEncoder* e) {
  auto* p = Self(e);
  Guard g(p->lock);
  // Read and cleared in one hold of the lock, so bits added by the encoder thread fall either in
  // this figure or in the next.
  const uint32_t bits = p->sentBitsCount;
  p->sentBitsCount = 0;
  return bits;
}

void VyrH264SvcEncoderPlugInDrain(VyrEncoder* e) {
  auto* p = Self(e);
  std::unique_lock<std::mutex> g(p->queueLock);
  // Not to be called from the encoder thread, for example out of a sender callback: `encoding` is
  // true there and the wait would end only with a stop.
  p->queueChanged.wait(g, [p] { return p->queueStopped || (p->queue.empty() && !p->encoding); });
}
