// The H.263 codec cores over libavcodec: the H.263+ encoder, configured with
// a size, frame rate and pixel aspect, encoding one YUV 4:2:0 image at a
// given quantizer (our own rate control picks it); and the H.263 decoder,
// giving one image per whole picture.
//
// Each core belongs to one thread at a time (its plug-in's encoder or
// decoder thread); a caller elsewhere takes the plug-in's lock first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vyr/Sdk/VyrYuvImage.h"

// What the cores answer; VyrH263CoreResultName gives the text of the
// "%s (Err #%d)" messages.
enum VyrH263CoreResult {
  VYR_H263_CORE_OK = 0,
  VYR_H263_CORE_NO_CODEC = 1,
  VYR_H263_CORE_NO_MEMORY = 2,
  VYR_H263_CORE_BAD_CONFIG = 3,
  VYR_H263_CORE_NOT_CONFIGURED = 4,
  VYR_H263_CORE_ENCODE_FAILED = 5,
  VYR_H263_CORE_BUFFER_TOO_SMALL = 6,
  VYR_H263_CORE_DECODE_FAILED = 7,
  VYR_H263_CORE_NO_PICTURE = 8,
};
const char* VyrH263CoreResultName(VyrH263CoreResult result);

// What both cores answer when asked which core they are.
constexpr int32_t VYR_H263_CORE_ID = 1;
constexpr uint32_t VYR_H263_MIN_QUANTIZER = 2;
constexpr uint32_t VYR_H263_MAX_QUANTIZER = 31;

struct VyrH263EncoderConfig {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 30;
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;
  // The encoder starts a new GOB once a GOB has this many bytes, so that
  // payloads can be cut at start codes.
  uint32_t segmentBytes = 1000;
};

struct VyrH263EncodedPicture {
  std::vector<uint8_t> data;
  bool intra = false;
};

class VyrH263EncoderCore {
 public:
  VyrH263EncoderCore();
  ~VyrH263EncoderCore();
  VyrH263EncoderCore(const VyrH263EncoderCore&) = delete;
  VyrH263EncoderCore& operator=(const VyrH263EncoderCore&) = delete;

  // Whether libavcodec has the H.263+ encoder.
  static bool IsAvailable();
  const VyrH263EncoderConfig& config() const { return config_; }
  // Opens the codec anew for the configuration; a failure keeps the old one.
  VyrH263CoreResult Configure(const VyrH263EncoderConfig& config);
  // The frame rate only changes the time stamps the codec writes; kept for
  // the next Configure, 0 refused.
  bool SetFrameRate(uint32_t frameRate);
  // A term of 0 or above 255 is refused; takes effect at the next Configure.
  bool SetPixelAspect(uint32_t numerator, uint32_t denominator);
  // Encodes `image` (of the configured size) into at most `maxBytes`.
  VyrH263CoreResult Encode(const VyrYuvImage& image, bool intra, uint32_t quantizer, size_t maxBytes,
                           VyrH263EncodedPicture* out);

 private:
  // `image` already at the size the codec codes.
  VyrH263CoreResult EncodeCoded(const VyrYuvImage& image, bool intra, uint32_t quantizer, size_t maxBytes,
                                VyrH263EncodedPicture* out);
  struct Codec;
  std::unique_ptr<Codec> codec_;
  VyrH263EncoderConfig config_;
  int64_t pictureNumber_ = 0;
};

struct VyrH263DecodedPicture {
  VyrYuvImage image;  // a new image of the decoded size; the caller destructs it
  uint32_t aspectNumerator = 1;
  uint32_t aspectDenominator = 1;
  bool aspectKnown = false;
};

class VyrH263DecoderCore {
 public:
  VyrH263DecoderCore();
  ~VyrH263DecoderCore();
  VyrH263DecoderCore(const VyrH263DecoderCore&) = delete;
  VyrH263DecoderCore& operator=(const VyrH263DecoderCore&) = delete;

  static bool IsAvailable();
  VyrH263CoreResult Open();
  // Decodes one whole picture.
  VyrH263CoreResult Decode(const std::vector<uint8_t>& picture, VyrH263DecodedPicture* out);
  // Forgets the reference pictures (after a reset of the stream).
  void Reset();

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
};
