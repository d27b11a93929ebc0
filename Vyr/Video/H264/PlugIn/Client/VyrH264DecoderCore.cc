/*
 * Wraps one library decoder that Open creates and Close destroys; while none is open, decoding
 * calls fail. DecodeNal copies a unit behind a start code into a scratch buffer and feeds it in,
 * and Flush then closes the access unit and copies the picture out. Both record the library's
 * state bits in lastState_.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264DecoderCore.h"

#include <wels/codec_api.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr unsigned char kAllLayers = 0xFF;
constexpr int kNoQp = -1;

}  // namespace

VyrH264DecoderCore::VyrH264DecoderCore() = default;
VyrH264DecoderCore::~VyrH264DecoderCore() {
  Close();
  // Close leaves the scratch buffer alone, so it survives a Reset and is freed here.
  std::free(scratch_);
}

void VyrH264DecoderCore::Close() {
  if (!decoder_) return;
  decoder_->Uninitialize();
  WelsDestroyDecoder(decoder_);
  decoder_ = nullptr;
}

bool VyrH264DecoderCore::Open() {
  Close();
  if (WelsCreateDecoder(&decoder_) != 0 || !decoder_) {
    decoder_ = nullptr;
    return false;
  }
  int quiet = WELS_LOG_QUIET;
  decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
  SDecodingParam param;
  std::memset(&param, 0, sizeof param);
  param.sVideoProperty.size = sizeof param.sVideoProperty;
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
  // A broken picture is reported, not concealed: the front end then asks
  // for what it needs instead of showing a guess.
  param.eEcActiveIdc = ERROR_CON_DISABLE;
  // 0xFF sets no upper bound on the layers, so the highest one present is decoded.
  param.uiTargetDqLayer = kAllLayers;
  if (decoder_->Initialize(&param) != 0) {
    Close();
    return false;
  }
  return true;
}

// The decoder is destroyed and created anew; if that fails, none is left and decoding fails until
// an Open succeeds.
bool VyrH264DecoderCore::Reset() { return Open(); }

VyrH264DecodeStatus VyrH264DecoderCore::DecodeNal(const uint8_t* nal, size_t size) {
  if (!decoder_ || size == 0) return VYR_H264_DECODE_FAILED;
  // A 100-byte NAL unit needs 104 bytes with its start code. The buffer grows to the largest unit
  // seen and never shrinks.
  const size_t total = size + sizeof kStartCode;
  if (total > scratchSize_) {
    // Kept in a separate pointer because a failed realloc leaves the old block allocated, and
    // scratch_ must still own it.
    auto* grown = static_cast<uint8_t*>(std::realloc(scratch_, total));
    if (!grown) return VYR_H264_DECODE_FAILED;
    scratch_ = grown;
    scratchSize_ = total;
  }
  std::memcpy(scratch_, kStartCode, sizeof kStartCode);
  std::memcpy(scratch_ + sizeof kStartCode, nal, size);
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  lastState_ = decoder_->DecodeFrame2(scratch_, static_cast<int>(total), planes, &info);
  return lastState_ == dsErrorFree ? VYR_H264_DECODE_OK : VYR_H264_DECODE_FAILED;
}

int VyrH264DecoderCore::AverageQp() {
  if (!decoder_) return kNoQp;
  SDecoderStatistics stats;
  std::memset(&stats, 0, sizeof stats);
  if (decoder_->GetOption(DECODER_OPTION_GET_STATISTICS, &stats) != 0) return kNoQp;
  return stats.iAvgLumaQp;
}

VyrH264DecodeStatus VyrH264DecoderCore::Flush(VyrYuvImage* image) {
  if (!decoder_) return VYR_H264_DECODE_FAILED;
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  // A null buffer of length 0 tells the library that the access unit is complete.
  lastState_ = decoder_->DecodeFrame2(nullptr, 0, planes, &info);
  // The picture is looked for before the state, so one that comes with error bits is still handed
  // out, with the bits left in lastState_.
  if (info.iBufferStatus != 1 || !planes[0]) {
    return lastState_ == dsErrorFree ? VYR_H264_DECODE_NO_PICTURE : VYR_H264_DECODE_FAILED;
  }
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  // Both chroma planes share the stride at index 1.
  if (!VyrYuvImageConstructFromI420(image, planes[0], b.iStride[0], planes[1], b.iStride[1], planes[2], b.iStride[1],
                                    b.iWidth, b.iHeight, nullptr))
    return VYR_H264_DECODE_FAILED;
  return VYR_H264_DECODE_OK;
}
