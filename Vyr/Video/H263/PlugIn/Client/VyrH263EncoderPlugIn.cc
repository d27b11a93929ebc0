/*
 * Encodes captured frames into H.263+ pictures and sends them as RFC 4629 payloads. A caller's
 * thread takes the image out of a frame and queues it; the encoder thread pops it, adapts the core
 * to its size, picks intra or inter, encodes, cuts the picture and sends the payloads. Setters and
 * feedback from other threads leave their values under the lock, and the encoder thread picks them
 * up at the start of the next picture. The size of each inter picture steers the quantizer of the
 * one after it. The lock is not held while encoding or sending, so those callers don't wait for a
 * picture to finish.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263EncoderPlugIn.h"

#include <algorithm>
#include <utility>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263BitRate.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"

namespace {

constexpr const char* kCat = "VyrH263EncoderPlugIn";
constexpr uint32_t kPayloadPriority = 1;
constexpr uint8_t kDropCategory = 0;
constexpr uint32_t kBitsPerByte = 8;
// The rate control's bands around the target size of a picture, in percent.
constexpr uint64_t kFarOver = 150, kOver = 110, kUnder = 90, kFarUnder = 50, kPercent = 100;
constexpr uint32_t kFarStep = 2, kStep = 1;

using Guard = std::lock_guard<std::recursive_mutex>;

VyrH263EncoderPlugIn* Self(VyrEncoder* e) { return static_cast<VyrH263EncoderPlugIn*>(e); }
const char* TrueFalse(bool b) { return b ? "T" : "F"; }

// Takes a signed value so that a step below zero is still seen as small: quantizer 2 less 2 gives
// 0 and comes back as 2, where unsigned arithmetic could wrap to a huge number and come back as
// 31.
uint32_t Clamp(int64_t q) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(q, VYR_H263_MIN_QUANTIZER, VYR_H263_MAX_QUANTIZER));
}

// The quantizer of the next inter picture from the size of this one.
uint32_t NextQuantizer(uint32_t q, size_t bytes, uint32_t bitRate, uint32_t frameRate) {
  // Bytes one picture may take at this bit rate. At 256000 bit/s and 16 frames/s that is 256000 /
  // 8 / 16 = 2000. The inner max prevents a division by zero, the outer one keeps the target from
  // becoming 0 at very low rates.
  const uint64_t target = std::max<uint64_t>(1, bitRate / kBitsPerByte / std::max<uint32_t>(frameRate, 1));
  // Size and target are both scaled by 100, so the bands need no fractions. With a target of 2000,
  // a picture of 2300 bytes (230000 > 220000) raises the quantizer by 1, one of 900 bytes (90000 <
  // 100000) lowers it by 2, and 1800 to 2200 bytes leave it alone.
  const uint64_t size = bytes * kPercent;
  if (size > target * kFarOver) return Clamp(int64_t{q} + kFarStep);
  if (size > target * kOver) return Clamp(int64_t{q} + kStep);
  if (size < target * kFarUnder) return Clamp(int64_t{q} - kFarStep);
  if (size < target * kUnder) return Clamp(int64_t{q} - kStep);
  return q;
}

bool SetResolution(VyrH263EncoderPlugIn* e, uint32_t width, uint32_t height, uint32_t aspectNumerator,
                   uint32_t aspectDenominator, uint32_t frameRate) {
  // Starts from a copy of the current configuration, so what is not set here, such as
  // segmentBytes, carries over. If Configure fails the core keeps its old size, and the next frame
  // of the new size tries again.
  VyrH263EncoderConfig config = e->core.config();
  config.width = width;
  config.height = height;
  config.frameRate = frameRate;
  config.aspectNumerator = aspectNumerator;
  config.aspectDenominator = aspectDenominator;
  const VyrH263CoreResult result = e->core.Configure(config);
  if (result != VYR_H263_CORE_OK) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error setting H.263 encoder configs: %s (Err #%d)", VyrH263CoreResultName(result),
           static_cast<int>(result));
    return false;
  }
  return true;
}

// Cuts the picture and sends each payload through the base, outside the lock.
void ProcessH263Rfc4629EncodedBuffer(VyrH263EncoderPlugIn* e, const VyrH263EncodedPicture& picture,
                                     const std::vector<std::vector<uint8_t>>& payloads) {
  bool resolutionChanged = false;
  {
    // The flag is read and cleared under one lock, so a change of size is reported for one picture
    // only.
    Guard g(e->lock);
    if (picture.intra) e->currentFrameIntra = true;
    resolutionChanged = e->resolutionChanged;
    e->resolutionChanged = false;
  }
  const char* frameType = picture.intra ? "Intra" : "Inter";
  VyrLog(kCat, VYR_LOG_DEBUG, "Processing %lu byte encoded buffer, packetsSent=%s, lastSlice=%s, frameType=%s",
         static_cast<unsigned long>(picture.data.size()), TrueFalse(e->packetsSent > 0), TrueFalse(true), frameType);
  if (resolutionChanged) VyrLog(kCat, VYR_LOG_DEBUG, "First payload of a new resolution");
  for (size_t i = 0; i < payloads.size(); ++i) {
    VyrEncoderPacketInfo info;
    // The payloads of a picture share one RTP timestamp, so only the first moves it on, and the
    // marker goes on the last. With three payloads and an increment of 3000, the increments are
    // 3000, 0, 0 and the marker is set on the third.
    info.timestampIncrement = i == 0 ? e->timestampIncrement : 0;
    info.marker = i + 1 == payloads.size();
    info.captureTime = e->captureTime;
    info.cache = false;
    // Only the first payload of an intra picture is flagged as intra; the ones after it are sent
    // with both flags false.
    info.intra = info.intraStart = picture.intra && i == 0;
    info.priority = kPayloadPriority;
    info.dropCategory = kDropCategory;
    VyrEncoderSendPacket(e, payloads[i], info, i == 0);
    e->packetsSent++;
    e->sentBytes += payloads[i].size();
    VyrLog(kCat, VYR_LOG_DEBUG, "Sent %lu byte payload", static_cast<unsigned long>(payloads[i].size()));
  }
}

// Handles one queued image on the encoder thread. The image stays with RunEncoder, which destructs
// it after whichever return is taken here. Fields used without the lock, such as quantizer,
// captureTime and previousSampleTime, are touched in this file by this thread alone.
void EncodeOne(VyrH263EncoderPlugIn* e, const VyrH263InputImage& input) {
  const VyrTime now = plat::Clock::monotonicNanos();
  // Settings are copied under the lock once, so a setter called during the encoding affects the
  // next picture and not half of this one.
  uint32_t bitRate = 0, frameRate = 0, maxPayload = 0, clockRate = 0;
  {
    Guard g(e->lock);
    e->framesTaken.Add(now);
    bitRate = e->bitRate;
    frameRate = e->frameRate;
    maxPayload = e->maxPacketPayload;
    clockRate = e->clockRate;
    // The rate the sender gave reaches the core here, on the thread that owns it.
    if (e->core.config().frameRate != frameRate) e->core.SetFrameRate(frameRate);
    // The aspect goes with the frame; the codec writes it at its next configuration.
    if (e->core.SetPixelAspect(input.aspectNumerator, input.aspectDenominator)) {
      e->aspectNumerator = input.aspectNumerator;
      e->aspectDenominator = input.aspectDenominator;
    }
  }
  // Without a bit rate the frame is dropped. It has been counted in framesTaken, but frameCounter
  // has not moved, so the rule for the first two pictures still applies once a rate is set.
  if (bitRate == 0) return;
  const VyrH263EncoderConfig& config = e->core.config();
  const uint32_t width = static_cast<uint32_t>(input.image.width);
  const uint32_t height = static_cast<uint32_t>(input.image.height);
  if (width != config.width || height != config.height) {
    // Copied before the change because config refers to the core's own configuration, which would
    // already show the new size when the message is logged.
    const uint32_t oldWidth = config.width, oldHeight = config.height;
    if (!SetResolution(e, width, height, e->core.config().aspectNumerator, e->core.config().aspectDenominator,
                       frameRate)) {
      VyrLog(kCat, VYR_LOG_ERROR, "Failed to automagically change resolution to %u x %u", width, height);
      return;
    }
    VyrLog(kCat, VYR_LOG_INFO, "Automagically changed resolution from %u x %u to %u x %u", oldWidth, oldHeight, width,
           height);
    Guard g(e->lock);
    e->configuredWidth = width;
    e->configuredHeight = height;
    // A newly opened codec has no reference picture, so the first one at the new size has to be
    // intra.
    e->intraRequested = true;
    e->resolutionChanged = true;
  }
  bool intra = false;
  {
    Guard g(e->lock);
    if (e->framesTaken.IsFull(now)) {
      // From here the measured rate replaces the one that was set, in the core, in the shared
      // field and in the local copy that NextQuantizer uses below. The frame added above is within
      // the window, so the count is at least 1.
      const uint32_t measured = e->framesTaken.CountAt(now);
      if (e->core.SetFrameRate(measured)) e->frameRate = frameRate = measured;
    }
    intra = e->intraRequested;
    // The first two pictures are intra: the peer's decoder may miss the first.
    e->intraRequested = e->frameCounter == 0;
    e->frameCounter++;
    e->currentFrameIntra = false;
  }
  e->captureTime = input.wallTime;
  if (e->previousSampleTime != VYR_TIME_INFINITE && input.elapsedTime <= e->previousSampleTime) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Current sample time %lld.%09ld sec relative <= previous sample time %lld.%09ld sec relative",
           static_cast<long long>(input.elapsedTime / VYR_TIME_NANOS_PER_SECOND),
           static_cast<long>(input.elapsedTime % VYR_TIME_NANOS_PER_SECOND),
           static_cast<long long>(e->previousSampleTime / VYR_TIME_NANOS_PER_SECOND),
           static_cast<long>(e->previousSampleTime % VYR_TIME_NANOS_PER_SECOND));
  }
  // Must come before previousSampleTime is overwritten, since the increment is worked out from the
  // step between the two sample times.
  e->timestampIncrement = VyrH263TimestampIncrement(e->previousSampleTime, input.elapsedTime, clockRate);
  e->previousSampleTime = input.elapsedTime;

  const VyrTime started = plat::Clock::monotonicNanos();
  // A local copy: raising it for an intra picture that is too long does not make the following
  // inter pictures coarser.
  uint32_t q = e->quantizer;
  VyrH263EncodedPicture picture;
  std::vector<std::vector<uint8_t>> payloads;
  for (;;) {
    const VyrH263CoreResult result = e->core.Encode(input.image, intra, q, VYR_H263_ENCODE_BUFFER_SIZE, &picture);
    if (result == VYR_H263_CORE_BUFFER_TOO_SMALL && q < VYR_H263_MAX_QUANTIZER) {
      // Doubling reaches a size that fits the buffer in few attempts: 10 goes to 20, then 40 is
      // clamped to 31. At 31 the condition above fails, and the result is handled as an encoding
      // error, so the loop ends.
      q = Clamp(int64_t{q} * 2);
      continue;
    }
    if (result != VYR_H263_CORE_OK) {
      VyrLog(kCat, VYR_LOG_ERROR, "Error encoding: %s (Err #%d)", VyrH263CoreResultName(result),
             static_cast<int>(result));
      return;
    }
    payloads = VyrH263Rfc4629Build(picture.data.data(), picture.data.size(), maxPayload);
    // An intra picture longer than the peer's receive cache can never be
    // decoded there: encode it again, coarser, until it fits.
    if (!picture.intra || payloads.size() < VYR_H263_MAX_INTRA_PAYLOADS) break;
    if (q == VYR_H263_MAX_QUANTIZER) {
      VyrLog(kCat, VYR_LOG_ERROR, "Intra picture of %lu payloads does not fit the receive cache even at quantizer %u",
             static_cast<unsigned long>(payloads.size()), q);
      // Nothing coarser is left, so the picture is sent as it is.
      break;
    }
    VyrLog(kCat, VYR_LOG_INFO, "Intra picture of %lu payloads at quantizer %u is encoded again",
           static_cast<unsigned long>(payloads.size()), q);
    // Grows by half, but by at least 2, so that small quantizers move on as well: 2, 4, 6, 9, 13,
    // 19, 28, 31. The value rises each time until the maximum, which bounds the number of
    // attempts.
    q = Clamp(int64_t{q} + std::max<uint32_t>(kFarStep, q / 2));
  }
  // Intra pictures are left out because they are usually far larger than inter ones and would push
  // the quantizer up for no lasting reason. The flag comes from the encoded picture and not from
  // the request.
  if (!picture.intra) e->quantizer = NextQuantizer(q, picture.data.size(), bitRate, frameRate);
  if (picture.intra) {
    Guard g(e->lock);
    // This count is what VyrH263EncoderPlugInProcessFir checks, from another thread, to limit how
    // often intra pictures are granted.
    e->intraFrames.Add(now);
  }
  e->packetsSent = 0;
  ProcessH263Rfc4629EncodedBuffer(e, picture, payloads);
  VyrLog(kCat, VYR_LOG_DEBUG, "Encoded in %i",
         static_cast<int>((plat::Clock::monotonicNanos() - started) / VYR_TIME_NANOS_PER_MILLI));
}

void RunEncoder(void* argument) {
  auto* e = static_cast<VyrH263EncoderPlugIn*>(argument);
  while (auto input = e->queue.Pop()) {
    EncodeOne(e, *input);
    VyrYuvImageDestruct(&input->image);
  }
}

}  // namespace

void VyrH263WindowCounter::Add(VyrTime now) {
  // The first time is remembered apart from the list, because CountAt removes old entries from the
  // list.
  if (!haveFirst_) {
    haveFirst_ = true;
    first_ = now;
  }
  times_.push_back(now);
}

// Counts the events of the last second and discards older ones, so it changes the counter and
// needs the same lock as Add. Times must be added in rising order, as it stops at the first recent
// one. With events at 0, 0.4 and 0.9 s, a call at 1.0 s drops the first, exactly one second old,
// and gives 2.
uint32_t VyrH263WindowCounter::CountAt(VyrTime now) {
  while (!times_.empty() && now - times_.front() >= VYR_TIME_NANOS_PER_SECOND) times_.pop_front();
  return static_cast<uint32_t>(times_.size());
}

VyrEncoder* VyrH263EncoderPlugInNew(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                                    VyrClientSender* sender, void* userData) {
  auto* e = new VyrH263EncoderPlugIn;
  VyrEncoderConstruct(e, VyrH263EncoderPlugInGetTable(), media, sender);
  e->source = source;
  e->userData = userData;
  e->clockRate = media.clockRate > 0 ? static_cast<uint32_t>(media.clockRate) : VYR_H263_DEFAULT_CLOCK_RATE;
  VyrH263EncoderConfig initial;
  // A placeholder size, as no frame has been seen yet; EncodeOne reconfigures the core when an
  // image of another size arrives. Configuring now makes a codec that cannot be opened fail here
  // and not at the first frame.
  initial.width = initial.height = VYR_H263_INITIAL_SIDE;
  if (e->core.Configure(initial) != VYR_H263_CORE_OK) {
    VyrLog(kCat, VYR_LOG_ERROR, "Error getting H.263 encoder config: %s (Err #%d)",
           VyrH263CoreResultName(VYR_H263_CORE_NO_CODEC), static_cast<int>(VYR_H263_CORE_NO_CODEC));
    delete e;
    return nullptr;
  }
  e->configuredWidth = e->configuredHeight = VYR_H263_INITIAL_SIDE;
  // Started last, since the thread uses the core and the clock rate as soon as a frame is queued.
  e->thread = std::make_unique<VyrThread>("H263 Encoder", VYR_THREAD_PRIORITY_NORMAL, RunEncoder, e);
  if (!e->thread->Start()) {
    delete e;
    return nullptr;
  }
  return e;
}

void VyrH263EncoderPlugInStop(VyrEncoder* encoder) {
  auto* e = Self(encoder);
  // The queue is stopped before the join, because RunEncoder leaves its loop only when Pop gives
  // nothing.
  e->queue.Stop();
  if (e->thread) e->thread->Join();
}

void VyrH263EncoderPlugInDelete(VyrEncoder* encoder) {
  VyrH263EncoderPlugInStop(encoder);
  // Frames still queued when the thread ended give their images back.
  auto* e = Self(encoder);
  while (e->queue.size() > 0) {
    auto input = e->queue.Pop();
    if (!input) break;
    VyrYuvImageDestruct(&input->image);
  }
  delete e;
}

// The image taken from the frame belongs to this function until the push succeeds; after that
// RunEncoder or VyrH263EncoderPlugInDelete destructs it. False means the frame was not queued.
bool VyrH263EncoderPlugInSendFrame(VyrEncoder* encoder, const VyrVideoFrame& frame) {
  auto* e = Self(encoder);
  VyrH263InputImage input;
  if (!VyrVideoFrameTakeImage(frame, &input.image)) return false;
  input.aspectNumerator = frame.pixelAspectNumerator;
  input.aspectDenominator = frame.pixelAspectDenominator;
  input.elapsedTime = frame.elapsedTime;
  input.wallTime = frame.presentationTime != VYR_TIME_INFINITE ? frame.presentationTime : VyrTimeGetCurrentWallTime();
  input.pushTime = plat::Clock::monotonicNanos();
  // Keeps hold of the image, because input must not be relied on once it has been moved, even if
  // the push is refused.
  VyrYuvImage image = input.image;
  if (!e->queue.Push(std::move(input))) {
    VyrYuvImageDestruct(&image);
    return false;
  }
  return true;
}

void VyrH263EncoderPlugInGetInputFormats(std::vector<uint32_t>* formats) { formats->push_back(VYR_MEDIA_FORMAT_I420); }

// Nothing to do: the coded size follows the images themselves in EncodeOne.
void VyrH263EncoderPlugInSetCaptureSize(VyrEncoder*, uint32_t, uint32_t) {}

void VyrH263EncoderPlugInSetFrameRate(VyrEncoder* encoder, uint32_t frameRate) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  // Zero is ignored and the previous rate stays. A valid rate reaches the core when EncodeOne next
  // runs.
  if (frameRate == 0) return;
  e->frameRate = frameRate;
}

void VyrH263EncoderPlugInSetBitRate(VyrEncoder* encoder, uint32_t bitsPerSecond) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  // Zero is accepted and pauses the output: EncodeOne drops frames until a rate above zero is set.
  e->bitRate = bitsPerSecond;
}

uint32_t VyrH263EncoderPlugInGetFrameRate(VyrEncoder* encoder) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  // The rate measured over the last second, not the one that was set, so it falls to 0 when frames
  // stop coming.
  return e->framesTaken.CountAt(plat::Clock::monotonicNanos());
}

uint32_t VyrH263EncoderPlugInGetNominalBitRate(VyrEncoder* encoder) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  return VyrH263ExpectedBitRate(e->configuredWidth, e->configuredHeight, e->frameRate);
}

uint32_t VyrH263EncoderPlugInGetMaxBitRate(VyrEncoder* encoder) { return VyrH263EncoderPlugInGetNominalBitRate(encoder); }

void VyrH263EncoderPlugInGetBitRateRange(VyrEncoder*, uint32_t* minimum, uint32_t* maximum) {
  *minimum = VYR_H263_MIN_BIT_RATE;
  *maximum = VYR_H263_MAX_BIT_RATE;
}

uint32_t VyrH263EncoderPlugInGetPacketCacheSize(VyrEncoder*) { return 0; }

bool VyrH263EncoderPlugInIsIntraNotPending(VyrEncoder*, uint16_t) { return false; }

// Answers a peer's request for an intra picture; true means one is pending. A request that finds
// one already pending joins it, so several requests before the next picture cost one intra
// picture. Otherwise it is granted while the intra pictures of the last second do not exceed the
// limit; a count equal to the limit still passes.
bool VyrH263EncoderPlugInProcessFir(VyrEncoder* encoder) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  const uint32_t rate = e->intraFrames.CountAt(plat::Clock::monotonicNanos());
  if (e->intraRequested || rate <= VYR_H263_MAX_INTRA_PER_SECOND) {
    e->intraRequested = true;
    return true;
  }
  VyrLog(kCat, VYR_LOG_INFO, "Ignoring FIR: current I frame rate %lu is greater than max rate %d",
         static_cast<unsigned long>(rate), static_cast<int>(VYR_H263_MAX_INTRA_PER_SECOND));
  return false;
}

int32_t VyrH263EncoderPlugInQueryCore(VyrEncoder*) { return VYR_H263_CORE_ID; }

void VyrH263EncoderPlugInSetCodecOption(VyrEncoder* encoder, int32_t value) {
  auto* e = Self(encoder);
  Guard g(e->lock);
  e->codecOption = value;
}
