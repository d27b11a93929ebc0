// The display of finished pictures: whether a decoded picture is shown (not
// older than the one shown last, not too far behind the newest packet, not
// decoded too fast after the ones before), what it is described with, and
// what its layers do to the layer counts; and a picture that failed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264EncoderCore.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderRates.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"

namespace {

constexpr const char* kCat = kVyrH264SvcDecoderPlugIn;
constexpr int64_t kDisplayLatenessVideoMs = 350;
constexpr int64_t kDisplayLatenessOtherMs = 1000;
constexpr int64_t kMillisPerSecond = 1000;
constexpr size_t kReasonSize = 96;

void NeedIntra(VyrSvcDecoder* d) { VyrSvcDecoderNeedIntra(d); }
void LowerNeed(VyrSvcDecoder* d, uint8_t need) { VyrSvcDecoderLowerNeed(d, need); }

// The picture's spatial layers (each below halves the one above, as the
// encoder makes them) and its quality from the core's quantizer.
void DescribePicture(VyrSvcDecoder* d, VyrVideoFrame* frame) {
  const uint32_t layers = std::min(d->frameLayers == 0 ? 1u : d->frameLayers, VYR_VIDEO_MAX_LAYERS);
  frame->layerCount = layers;
  const uint32_t width = static_cast<uint32_t>(frame->image.width), height = static_cast<uint32_t>(frame->image.height);
  for (uint32_t i = 0; i < layers; ++i) {
    VyrH264LayerSize(width, height, layers, i, &frame->layers[i].width, &frame->layers[i].height);
    frame->layers[i].complete = true;
  }
  // The core gives no VUI of the stream; the picture's pixels are square.
  VyrLog(kCat, VYR_LOG_DEBUG, "Unable to find pixel aspect ratio in Vui, setting to 1x1");
  const int qp = d->core.AverageQp();
  frame->qualityLevel = qp < 0 ? 0 : VyrH264QualityLevel(static_cast<uint32_t>(qp));
}

// A picture this far behind the newest packet would show the past; video
// allows less than an application's shared screen.
bool TooLateToDisplay(const VyrSvcDecoder* d) {
  const int64_t limitMs =
      d->sourceType == VYR_CLIENT_SOURCE_VIDEO ? kDisplayLatenessVideoMs : kDisplayLatenessOtherMs;
  const int64_t limit = limitMs * d->clockRate / kMillisPerSecond;
  const int64_t behind = static_cast<int32_t>(d->latestReceivedTimestamp - d->frameTimestamp);
  return behind > limit;
}

// After a decoded frame: an intra frame makes its layers the active ones; a
// TL0 frame with fewer lowers them, and one with more than the target
// raises the target. Fewer active than target asks for an intra frame,
// which brings the missing layers back once they arrive again.
void UpdateLayerCounts(VyrSvcDecoder* d) {
  const uint32_t layers = d->frameLayers == 0 ? 1 : d->frameLayers;
  if (d->sseiSpatialLayers > d->targetLayers) d->targetLayers = d->sseiSpatialLayers;
  if (d->frameIntra) {
    VyrLog(kCat, VYR_LOG_DEBUG, "I frame of source %u has decoded %d layers; setting %d layers active (was %d).",
           d->sourceId, layers, layers, d->activeLayers);
    d->activeLayers = layers;
  } else if (d->frameTLevel == 0 && layers < d->activeLayers) {
    VyrLog(kCat, VYR_LOG_DEBUG, "TL0 frame of source %u has %d layers; setting %d layers active (was %d).", d->sourceId,
           layers, layers, d->activeLayers);
    d->activeLayers = layers;
  }
  if ((d->frameIntra || d->frameTLevel == 0) && layers > d->targetLayers) {
    VyrLog(kCat, VYR_LOG_DEBUG, "TL0 frame of source %u has %d layers; setting %d layers as target (was %d).",
           d->sourceId, layers, layers, d->targetLayers);
    d->targetLayers = layers;
  }
  if (!d->frameIntra && d->frameTLevel == 0 && d->activeLayers < d->targetLayers) {
    VyrLog(kCat, VYR_LOG_INFO, "TL0 frame of source %u has %d layers target, %d active: requesting Intra.", d->sourceId,
           d->targetLayers, d->activeLayers);
    VyrSvcDecoderRequestIntra(d);
  }
}

void LogNotDisplaying(const VyrSvcDecoder* d, char level, VyrTime now, const char* reason) {
  VyrLog(kCat, VYR_LOG_DEBUG,
         "Not displaying %slevel %c frame from source %u with timestamp %lu at monotonic time %lld.%09ld: %s", "", level,
         d->sourceId, static_cast<unsigned long>(d->frameTimestamp), static_cast<long long>(now / VYR_TIME_NANOS_PER_SECOND),
         static_cast<long>(now % VYR_TIME_NANOS_PER_SECOND), reason);
}

}  // namespace

void VyrSvcDecoderFinishFrame(VyrSvcDecoder* d) {
  if (!d->haveFrame) return;
  d->haveFrame = false;
  VyrYuvImage image;
  const VyrH264DecodeStatus status = d->core.Flush(&image);
  const char level = d->frameIntra ? 'I' : static_cast<char>('0' + d->frameTLevel);
  if (status == VYR_H264_DECODE_OK && !d->frameFailed) {
    VyrVideoFrame frame;
    const VyrTime now = VyrTimeGetCurrentTime();
    const bool tooFast = VyrSvcDisplayClockTooFast(&d->displayClock, d->frameTimestamp, now);
    if (d->haveShown && static_cast<int32_t>(d->frameTimestamp - d->lastShownTimestamp) <= 0) {
      LogNotDisplaying(d, level, now, "not newer than the frame shown last.");
      ++d->framesNotNewer;
    } else if (d->sourceType == VYR_CLIENT_SOURCE_DATA && d->frameLayers < d->activeLayers) {
      // A shared screen is read, not watched: a picture missing layers the
      // stream has now is not shown. (Counted against the active layers:
      // the target never comes down, and a stream left with fewer layers
      // would show nothing again.)
      LogNotDisplaying(d, level, now, "application frame has concealment");
    } else if (TooLateToDisplay(d)) {
      LogNotDisplaying(d, level, now, "too late.");
      ++d->framesTooLate;
    } else if (tooFast) {
      char reason[kReasonSize];
      std::snprintf(reason, sizeof reason, "display clock rate %lu above %lu for %u frames.",
                    static_cast<unsigned long>(d->displayClock.rate),
                    static_cast<unsigned long>(VYR_SVC_DECODER_DISPLAY_RATE_CUTOFF), VYR_SVC_DECODER_DISPLAY_RATE_FRAMES);
      LogNotDisplaying(d, level, now, reason);
      ++d->framesTooFast;
    } else if (VyrVideoFrameConstruct(&frame, image, 1, 1, d->hooks.elapsedTime(d, d->frameTimestamp),
                                      VYR_TIME_INFINITE)) {
      DescribePicture(d, &frame);
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Displaying %slevel %c frame from source %u with timestamp %lu at monotonic time %lld.%09ld: %d layers "
             "decoded, %d rendered; current display clock rate %lu.",
             "", level, d->sourceId, static_cast<unsigned long>(d->frameTimestamp),
             static_cast<long long>(now / VYR_TIME_NANOS_PER_SECOND), static_cast<long>(now % VYR_TIME_NANOS_PER_SECOND),
             static_cast<int>(frame.layerCount), static_cast<int>(frame.layerCount),
             static_cast<unsigned long>(d->displayClock.rate));
      ++d->framesDelivered;
      d->haveShown = true;
      d->lastShownTimestamp = d->frameTimestamp;
      d->hooks.deliver(d, frame);
      VyrVideoFrameDestruct(&frame);
    }
    VyrYuvImageDestruct(&image);
    if (!d->isAvc) UpdateLayerCounts(d);
    const bool repairs = d->tLayerNeeded == VYR_SVC_NEED_INTRA ? d->frameIntra : d->frameTLevel <= d->tLayerNeeded;
    if (repairs) d->tLayerNeeded = VYR_SVC_NEED_NOTHING;
    return;
  }
  if (status == VYR_H264_DECODE_OK) VyrYuvImageDestruct(&image);
  if (status == VYR_H264_DECODE_NO_PICTURE && !d->frameFailed && d->frameNals == 0) return;
  if (status == VYR_H264_DECODE_NO_PICTURE) {
    VyrLog(kCat, VYR_LOG_INFO, "Discarding level %c frame from source %u with timestamp %lu: no complete layers.", level,
           d->sourceId, static_cast<unsigned long>(d->frameTimestamp));
  } else if (status == VYR_H264_DECODE_FAILED) {
    std::string which = d->frameIntra ? " Intra" : "";
    if (d->tLayerNeeded != VYR_SVC_NEED_NOTHING) {
      which += " when TLayer needed is ";
      which += d->tLayerNeeded == VYR_SVC_NEED_INTRA ? 'I' : static_cast<char>('0' + d->tLayerNeeded);
    }
    VyrLog(kCat, VYR_LOG_ERROR,
           "Decoder error getting image layer %d for TL%d%s frame from source %u with timestamp %lu: %s (Err #%d)",
           static_cast<int>(d->frameLayers == 0 ? 0 : d->frameLayers - 1), d->frameTLevel, which.c_str(), d->sourceId,
           static_cast<unsigned long>(d->frameTimestamp), "decoder error", d->core.lastState());
  }
  if (!d->frameIntra && d->frameTLevel > 0) {
    const uint8_t need = static_cast<uint8_t>(d->frameTLevel - 1);
    LowerNeed(d, need);
    VyrLog(kCat, VYR_LOG_INFO, "Marking source %u as needing a temporal level %d frame.", d->sourceId, need);
  } else {
    VyrLog(kCat, VYR_LOG_INFO, "Requesting Intra and marking source %u as needing an I.", d->sourceId);
    // The core keeps waiting for the layers it has seen; starting it over
    // lets the next intra frame decode at whatever layers still arrive.
    d->core.Reset();
    d->haveTl0 = false;
    NeedIntra(d);
  }
}

