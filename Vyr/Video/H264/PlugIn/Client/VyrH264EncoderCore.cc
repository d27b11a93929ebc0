/*
 * Drives one library encoder and turns its output into layers of slices ready for an SVC payload.
 * Configure builds the encoder from the settings, which are kept because later calls derive sizes
 * and layer counts from them; rate changes update both the settings and the running encoder.
 * Encode pads a picture if needed, codes it, advances the picture counters and sorts the resulting
 * NAL units into parameter sets and layers. The packet overhead table and the degradation handler
 * are plain storage beside this and survive a new Configure.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264EncoderCore.h"

#include <wels/codec_api.h>

#include <cstring>

namespace {

constexpr uint32_t kMinLayerSide = 16;

// The library codes even sides of at least 16; a picture of another size is
// padded up to this one rather than refused.
uint32_t EvenAtLeast(uint32_t v) {
  // Rounds up to even first, then applies the minimum: 175 gives 176, while 9 gives 10 and then
  // 16.
  v = (v + 1) & ~1u;
  return v < kMinLayerSide ? kMinLayerSide : v;
}

}  // namespace

void VyrH264LayerSize(uint32_t width, uint32_t height, uint32_t layers, uint32_t index, uint32_t* w, uint32_t* h) {
  // Each layer halves the one above it, and the top index has shift 0. With 3 layers, 1280x720
  // gives 320x180, 640x360 and 1280x720. index must be below layers, or the unsigned subtraction
  // wraps.
  const uint32_t shift = layers - 1 - index;
  *w = EvenAtLeast(width >> shift);
  *h = EvenAtLeast(height >> shift);
}

VyrH264EncoderCore::VyrH264EncoderCore() = default;
VyrH264EncoderCore::~VyrH264EncoderCore() { Release(); }

// Does nothing without an encoder, so Configure and the destructor can call it in any state.
void VyrH264EncoderCore::Release() {
  if (!encoder_) return;
  encoder_->Uninitialize();
  WelsDestroySVCEncoder(encoder_);
  encoder_ = nullptr;
}

// Returns 0 or the library's error code. The old encoder is gone before the new one is tried, so
// after a failure there is none, and Encode answers with an error until a later Configure
// succeeds.
int VyrH264EncoderCore::Configure(const VyrH264EncoderSettings& settings) {
  Release();
  settings_ = settings;
  // The layer count divides the bit rate and sets the shifts below, so it must be at least 1. The
  // upper bound comes from the layer limit, and a stream without SVC has a single layer whatever
  // was asked.
  if (settings_.spatialLayers < 1) settings_.spatialLayers = 1;
  if (settings_.spatialLayers > VYR_H264_MAX_SPATIAL_LAYERS) settings_.spatialLayers = VYR_H264_MAX_SPATIAL_LAYERS;
  if (!settings_.svc) settings_.spatialLayers = 1;
  if (WelsCreateSVCEncoder(&encoder_) != 0 || !encoder_) {
    encoder_ = nullptr;
    return cmMallocMemeError;
  }
  int quiet = WELS_LOG_QUIET;
  encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamExt p;
  // Fills every parameter first, so that the fields not set below hold the library's defaults.
  encoder_->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = static_cast<int>(EvenAtLeast(settings_.width));
  p.iPicHeight = static_cast<int>(EvenAtLeast(settings_.height));
  p.iTargetBitrate = static_cast<int>(settings_.targetBitRate);
  p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = settings_.frameRate;
  p.iTemporalLayerNum = settings_.svc ? static_cast<int>(VYR_H264_SVC_TEMPORAL_LAYERS) : 1;
  p.iSpatialLayerNum = static_cast<int>(settings_.spatialLayers);
  // Makes the library put a prefix NAL unit before base layer slices, carrying the layer fields
  // that a plain H.264 slice header lacks. Encode pairs the two again.
  p.bPrefixNalAddingCtrl = settings_.svc;
  p.bSimulcastAVC = false;
  p.bEnableFrameSkip = settings_.frameSkip;
  p.iMultipleThreadIdc = 1;
  p.uiMaxNalSize = settings_.sliceSize;
  // No periodic intra pictures: after the first picture they come on request through forceIntra.
  p.uiIntraPeriod = 0;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  for (uint32_t i = 0; i < settings_.spatialLayers; ++i) {
    SSpatialLayerConfig& l = p.sSpatialLayers[i];
    uint32_t w = 0, h = 0;
    // Starts from the padded picture size, as ScalabilitySei does, so the sizes announced there
    // match the ones coded here.
    VyrH264LayerSize(static_cast<uint32_t>(p.iPicWidth), static_cast<uint32_t>(p.iPicHeight), settings_.spatialLayers,
                     i, &w, &h);
    l.iVideoWidth = static_cast<int>(w);
    l.iVideoHeight = static_cast<int>(h);
    l.fFrameRate = settings_.frameRate;
    // An even split with the remainder dropped: 1000000 bits per second over 3 layers gives 333333
    // each.
    l.iSpatialBitrate = static_cast<int>(settings_.targetBitRate / settings_.spatialLayers);
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
    // The base layer may have a slice limit of its own; 0 there means it shares the common one.
    l.sSliceArgument.uiSliceSizeConstraint =
        i == 0 && settings_.baseLayerSliceSize != 0 ? settings_.baseLayerSliceSize : settings_.sliceSize;
  }
  const int rc = encoder_->InitializeExt(&p);
  if (rc != 0) {
    Release();
    return rc;
  }
  int format = videoFormatI420;
  encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  // A fresh encoder has coded nothing yet. idrPicId_ and tl0PicIdx_ are not reset, so their
  // numbering runs on across a new Configure.
  haveIntra_ = false;
  return 0;
}

// The value is the total for all spatial layers, as SPATIAL_LAYER_ALL says. It is stored even with
// no encoder running, but the next Configure replaces it with its own settings.
void VyrH264EncoderCore::SetBitRate(uint32_t bitsPerSecond) {
  settings_.targetBitRate = bitsPerSecond;
  if (!encoder_) return;
  SBitrateInfo info;
  info.iLayer = SPATIAL_LAYER_ALL;
  info.iBitrate = static_cast<int>(bitsPerSecond);
  encoder_->SetOption(ENCODER_OPTION_BITRATE, &info);
}

void VyrH264EncoderCore::SetFrameRate(float fps) {
  settings_.frameRate = fps;
  if (encoder_) encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &fps);
}

// Asks the library for the parameter sets without coding a picture. The list is empty when there
// is no encoder or the library fails.
std::vector<VyrH264Nal> VyrH264EncoderCore::ParameterSets() {
  std::vector<VyrH264Nal> out;
  if (!encoder_) return out;
  SFrameBSInfo bs;
  std::memset(&bs, 0, sizeof bs);
  if (encoder_->EncodeParameterSets(&bs) != cmResultSuccess) return out;
  for (int i = 0; i < bs.iLayerNum; ++i) {
    const SLayerBSInfo& li = bs.sLayerInfo[i];
    size_t size = 0;
    // The library writes a layer's NAL units back to back, so the sum of their lengths is the size
    // of its buffer: units of 12 and 8 bytes make 20 to split.
    for (int n = 0; n < li.iNalCount; ++n) size += static_cast<size_t>(li.pNalLengthInByte[n]);
    for (auto& n : VyrH264SplitAnnexB(li.pBsBuf, size)) out.push_back(std::move(n));
  }
  return out;
}

// Builds one entry for each pair of spatial and temporal layer, lowest spatial layer first, from
// the settings alone, so no encoder need be running.
VyrH264Nal VyrH264EncoderCore::ScalabilitySei() const {
  std::vector<VyrH264SseiLayer> layers;
  for (uint32_t d = 0; d < settings_.spatialLayers; ++d) {
    for (uint32_t t = 0; t < VYR_H264_SVC_TEMPORAL_LAYERS; ++t) {
      VyrH264SseiLayer l;
      l.dependencyId = static_cast<uint8_t>(d);
      l.temporalId = static_cast<uint8_t>(t);
      VyrH264LayerSize(EvenAtLeast(settings_.width), EvenAtLeast(settings_.height), settings_.spatialLayers, d,
                       &l.width, &l.height);
      layers.push_back(l);
    }
  }
  return VyrH264SseiBuild(layers);
}

VyrH264EncodeResult VyrH264EncoderCore::Encode(const VyrYuvImage& image, bool forceIntra, int64_t timestampMs,
                                               VyrH264SvcCodedFrame* out) {
  *out = VyrH264SvcCodedFrame{};
  if (!encoder_ || image.buffer == nullptr) return VYR_H264_ENCODE_ERROR;
  const int32_t codedWidth = static_cast<int32_t>(EvenAtLeast(settings_.width));
  const int32_t codedHeight = static_cast<int32_t>(EvenAtLeast(settings_.height));
  if (image.width != codedWidth || image.height != codedHeight) {
    // Only the configured picture, padded to a size the library codes.
    if (static_cast<uint32_t>(image.width) != settings_.width ||
        static_cast<uint32_t>(image.height) != settings_.height)
      return VYR_H264_ENCODE_ERROR;
    VyrYuvImage padded;
    if (!VyrYuvImageConstructPadded(&padded, image, codedWidth, codedHeight)) return VYR_H264_ENCODE_ERROR;
    // Calls itself once at most: the padded copy has exactly the coded size, so the inner call
    // skips this block. A 641x359 picture is coded as 642x360.
    const VyrH264EncodeResult result = Encode(padded, forceIntra, timestampMs, out);
    VyrYuvImageDestruct(&padded);
    return result;
  }
  // The first picture of a new encoder is an IDR anyway, so a request is passed on only once one
  // has come out.
  if (forceIntra && haveIntra_) encoder_->ForceIntraFrame(true);
  SSourcePicture pic;
  std::memset(&pic, 0, sizeof pic);
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = image.width;
  pic.iPicHeight = image.height;
  for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
    pic.iStride[plane] = image.pitch[plane];
    // The library reads the planes only.
    pic.pData[plane] = const_cast<uint8_t*>(VyrYuvImageGetPlane(image, static_cast<VyrYuvPlane>(plane)));
  }
  pic.uiTimeStamp = timestampMs;
  SFrameBSInfo bs;
  std::memset(&bs, 0, sizeof bs);
  if (encoder_->EncodeFrame(&pic, &bs) != cmResultSuccess) return VYR_H264_ENCODE_ERROR;
  // Returns before the counters move, so a skipped picture leaves no gap in their numbering.
  if (bs.eFrameType == videoFrameTypeSkip || bs.iLayerNum == 0) return VYR_H264_ENCODE_SKIPPED;
  out->intra = bs.eFrameType == videoFrameTypeIDR;
  uint8_t temporalId = 0;
  for (int i = 0; i < bs.iLayerNum; ++i) {
    // Parameter set entries are passed over, since just the coded picture's own temporal layer may
    // decide about the counters below.
    if (bs.sLayerInfo[i].uiLayerType == VIDEO_CODING_LAYER) temporalId = bs.sLayerInfo[i].uiTemporalId;
  }
  // Must run before the layers are built, as each copies the counters. A picture above the base
  // temporal layer repeats the index of the latest base picture: from tl0PicIdx_ 5, an IDR, a
  // temporal 1 picture and a temporal 0 picture carry 6, 6 and 7.
  if (out->intra) {
    haveIntra_ = true;
    ++idrPicId_;
    ++tl0PicIdx_;
  } else if (temporalId == 0) {
    ++tl0PicIdx_;
  }
  for (int i = 0; i < bs.iLayerNum; ++i) {
    const SLayerBSInfo& li = bs.sLayerInfo[i];
    size_t size = 0;
    for (int n = 0; n < li.iNalCount; ++n) size += static_cast<size_t>(li.pNalLengthInByte[n]);
    std::vector<VyrH264Nal> nals = VyrH264SplitAnnexB(li.pBsBuf, size);
    if (li.uiLayerType != VIDEO_CODING_LAYER) {
      for (auto& n : nals) out->parameterSets.push_back(std::move(n));
      continue;
    }
    VyrH264SvcCodedLayer layer;
    layer.spatialLayer = li.uiSpatialId;
    layer.dependencyId = li.uiSpatialId;
    layer.qualityId = li.uiQualityId;
    layer.temporalId = li.uiTemporalId;
    layer.intra = out->intra;
    layer.tl0PicIdx = tl0PicIdx_;
    layer.idrPicId = idrPicId_;
    VyrH264Nal prefix;
    for (auto& n : nals) {
      // A prefix waits here for the slice that follows it. The sequence prefix, slice, slice gives
      // one full pair and one pair with an empty prefix.
      if (VyrH264NalType(n[0]) == VYR_H264_NAL_PREFIX) {
        prefix = std::move(n);
        continue;
      }
      layer.slices.push_back({std::move(prefix), std::move(n)});
      // A moved-from value has unspecified content, so it is emptied before the next slice can
      // take it.
      prefix.clear();
    }
    out->layers.push_back(std::move(layer));
  }
  // The quantizer is refreshed on base temporal pictures only; if the query fails, the previous
  // value stays.
  if (temporalId == 0) {
    SEncoderStatistics stats;
    std::memset(&stats, 0, sizeof stats);
    if (encoder_->GetOption(ENCODER_OPTION_GET_STATISTICS, &stats) == 0) baseLayerQp_ = stats.uiAverageFrameQP;
  }
  return VYR_H264_ENCODE_OK;
}

// Out-of-range indices are refused and change nothing; the getter answers 0 for them.
bool VyrH264EncoderCore::SetNominalPacketOverhead(uint32_t spatialLayer, uint32_t temporalLayer, uint32_t bits) {
  if (spatialLayer >= VYR_H264_MAX_SPATIAL_LAYERS || temporalLayer >= VYR_H264_SVC_TEMPORAL_LAYERS) return false;
  packetOverhead_[spatialLayer][temporalLayer] = bits;
  return true;
}

uint32_t VyrH264EncoderCore::nominalPacketOverhead(uint32_t spatialLayer, uint32_t temporalLayer) const {
  if (spatialLayer >= VYR_H264_MAX_SPATIAL_LAYERS || temporalLayer >= VYR_H264_SVC_TEMPORAL_LAYERS) return 0;
  return packetOverhead_[spatialLayer][temporalLayer];
}

// The user pointer is handed back unchanged with each event, so it must stay valid while the
// handler is set. A null handler turns reporting off.
void VyrH264EncoderCore::SetDegradationHandler(VyrH264DegradationHandler handler, void* user) {
  degradationHandler_ = handler;
  degradationUser_ = user;
}

// Runs the handler directly on the calling thread; with none set, the event is dropped.
void VyrH264EncoderCore::ReportDegradation(const VyrH264DegradationEvent& event) {
  if (degradationHandler_) degradationHandler_(degradationUser_, event);
}
