// Vocabulary of the media file module: file formats, the notification
// callback the caller implements, and the video codec description of AVI
// files. Plain data and interfaces; no thread of their own.
#pragma once

#include <cstdint>

namespace ostra {

enum FileFormats {
  kFileFormatWav = 1,
  kFileFormatCompressed = 2,
  kFileFormatAvi = 3,
  kFileFormatPreEncoded = 4,
  kFileFormatPcm16kHz = 7,
  kFileFormatPcm8kHz = 8,
  kFileFormatPcm32kHz = 9,
};

class FileCallback {
 public:
  virtual ~FileCallback() = default;
  virtual void PlayNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void RecordNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void PlayFileEnded(int32_t id) = 0;
  virtual void RecordFileEnded(int32_t id) = 0;
};

enum VideoCodecType { kVideoCodecVP8 = 0, kVideoCodecI420 = 1, kVideoCodecUnknown = 99 };

struct VideoCodec {
  VideoCodecType codecType = kVideoCodecUnknown;
  char plName[32] = {0};
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t maxFramerate = 0;
};

}  // namespace ostra
