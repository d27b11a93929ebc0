// The SDK's media frames: a video frame over a shared YUV 4:2:0 image (with
// pixel aspect, elapsed and presentation times) and an audio frame of
// interleaved 16-bit samples with its channel count and energy level. Both
// start with the media frame head (format key, size, the data they point
// at: the image's pixel buffer or the samples).
//
// Plain values: one holder's thread; a video frame shares its image as
// VyrYuvImage says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vyr/Sdk/VyrMediaFrame.h"
#include "Vyr/Sdk/VyrTime.h"
#include "Vyr/Sdk/VyrYuvImage.h"

// Four ASCII characters, the first in the low byte.
constexpr uint32_t VyrFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t VYR_MEDIA_FORMAT_I420 = VyrFourCC('*', '4', '2', '0');
constexpr uint32_t VYR_MEDIA_FORMAT_PCM = VyrFourCC('*', 'P', 'C', 'M');

// One spatial layer of a decoded picture: its size and whether all of it
// was decoded.
constexpr uint32_t VYR_VIDEO_MAX_LAYERS = 8;
struct VyrVideoLayerInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool complete = false;
};

struct VyrVideoFrame : VyrMediaFrame {
  VyrVideoFrame() { format = VYR_MEDIA_FORMAT_I420; }
  VyrYuvImage image;
  uint32_t pixelAspectNumerator = 1;
  uint32_t pixelAspectDenominator = 1;
  VyrTime elapsedTime = 0;
  VyrTime presentationTime = VYR_TIME_INFINITE;
  // What a decoder tells of the picture: 4 (finest quantizer) to 1, 0 when
  // it does not say; and its spatial layers, the lowest first.
  uint32_t qualityLevel = 0;
  uint32_t layerCount = 0;
  VyrVideoLayerInfo layers[VYR_VIDEO_MAX_LAYERS];
};

// Shares the image; false for an image without pixels or a zero aspect term.
bool VyrVideoFrameConstruct(VyrVideoFrame* frame, const VyrYuvImage& image, uint32_t aspectNumerator,
                            uint32_t aspectDenominator, VyrTime elapsed, VyrTime presentation);
void VyrVideoFrameConstructShared(VyrVideoFrame* frame, const VyrVideoFrame& other);
void VyrVideoFrameDestruct(VyrVideoFrame* frame);
// The frame's picture as YUV 4:2:0: shared when the frame is "*420", else
// converted from the sample its head holds (in the layout its format names,
// of the size `image.width` x `image.height`). False when there is no
// picture or the sample does not convert.
bool VyrVideoFrameTakeImage(const VyrVideoFrame& frame, VyrYuvImage* image);

// Energy not measured.
constexpr uint32_t VYR_AUDIO_ENERGY_UNKNOWN = 0xFFFFFFFF;

struct VyrAudioFrame : VyrMediaFrame {
  VyrAudioFrame() { format = VYR_MEDIA_FORMAT_PCM; }
  int16_t* samples = nullptr;
  size_t samplesPerChannel = 0;
  uint32_t channels = 1;
  uint32_t sampleRate = 0;
  uint32_t energy = VYR_AUDIO_ENERGY_UNKNOWN;
  bool voice = false;  // voice activity, with the energy
};

// Copies samplesPerChannel × channels samples; false for 0 or more than 2
// channels, or when memory fails.
bool VyrAudioFrameConstruct(VyrAudioFrame* frame, const int16_t* samples, size_t samplesPerChannel,
                            uint32_t channels, uint32_t sampleRate, VyrAllocator* allocator);
bool VyrAudioFrameConstructCopy(VyrAudioFrame* frame, const VyrAudioFrame& other);
void VyrAudioFrameDestruct(VyrAudioFrame* frame);
// Sum of squares over all samples, kept in the frame (saturating at the
// largest value below "unknown").
uint32_t VyrAudioFrameComputeEnergy(VyrAudioFrame* frame);
