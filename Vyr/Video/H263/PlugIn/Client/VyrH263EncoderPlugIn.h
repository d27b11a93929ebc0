// The H.263 encoder plug-in: frames queued by the sender's thread are
// encoded whole on the plug-in's own thread ("H263 Encoder") and cut into
// H.263+ payloads (RFC 4629) that go out through the plug-in base. Intra
// pictures come at the start, at a new size and on FIR; our own rate
// control picks each picture's quantizer from the target bit rate, and an
// intra picture is encoded again more coarsely until it fits the peer's
// receive cache.
//
// The sender's thread calls the table's slots, the encoder thread runs the
// codec core. `lock` (the base's) guards the fields marked so; it is never
// held while encoding or while a payload is sent, so the session's locks,
// taken on the send path, never nest inside it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/Sdk/VyrQueue.h"
#include "Vyr/Sdk/VyrThread.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"

constexpr uint32_t VYR_H263_MAX_PACKET_PAYLOAD = 1200;
constexpr uint32_t VYR_H263_INITIAL_BIT_RATE = 181000;
constexpr uint32_t VYR_H263_DEFAULT_CLOCK_RATE = 90000;
constexpr uint32_t VYR_H263_DEFAULT_FRAME_RATE = 30;
constexpr uint32_t VYR_H263_INITIAL_SIDE = 32;
constexpr size_t VYR_H263_ENCODER_QUEUE_SIZE = 2;
constexpr size_t VYR_H263_ENCODE_BUFFER_SIZE = 409600;
// More intra frames than this in one second and a FIR is ignored.
constexpr uint32_t VYR_H263_MAX_INTRA_PER_SECOND = 2;
// An intra picture must stay under the peer's 64-packet receive cache, or a
// late packet of it finds the picture's start already gone.
constexpr uint32_t VYR_H263_MAX_INTRA_PAYLOADS = 63;
constexpr uint32_t VYR_H263_INITIAL_QUANTIZER = 12;

// One queued frame: the shared image and its times.
struct VyrH263InputImage {
  VyrYuvImage image;
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;
  VyrTime elapsedTime = 0;
  VyrTime wallTime = VYR_TIME_INFINITE;
  VyrTime pushTime = 0;
};

// Times of events in the last second.
class VyrH263WindowCounter {
 public:
  void Add(VyrTime now);
  uint32_t CountAt(VyrTime now);
  // Whether the first event is a whole window old.
  bool IsFull(VyrTime now) const { return haveFirst_ && now - first_ >= VYR_TIME_NANOS_PER_SECOND; }

 private:
  std::deque<VyrTime> times_;
  VyrTime first_ = 0;
  bool haveFirst_ = false;
};

struct VyrH263EncoderPlugIn : VyrEncoder {
  VyrClientSourceDescription source;
  void* userData = nullptr;
  // The encoder thread's own.
  VyrH263EncoderCore core;
  uint32_t quantizer = VYR_H263_INITIAL_QUANTIZER;
  VyrTime previousSampleTime = VYR_TIME_INFINITE;
  uint32_t timestampIncrement = 0;
  VyrTime captureTime = 0;
  uint32_t frameCounter = 0;
  uint64_t sentBytes = 0;
  uint32_t packetsSent = 0;
  bool currentFrameIntra = false;
  // Under `lock`.
  uint32_t maxPacketPayload = VYR_H263_MAX_PACKET_PAYLOAD;
  uint32_t bitRate = VYR_H263_INITIAL_BIT_RATE;
  uint32_t clockRate = VYR_H263_DEFAULT_CLOCK_RATE;
  uint32_t frameRate = VYR_H263_DEFAULT_FRAME_RATE;
  uint32_t configuredWidth = 0;
  uint32_t configuredHeight = 0;
  bool intraRequested = true;
  bool resolutionChanged = false;
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;
  VyrH263WindowCounter framesTaken;
  VyrH263WindowCounter intraFrames;
  int32_t codecOption = 0;
  // The queue locks itself.
  VyrQueue<VyrH263InputImage> queue{VYR_H263_ENCODER_QUEUE_SIZE};
  std::unique_ptr<VyrThread> thread;
};

VyrEncoder* VyrH263EncoderPlugInNew(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                                    VyrClientSender* sender, void* userData);
void VyrH263EncoderPlugInDelete(VyrEncoder* encoder);
bool VyrH263EncoderPlugInSendFrame(VyrEncoder* encoder, const VyrVideoFrame& frame);
void VyrH263EncoderPlugInGetInputFormats(std::vector<uint32_t>* formats);
void VyrH263EncoderPlugInSetCaptureSize(VyrEncoder* encoder, uint32_t width, uint32_t height);
void VyrH263EncoderPlugInSetFrameRate(VyrEncoder* encoder, uint32_t frameRate);
void VyrH263EncoderPlugInSetBitRate(VyrEncoder* encoder, uint32_t bitsPerSecond);
uint32_t VyrH263EncoderPlugInGetFrameRate(VyrEncoder* encoder);
uint32_t VyrH263EncoderPlugInGetNominalBitRate(VyrEncoder* encoder);
uint32_t VyrH263EncoderPlugInGetMaxBitRate(VyrEncoder* encoder);
void VyrH263EncoderPlugInGetBitRateRange(VyrEncoder* encoder, uint32_t* minimum, uint32_t* maximum);
uint32_t VyrH263EncoderPlugInGetPacketCacheSize(VyrEncoder* encoder);
bool VyrH263EncoderPlugInIsIntraNotPending(VyrEncoder* encoder, uint16_t sequence);
// True when the request was taken.
bool VyrH263EncoderPlugInProcessFir(VyrEncoder* encoder);
void VyrH263EncoderPlugInStop(VyrEncoder* encoder);
int32_t VyrH263EncoderPlugInQueryCore(VyrEncoder* encoder);
void VyrH263EncoderPlugInSetCodecOption(VyrEncoder* encoder, int32_t value);
