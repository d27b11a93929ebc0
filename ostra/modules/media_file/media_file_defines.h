// Vocabulary of the media file module: file formats and the notification
// callback the caller implements; AVI files describe their video with the
// RTP module's VideoCodec. Plain data and interfaces; no thread of their own.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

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

}  // namespace ostra
