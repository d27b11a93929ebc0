#include "Vyr/Sdk/VyrFrames.h"

#include <cstring>

namespace {
constexpr uint32_t kMaxAudioChannels = 2;
}  // namespace

bool VyrVideoFrameConstruct(VyrVideoFrame* frame, const VyrYuvImage& image, uint32_t aspectNumerator,
                            uint32_t aspectDenominator, VyrTime elapsed, VyrTime presentation) {
  *frame = VyrVideoFrame{};
  if (image.buffer == nullptr || aspectNumerator == 0 || aspectDenominator == 0) return false;
  VyrYuvImageConstructShared(&frame->image, image);
  // The head points at the shared pixels; the image holds their reference.
  frame->object = image.buffer;
  frame->size = image.buffer->capacity;
  frame->allocator = image.buffer->allocator;
  frame->pixelAspectNumerator = aspectNumerator;
  frame->pixelAspectDenominator = aspectDenominator;
  frame->elapsedTime = elapsed;
  frame->presentationTime = presentation;
  return true;
}

void VyrVideoFrameConstructShared(VyrVideoFrame* frame, const VyrVideoFrame& other) {
  *frame = other;
  VyrYuvImageConstructShared(&frame->image, other.image);
}

void VyrVideoFrameDestruct(VyrVideoFrame* frame) {
  VyrYuvImageDestruct(&frame->image);
  *frame = VyrVideoFrame{};
}

bool VyrAudioFrameConstruct(VyrAudioFrame* frame, const int16_t* samples, size_t samplesPerChannel,
                            uint32_t channels, uint32_t sampleRate, VyrAllocator* allocator) {
  *frame = VyrAudioFrame{};
  if (channels == 0 || channels > kMaxAudioChannels || (samples == nullptr && samplesPerChannel > 0)) return false;
  const size_t count = samplesPerChannel * channels;
  if (count > 0) {
    frame->samples = static_cast<int16_t*>(VyrAllocate(allocator, count * sizeof(int16_t)));
    if (frame->samples == nullptr) return false;
    std::memcpy(frame->samples, samples, count * sizeof(int16_t));
  }
  frame->allocator = allocator;
  frame->object = frame->samples;
  frame->size = count * sizeof(int16_t);
  frame->samplesPerChannel = samplesPerChannel;
  frame->channels = channels;
  frame->sampleRate = sampleRate;
  return true;
}

bool VyrAudioFrameConstructCopy(VyrAudioFrame* frame, const VyrAudioFrame& other) {
  if (!VyrAudioFrameConstruct(frame, other.samples, other.samplesPerChannel, other.channels, other.sampleRate,
                              other.allocator)) {
    return false;
  }
  frame->energy = other.energy;
  return true;
}

void VyrAudioFrameDestruct(VyrAudioFrame* frame) {
  VyrFree(frame->allocator, frame->samples, frame->samplesPerChannel * frame->channels * sizeof(int16_t));
  *frame = VyrAudioFrame{};
}

uint32_t VyrAudioFrameComputeEnergy(VyrAudioFrame* frame) {
  uint64_t sum = 0;
  const size_t count = frame->samplesPerChannel * frame->channels;
  const uint64_t ceiling = VYR_AUDIO_ENERGY_UNKNOWN - 1;
  for (size_t i = 0; i < count && sum < ceiling; ++i) {
    const int64_t s = frame->samples[i];
    sum += static_cast<uint64_t>(s * s);
  }
  frame->energy = static_cast<uint32_t>(sum < ceiling ? sum : ceiling);
  return frame->energy;
}

bool VyrVideoFrameTakeImage(const VyrVideoFrame& frame, VyrYuvImage* image) {
  if (frame.format == VYR_MEDIA_FORMAT_I420) {
    if (frame.image.buffer == nullptr) return false;
    VyrYuvImageConstructShared(image, frame.image);
    return true;
  }
  const auto* sample = static_cast<const uint8_t*>(VyrMediaFrameGetData(&frame));
  return VyrYuvImageConstructFromSample(image, sample, frame.size, frame.image.width, frame.image.height, frame.format,
                                        frame.allocator);
}
