// The H.264 encoding core over libopenh264: one to three spatial layers in
// SVC syntax (or one plain H.264 layer), four temporal layers for SVC,
// size-limited slices and frame skipping under rate control. After each
// encode it walks the layers' NAL units into a coded frame and numbers the
// frames as RTP SVC needs (TL0PICIDX, IDRPICID), which the library lacks.
//
// Owned by one encoder plug-in; called on its encoder thread, the
// configuration also from the sender's thread, under the plug-in's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vyr/Sdk/VyrYuvImage.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcPacketizer.h"

class ISVCEncoder;

constexpr uint32_t VYR_H264_MAX_SPATIAL_LAYERS = 3;
constexpr uint32_t VYR_H264_SVC_TEMPORAL_LAYERS = 4;

struct VyrH264EncoderSettings {
  bool svc = true;
  uint32_t width = 32;
  uint32_t height = 32;
  uint32_t spatialLayers = 2;
  float frameRate = 30;
  uint32_t targetBitRate = 320000;  // bit/s
  uint32_t sliceSize = 1200;        // bytes the size-limited slices aim at
  // Slices of the base spatial layer, whose first slice of an intra frame
  // shares its payload with the parameter sets; 0 = sliceSize.
  uint32_t baseLayerSliceSize = 0;
  bool frameSkip = true;
};

enum VyrH264EncodeResult {
  VYR_H264_ENCODE_OK = 0,
  VYR_H264_ENCODE_SKIPPED = 1,  // rate control dropped the frame
  VYR_H264_ENCODE_ERROR = 2,
};

// What the encoder plug-in answers when asked which codec core it runs.
constexpr uint32_t VYR_H264_ENCODER_CORE = 1;

// A graceful-degradation event: kind 1 downsample, 2 upsample, then the
// layer sizes.
struct VyrH264DegradationEvent {
  uint32_t kind = 0;
  std::vector<uint32_t> sizes;
};
using VyrH264DegradationHandler = void (*)(void* user, const VyrH264DegradationEvent& event);

class VyrH264EncoderCore {
 public:
  VyrH264EncoderCore();
  ~VyrH264EncoderCore();
  VyrH264EncoderCore(const VyrH264EncoderCore&) = delete;
  VyrH264EncoderCore& operator=(const VyrH264EncoderCore&) = delete;

  // (Re)starts the library with the settings; the next frame is intra.
  // Returns the library's error code, 0 on success.
  int Configure(const VyrH264EncoderSettings& settings);
  const VyrH264EncoderSettings& settings() const { return settings_; }
  bool configured() const { return encoder_ != nullptr; }
  void SetBitRate(uint32_t bitsPerSecond);
  void SetFrameRate(float fps);
  VyrH264EncodeResult Encode(const VyrYuvImage& image, bool forceIntra, int64_t timestampMs,
                             VyrH264SvcCodedFrame* out);
  // The SPS, subset SPS and PPS units of the current configuration.
  std::vector<VyrH264Nal> ParameterSets();
  // The scalability information SEI of the current configuration.
  VyrH264Nal ScalabilitySei() const;
  // The quantizer of the latest base temporal frame.
  uint32_t baseLayerQp() const { return baseLayerQp_; }
  // The owner's option, kept as it was given.
  void SetOption(int32_t option) { option_ = option; }
  int32_t option() const { return option_; }
  // The per-layer preset (0 to 3). The library has one preset, so the mode
  // is kept for its readers.
  void SetCodecMode(uint32_t mode) { codecMode_ = mode; }
  uint32_t codecMode() const { return codecMode_; }
  // What one packet of a spatial and temporal layer costs beyond its coded
  // bits (RTP, UDP, IP and the payload's own headers), in bits. The
  // library's rate control takes no such figure; it is kept per layer as
  // set. False for a layer out of range.
  bool SetNominalPacketOverhead(uint32_t spatialLayer, uint32_t temporalLayer, uint32_t bits);
  uint32_t nominalPacketOverhead(uint32_t spatialLayer, uint32_t temporalLayer) const;
  // Who hears of the core's graceful degradation. The library makes no
  // such events itself; ReportDegradation hands one to the handler.
  void SetDegradationHandler(VyrH264DegradationHandler handler, void* user);
  void ReportDegradation(const VyrH264DegradationEvent& event);

 private:
  void Release();
  ISVCEncoder* encoder_ = nullptr;
  VyrH264EncoderSettings settings_;
  uint8_t tl0PicIdx_ = 0;
  uint16_t idrPicId_ = 0;
  bool haveIntra_ = false;
  uint32_t baseLayerQp_ = 0;
  int32_t option_ = 0;
  uint32_t codecMode_ = 0;
  uint32_t packetOverhead_[VYR_H264_MAX_SPATIAL_LAYERS][VYR_H264_SVC_TEMPORAL_LAYERS] = {};
  VyrH264DegradationHandler degradationHandler_ = nullptr;
  void* degradationUser_ = nullptr;
};

// Spatial layer i's size (0 the lowest) for a top size and a layer count:
// each layer below halves the one above, kept even.
void VyrH264LayerSize(uint32_t width, uint32_t height, uint32_t layers, uint32_t index, uint32_t* w, uint32_t* h);
