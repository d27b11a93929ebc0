// Draws the newest frame of a call video proxy into the bound GL
// framebuffer: the three planes go into luminance textures and one quad
// turns them into colour (full-range BT.601), fitted or filled into the
// surface and mirrored on request. Two programs with their own textures
// take turns frame by frame, so an upload never waits for the draw before.
//
// Main thread, with the owning view's GL context current on every call.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Graphics/Color.h"

class KRFTavloVideoProxy;
class KRMTavloIncomingVideoFrame;

// Owns one GL shader object until it is handed out.
class SmartShader {
 public:
  // Null when GL reports an error.
  static std::unique_ptr<SmartShader> initWithShaderType(uint32_t shaderType);
  ~SmartShader();
  SmartShader(const SmartShader&) = delete;
  SmartShader& operator=(const SmartShader&) = delete;
  uint32_t shader() const { return shader_; }
  // Hands the shader to the caller: this object no longer deletes it.
  uint32_t removeShader();

 private:
  SmartShader() = default;
  uint32_t shader_ = 0;
};

enum : int32_t {
  KRFVideoRendererScalingModeFit = 0,
  KRFVideoRendererScalingModeFill = 1,
  KRFVideoRendererScalingModeAuto = 2,
};

class KRFVideoRenderer {
 public:
  static std::unique_ptr<KRFVideoRenderer> initWithTavloVideoProxy(std::shared_ptr<KRFTavloVideoProxy> proxy);
  ~KRFVideoRenderer() = default;
  KRFVideoRenderer(const KRFVideoRenderer&) = delete;
  KRFVideoRenderer& operator=(const KRFVideoRenderer&) = delete;

  // Builds the programs, textures and buffers; false when a program does
  // not build (nothing else is made then).
  bool resetState();
  bool isInitialized() const { return isInitialized_; }
  void setSurfaceWidth_height(int32_t width, int32_t height);
  int32_t scalingMode() const { return scalingMode_; }
  void setScalingMode(int32_t mode);
  float maxClippedAreaFraction() const { return maxClippedAreaFraction_; }
  void setMaxClippedAreaFraction(float fraction);
  bool isMirrored() const { return isMirrored_; }
  void setIsMirrored(bool mirrored);
  plat::Color backgroundColor() const;
  void setBackgroundColor(plat::Color color);
  // Clears to the background colour and draws the proxy's current frame.
  void drawFrame();
  bool hasRenderedVideo() const { return lastDrawnFrame_ != nullptr; }
  const std::shared_ptr<KRMTavloIncomingVideoFrame>& lastDrawnFrame() const { return lastDrawnFrame_; }
  void setLastDrawnFrame(std::shared_ptr<KRMTavloIncomingVideoFrame> frame) { lastDrawnFrame_ = std::move(frame); }

  // The geometry last put into the buffers, four (x, y) corners each.
  const float* scaledYTextureVertices() const { return scaledYTextureVertices_; }
  const float* scaledChromaTextureVertices() const { return scaledChromaTextureVertices_; }
  const float* triangleFanVertices() const { return triangleFanVertices_; }

  // 0 for 0 and above 2^30; else the smallest power of two not below n.
  static int32_t roundUpToPowerOfTwo(int32_t n);
  // 1 (fill) when filling would cut off less than the threshold of the
  // surface's area, else 0 (fit).
  int32_t determineScalingModeForFrameWidth_frameHeight_surfaceWidth_surfaceHeight(int32_t frameWidth,
                                                                                 int32_t frameHeight,
                                                                                 int32_t surfaceWidth,
                                                                                 int32_t surfaceHeight) const;

 private:
  KRFVideoRenderer() = default;
  bool createProgramWithTextureGroupIndex(int32_t group);
  bool loadShaderType_source_outShader(uint32_t type, const char* source, uint32_t* outShader);
  bool updateTextureAtIndex_withSamplerHandle_pitch_height_data(int32_t index, int32_t samplerHandle, int32_t pitch,
                                                                int32_t height, const uint8_t* data);
  bool scaleTextureVerticesWithFrameWidth_frameHeight_yPitch_chromaPitch_vPitch(int32_t width, int32_t height,
                                                                               int32_t yPitch, int32_t chromaPitch,
                                                                               int32_t vPitch);
  bool scaleImageToViewPortIfNeededForFrameWidth_frameHeight(int32_t width, int32_t height);

  bool isMirrored_ = false;
  bool isInitialized_ = false;
  bool recreateProgramNeeded_ = false;
  uint32_t programs_[2] = {0, 0};
  uint32_t textures_[6] = {0, 0, 0, 0, 0, 0};
  int32_t ySamplerHandle_ = -1, uSamplerHandle_ = -1, vSamplerHandle_ = -1;
  uint32_t scaledYTextureVerticesVbo_ = 0, scaledChromaTextureVerticesVbo_ = 0, triangleFanVerticesVbo_ = 0;
  float scaledYTextureVertices_[8] = {};
  float scaledChromaTextureVertices_[8] = {};
  float triangleFanVertices_[8] = {};
  std::shared_ptr<KRFTavloVideoProxy> tavloVideoProxy_;
  std::shared_ptr<KRMTavloIncomingVideoFrame> lastDrawnFrame_;
  float redBackground_ = 0, blueBackground_ = 0, greenBackground_ = 0, alphaBackground_ = 0;
  int32_t frameWidth_ = 0, frameHeight_ = 0;
  int32_t scalingMode_ = KRFVideoRendererScalingModeFit;
  float maxClippedAreaFraction_ = 0;
  // The V plane keeps its own pitch: a decoder may pad U and V differently.
  int32_t yPitch_ = 0, chromaPitch_ = 0, vPitch_ = 0;
  int32_t surfaceWidth_ = 0, surfaceHeight_ = 0;
  bool surfaceSizeChanged_ = false;
  int32_t nextTextureGroup_ = 0;
};
