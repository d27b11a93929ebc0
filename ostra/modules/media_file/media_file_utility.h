// Reading and writing of the voice engine's audio files: WAV, raw 16-bit
// PCM, iLBC files with their text header, pre-encoded frames with length
// prefixes, and AVI through AviFile. One object serves one playout or one
// recording; the media file module calls it under its own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/modules/media_file/avi_file.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"

namespace ostra {

class ModuleFileUtility {
 public:
  explicit ModuleFileUtility(int32_t id);
  ~ModuleFileUtility();
  ModuleFileUtility(const ModuleFileUtility&) = delete;
  ModuleFileUtility& operator=(const ModuleFileUtility&) = delete;

  int32_t InitWavReading(InStream& stream, uint32_t startPointMs = 0, uint32_t stopPointMs = 0);
  int32_t ReadWavDataAsMono(InStream& stream, int8_t* audioBuffer, uint32_t dataLengthInBytes);
  int32_t ReadWavDataAsStereo(InStream& wav, int8_t* audioBufferLeft, int8_t* audioBufferRight,
                              uint32_t bufferLength);
  int32_t InitWavWriting(OutStream& stream, const CodecInst& codecInst);
  int32_t WriteWavData(OutStream& stream, const int8_t* buffer, uint32_t bufferLength);
  int32_t UpdateWavHeader(OutStream& stream);

  int32_t InitPCMReading(InStream& stream, uint32_t startPointMs = 0, uint32_t stopPointMs = 0,
                         uint32_t freqInHz = 16000);
  int32_t ReadPCMData(InStream& stream, int8_t* audioBuffer, uint32_t dataLengthInBytes);
  int32_t InitPCMWriting(OutStream& stream, uint32_t freqInHz = 16000);
  int32_t WritePCMData(OutStream& stream, const int8_t* buffer, uint32_t bufferLength);

  int32_t InitCompressedReading(InStream& stream, uint32_t startPointMs = 0, uint32_t stopPointMs = 0);
  int32_t ReadCompressedData(InStream& stream, int8_t* outData, uint32_t bufferSize);
  int32_t InitCompressedWriting(OutStream& stream, const CodecInst& codecInst);
  int32_t WriteCompressedData(OutStream& stream, const int8_t* inData, uint32_t dataLengthInBytes);

  int32_t InitPreEncodedReading(InStream& stream, const CodecInst& codecInst);
  int32_t ReadPreEncodedData(InStream& stream, int8_t* outData, uint32_t bufferSize);
  int32_t InitPreEncodedWriting(OutStream& stream, const CodecInst& codecInst);
  int32_t WritePreEncodedData(OutStream& stream, const int8_t* inData, uint32_t dataLengthInBytes);

  int32_t InitAviReading(const char* fileName, bool videoOnly, bool loop);
  int32_t ReadAviAudioData(int8_t* outBuffer, uint32_t bufferLengthInBytes);
  int32_t ReadAviVideoData(int8_t* videoBuffer, uint32_t bufferLengthInBytes);
  int32_t InitAviWriting(const char* filename, const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                         bool videoOnly);
  int32_t WriteAviAudioData(const int8_t* audioBuffer, uint32_t bufferLengthInBytes);
  int32_t WriteAviVideoData(const int8_t* videoBuffer, uint32_t bufferLengthInBytes);
  int32_t CloseAviFile();

  int32_t FileDurationMs(const char* fileName, FileFormats fileFormat, uint32_t freqInHz = 16000);
  uint32_t PlayoutPositionMs();
  int32_t codec_info(CodecInst& codecInst);
  int32_t VideoCodecInst(VideoCodec& codecInst);

 private:
  enum MediaFileUtility_CodecType {
    kCodecNoCodec = 0,
    kCodecIsac = 1,
    kCodecIsacSwb = 2,
    kCodecL16_8Khz = 4,
    kCodecL16_16kHz = 5,
    kCodecL16_32Khz = 6,
    kCodecPcmu = 7,
    kCodecPcma = 8,
    kCodecIlbc20Ms = 9,
    kCodecIlbc30Ms = 10,
    kCodecG722 = 11,
  };

  struct WAVE_FMTINFO_header {
    int16_t formatTag = 0;
    int16_t nChannels = 0;
    int32_t nSamplesPerSec = 0;
    int32_t nAvgBytesPerSec = 0;
    int16_t nBlockAlign = 0;
    int16_t nBitsPerSample = 0;
  };

  int32_t ReadWavHeader(InStream& stream);
  int32_t WriteWavHeader(OutStream& stream, uint32_t freqInHz, uint32_t bytesPerSample, uint32_t channels,
                         uint32_t format, uint32_t lengthInBytes);
  int32_t ReadWavData(InStream& stream, uint8_t* buffer, uint32_t dataLengthInBytes);
  int32_t InitWavCodec(uint32_t samplesPerSec, uint32_t channels, uint32_t bitsPerSample, uint32_t formatTag);
  int32_t set_codec_info(const CodecInst& codecInst);
  void ResetCodecInfo();

  int32_t id_;
  WAVE_FMTINFO_header wav_format_obj_;
  uint32_t data_size_ = 0;
  uint32_t read_size_in_bytes_ = 0;
  uint32_t read_pos_ = 0;
  uint32_t start_pointer_ms_ = 0;
  uint32_t stop_pointer_ms_ = 0;
  uint32_t playout_position_ms_ = 0;
  CodecInst codec_selected_;
  MediaFileUtility_CodecType codec_id_ = kCodecNoCodec;
  uint32_t bytes_per_sample_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  uint8_t temp_data_[1920];
  std::unique_ptr<AviFile> avi_audio_in_file_;
  std::unique_ptr<AviFile> avi_video_in_file_;
  std::unique_ptr<AviFile> avi_out_file_;
  VideoCodec video_codec_info_;
};

}  // namespace ostra
