// The H.264 SVC and plain H.264 encoder plug-in: frames queued by the
// sender (at most two waiting), encoded on the plug-in's "H264 Encoder"
// thread unless they waited too long, packetized into RTP payloads with the
// attributes the sender, its cache and the rate shaper act on.
//
// Threads: the sender's thread calls the table's operations and SendFrame;
// the encoder thread encodes and hands payloads to the sender. `lock` (the
// base part's) guards the request and rate state; `coreLock` the codec
// core; the input queue has its own lock. No lock is held while a payload
// goes to the sender, so the sender may call back in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264EncoderCore.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcPacketizer.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrPace.h"

enum VyrH264CodecMode : uint32_t { VYR_H264_CODEC_MODE_SVC = 0, VYR_H264_CODEC_MODE_AVC = 2 };
enum VyrH264FrameRequest : int32_t { VYR_H264_FRAME_ANY = 0, VYR_H264_FRAME_INTRA = 3 };

// The owner's configuration: the full picture and, per spatial layer, its
// mode and level (the count of entries is the spatial layer count).
struct VyrH264EncoderConfig {
  uint32_t width = 32;
  uint32_t height = 32;
};
struct VyrH264LayerConfig {
  uint32_t mode = 1;
  uint32_t level = 0;
};

using VyrH264DegradationCallback = void (*)(VyrEncoder* plugIn, const VyrH264DegradationEvent& event, void* user);

struct VyrH264QueuedImage {
  VyrYuvImage image;
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;
  VyrTime elapsedTime = 0;
  VyrTime wallTime = 0;
  VyrTime pushTime = 0;
};

struct VyrH264SvcEncoderPlugIn : VyrEncoder {
  VyrClientSender* sender = nullptr;
  void* userData = nullptr;
  uint32_t codecMode = VYR_H264_CODEC_MODE_SVC;
  uint32_t sourceType = 0;
  uint32_t clockRate = 90000;

  std::mutex coreLock;
  VyrH264EncoderCore core;
  // What the latest configuration means for the packets, under coreLock;
  // the encoder thread takes it into its packetizer before each frame.
  bool configuredSvc = true;
  VyrH264Nal configuredSei;
  uint32_t numThreads = 1;
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;

  // Encoder thread only.
  VyrH264SvcPacketizer packetizer;
  VyrTime previousSampleTime = VYR_TIME_INFINITE;
  uint32_t timestampIncrement = 0;
  VyrTime captureTime = 0;
  int64_t averageFrameAge = 0;  // ms
  uint32_t sentBitsCount = 0;

  // Under `lock`.
  int32_t requestedFrameType = VYR_H264_FRAME_INTRA;
  std::deque<VyrTime> framesIn;     // times frames reached the encoder, last second
  VyrTime framesInSince = 0;        // when framesIn began counting; 0 before a frame
  std::deque<VyrTime> intraFrames;  // times intra frames were encoded, last second
  // The stream's first intra frame goes before any receiver can be reached
  // and is often lost: a FIR after it is answered within the second.
  uint32_t intraFramesEncoded = 0;
  std::deque<VyrTime> encodedFrames;
  uint32_t currentFrameRate = 30;
  VyrTime lastFrameRateUpdate = 0;
  bool paused = false;
  bool resolutionChanged = false;
  VyrH264DegradationCallback degradationCallback = nullptr;
  void* degradationUser = nullptr;
  VyrPace pace;

  // The input queue.
  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<VyrH264QueuedImage> queue;
  bool queueStopped = false;
  bool encoding = false;  // the thread holds a frame it took
  std::thread thread;
};

constexpr size_t VYR_H264_INPUT_QUEUE = 2;
constexpr size_t VYR_H264_MAX_PACKET_PAYLOAD = 1200;
constexpr int64_t VYR_H264_MAX_FRAME_AGE_MS = 40;
constexpr uint32_t VYR_H264_SVC_PACKET_CACHE = 1024;
constexpr uint32_t VYR_H264_MAX_INTRA_PER_SECOND = 1;
// Bits one packet costs beyond its coded bits, for the core's rate control:
// plain H.264; the SVC base layer (PACSI, prefix and aggregation); the
// SVC layers above it.
constexpr uint32_t VYR_H264_AVC_PACKET_OVERHEAD = 384;
constexpr uint32_t VYR_H264_SVC_BASE_PACKET_OVERHEAD = 520;
constexpr uint32_t VYR_H264_SVC_PACKET_OVERHEAD = 472;
// The codec mode that leaves the core's mode as it is.
constexpr uint32_t VYR_H264_CODEC_MODE_KEEP = 4;

const VyrEncoderPlugIn* VyrH264SvcEncoderPlugInGetTable();

// What the owner calls directly.
// Whether `e` is one of this plug-in's encoders (another codec may be
// registered under an H.264 name).
bool VyrH264SvcEncoderPlugInIsOwn(const VyrEncoder* e);
// The configuration in force: the full picture and one entry per spatial
// layer.
void VyrH264SvcEncoderPlugInGetParams(VyrEncoder* e, VyrH264EncoderConfig* config,
                                      std::vector<VyrH264LayerConfig>* layers);
bool VyrH264SvcEncoderPlugInSetParams(VyrEncoder* e, const VyrH264EncoderConfig& config,
                                      const std::vector<VyrH264LayerConfig>& layers);
bool VyrH264SvcEncoderPlugInSetNumThreads(VyrEncoder* e, uint32_t count);
bool VyrH264SvcEncoderPlugInSetCodecMode(VyrEncoder* e, uint32_t mode);
void VyrH264SvcEncoderPlugInSetDegradationCallback(VyrEncoder* e, VyrH264DegradationCallback callback, void* user);
// Sets the core's per-packet overhead of every configured layer; false
// (logged) when the core refuses one.
bool VyrH264SvcEncoderPlugInUpdatePacketOverhead(VyrEncoder* e);
// The codec core's degradation event: to the owner's callback when one is
// installed, else nothing (the operating-point record never adapts here).
void VyrPaceSetGdParams(VyrEncoder* e, const VyrH264DegradationEvent& event);
// Bits handed to the sender since the previous call.
uint32_t VyrH264SvcEncoderPlugInSentBits(VyrEncoder* e);
// Frames the encoder thread has taken or dropped so far are done: waits
// until the input queue is empty and the thread is between frames.
void VyrH264SvcEncoderPlugInDrain(VyrEncoder* e);
