// What a codec plug-in and the media session agree on, so that a codec can
// be added without the session knowing it: the plug-in's tables of
// operations, the part every encoder and decoder object shares, and the
// calls back into its sender or receiver.
//
// A table is constant and shared by every object it makes. An object is
// reference counted under its own lock; the last release calls `destroy`.
// Operations run on the thread of whoever holds a reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Vyr/Client/VyrClientTypes.h"
#include "Vyr/Sdk/VyrFrames.h"

struct VyrClientSender;
struct VyrClientReceiver;
struct VyrEncoder;
struct VyrDecoder;

struct VyrEncoderPlugIn {
  VyrEncoder* (*construct)(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                           VyrClientSender* sender, void* userData) = nullptr;
  void (*destroy)(VyrEncoder* encoder) = nullptr;
  bool (*encode)(VyrEncoder* encoder, const VyrVideoFrame& frame) = nullptr;
  void (*setSize)(VyrEncoder* encoder, uint32_t width, uint32_t height) = nullptr;
  void (*setFrameRate)(VyrEncoder* encoder, uint32_t frameRate) = nullptr;
  void (*setTargetBitRate)(VyrEncoder* encoder, uint32_t bitsPerSecond) = nullptr;
  uint32_t (*nominalBitRate)(VyrEncoder* encoder) = nullptr;
  uint32_t (*maxBitRate)(VyrEncoder* encoder) = nullptr;
  void (*bitRateRange)(VyrEncoder* encoder, uint32_t* minimum, uint32_t* maximum) = nullptr;
  uint32_t (*packetCacheSize)(VyrEncoder* encoder) = nullptr;
  bool (*nackNeeded)(VyrEncoder* encoder, uint16_t sequence) = nullptr;
  void (*requestIntra)(VyrEncoder* encoder) = nullptr;
  void (*enableChanged)(VyrEncoder* encoder) = nullptr;
  void (*stop)(VyrEncoder* encoder) = nullptr;  // optional
  void (*pause)(VyrEncoder* encoder) = nullptr;
  void (*resume)(VyrEncoder* encoder) = nullptr;
  bool (*wantsRtx)(const VyrClientFormat& media) = nullptr;
  uint32_t (*qualityLevel)(VyrEncoder* encoder) = nullptr;
  // The frame rate the encoder runs at (0 while it cannot tell yet).
  uint32_t (*frameRate)(VyrEncoder* encoder) = nullptr;
  // Which codec core the plug-in runs; a constant of the core's.
  uint32_t (*queryCore)(VyrEncoder* encoder) = nullptr;
  // One integer the codec core keeps for its owner.
  void (*setCodecOption)(VyrEncoder* encoder, int32_t option) = nullptr;
  // A data source's shaper queue crossed its delay threshold (true) or
  // came back under it (false): the encoder holds its output meanwhile.
  void (*setPaused)(VyrEncoder* encoder, bool paused) = nullptr;
};

struct VyrDecoderPlugIn {
  VyrDecoder* (*construct)(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                           VyrClientReceiver* receiver, void* userData) = nullptr;
  void (*destroy)(VyrDecoder* decoder) = nullptr;
  void (*processPacket)(VyrDecoder* decoder, const VyrRtpHeader& header, const std::vector<uint8_t>& payload) =
      nullptr;
  uint32_t (*nackWindow)(VyrDecoder* decoder) = nullptr;  // optional
  uint32_t (*queryCore)(VyrDecoder* decoder) = nullptr;   // optional: which decoding core it runs
};

// Plug-ins derive their objects from these and fill them with the
// constructors below. `owner` is the sender or receiver, which outlives the
// objects it holds.
struct VyrEncoder {
  VyrClientFormat media;
  std::recursive_mutex lock;
  int32_t refs = 1;
  const VyrEncoderPlugIn* ops = nullptr;
  VyrClientSender* owner = nullptr;
  uint32_t (*sendOverride)(VyrEncoder*, const std::vector<uint8_t>&, const VyrEncoderPacketInfo&) = nullptr;
  uint32_t (*bitRateOverride)(VyrEncoder*) = nullptr;
  virtual ~VyrEncoder() = default;
};

struct VyrDecoder {
  VyrClientFormat media;
  std::recursive_mutex lock;
  // Counted without the lock: the receiver takes a reference for each
  // packet under its own lock, while a decoder thread holding this lock
  // asks the receiver for the elapsed time, so a count under this lock
  // would take the two locks in both orders.
  std::atomic<int32_t> refs{1};
  const VyrDecoderPlugIn* ops = nullptr;
  VyrClientReceiver* owner = nullptr;
  virtual ~VyrDecoder() = default;
};

void VyrEncoderConstruct(VyrEncoder* e, const VyrEncoderPlugIn* ops, const VyrClientFormat& media,
                         VyrClientSender* owner);
void VyrEncoderAddRef(VyrEncoder* e);
void VyrEncoderRelease(VyrEncoder* e);
void VyrDecoderConstruct(VyrDecoder* d, const VyrDecoderPlugIn* ops, const VyrClientFormat& media,
                         VyrClientReceiver* owner);
void VyrDecoderAddRef(VyrDecoder* d);
void VyrDecoderRelease(VyrDecoder* d);

// Services for encoders.
uint32_t VyrEncoderSendPacket(VyrEncoder* e, const std::vector<uint8_t>& payload, const VyrEncoderPacketInfo& info,
                              bool newFrame);
uint32_t VyrEncoderGetSendBitRate(VyrEncoder* e);

// Services for decoders, forwarded to the receiver.
void VyrDecoderDeliverFrame(VyrDecoder* d, const VyrVideoFrame& frame);
bool VyrDecoderSendFir(VyrDecoder* d);
bool VyrDecoderClearFir(VyrDecoder* d);
bool VyrDecoderPacketNeeded(VyrDecoder* d, uint16_t sequence);
bool VyrDecoderPacketNotNeeded(VyrDecoder* d, uint16_t sequence);
bool VyrDecoderIsPacketRequested(VyrDecoder* d, uint16_t sequence);
VyrTime VyrDecoderGetElapsedTime(VyrDecoder* d, uint32_t rtpTimestamp);
