// The peer of the SVC rows: openh264 driven directly, with the layer
// configuration our encoding core sets (spatial layers halving down from
// the picture, the rate split evenly, size-limited slices, the temporal
// layers, medium complexity, one thread), on the same pictures. What our
// core and packetizer cost beyond it is what the rows measure.
#pragma once

#include <wels/codec_api.h>

#include <cstring>
#include <vector>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264EncoderCore.h"

struct Openh264PeerRun {
  bool ok = false;
  int frames = 0;   // pictures that came out coded (not skipped)
  int layers = 0;   // coded layer representations over the run
  size_t bytes = 0;
};

inline Openh264PeerRun EncodeWithOpenh264(const std::vector<VyrYuvImage>& images, int width, int height,
                                          int spatialLayers, uint32_t bitRate, size_t sliceSize) {
  Openh264PeerRun run;
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder) return run;
  int quiet = WELS_LOG_QUIET;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  const bool svc = spatialLayers > 1;
  SEncParamExt p;
  encoder->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = width;
  p.iPicHeight = height;
  p.iTargetBitrate = static_cast<int>(bitRate);
  p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = 30;
  p.iTemporalLayerNum = svc ? static_cast<int>(VYR_H264_SVC_TEMPORAL_LAYERS) : 1;
  p.iSpatialLayerNum = spatialLayers;
  p.bPrefixNalAddingCtrl = svc;
  p.bSimulcastAVC = false;
  p.bEnableFrameSkip = true;
  p.iMultipleThreadIdc = 1;
  p.uiMaxNalSize = static_cast<unsigned>(sliceSize);
  p.uiIntraPeriod = 0;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  for (int i = 0; i < spatialLayers; ++i) {
    SSpatialLayerConfig& l = p.sSpatialLayers[i];
    const int shift = spatialLayers - 1 - i;
    l.iVideoWidth = width >> shift;
    l.iVideoHeight = height >> shift;
    l.fFrameRate = 30;
    l.iSpatialBitrate = static_cast<int>(bitRate / static_cast<uint32_t>(spatialLayers));
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
    l.sSliceArgument.uiSliceSizeConstraint = static_cast<unsigned>(sliceSize);
  }
  if (encoder->InitializeExt(&p) != 0) {
    WelsDestroySVCEncoder(encoder);
    return run;
  }
  int format = videoFormatI420;
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  run.ok = true;
  for (size_t n = 0; n < images.size(); ++n) {
    const VyrYuvImage& image = images[n];
    SSourcePicture pic;
    std::memset(&pic, 0, sizeof pic);
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = image.width;
    pic.iPicHeight = image.height;
    for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
      pic.iStride[plane] = image.pitch[plane];
      pic.pData[plane] = const_cast<uint8_t*>(VyrYuvImageGetPlane(image, static_cast<VyrYuvPlane>(plane)));
    }
    pic.uiTimeStamp = static_cast<long long>(n) * 33;
    SFrameBSInfo bs;
    std::memset(&bs, 0, sizeof bs);
    if (encoder->EncodeFrame(&pic, &bs) != cmResultSuccess) {
      run.ok = false;
      break;
    }
    if (bs.eFrameType == videoFrameTypeSkip || bs.iLayerNum == 0) continue;
    ++run.frames;
    run.layers += bs.iLayerNum;
    run.bytes += static_cast<size_t>(bs.iFrameSizeInBytes);
  }
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return run;
}
