// The H.264 decoding core over libopenh264: NAL units go in one by one with
// their start code, and a flush ends each access unit and yields its
// picture. The picture is copied into a reference-counted image of its own,
// since the library reuses its buffers for the next picture.
//
// Owned by one decoder front end, used on its dispatcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vyr/Sdk/VyrYuvImage.h"

class ISVCDecoder;

enum VyrH264DecodeStatus {
  VYR_H264_DECODE_OK = 0,
  VYR_H264_DECODE_FAILED = 1,
  VYR_H264_DECODE_NO_PICTURE = 2,
};

// What the decoder plug-in answers when asked which decoding core it runs.
constexpr uint32_t VYR_H264_DECODER_CORE = 2;

class VyrH264DecoderCore {
 public:
  VyrH264DecoderCore();
  ~VyrH264DecoderCore();
  VyrH264DecoderCore(const VyrH264DecoderCore&) = delete;
  VyrH264DecoderCore& operator=(const VyrH264DecoderCore&) = delete;

  bool Open();
  // Starts over: references and parameter sets forgotten.
  bool Reset();
  VyrH264DecodeStatus DecodeNal(const uint8_t* nal, size_t size);
  // Ends the access unit; on OK *image holds a copy of its picture.
  VyrH264DecodeStatus Flush(VyrYuvImage* image);
  // The library's state bits of the latest call.
  int lastState() const { return lastState_; }
  // The core's average luma quantizer of the pictures it decoded; -1 before
  // the first.
  int AverageQp();

 private:
  void Close();
  ISVCDecoder* decoder_ = nullptr;
  int lastState_ = 0;
  uint8_t* scratch_ = nullptr;
  size_t scratchSize_ = 0;
};
