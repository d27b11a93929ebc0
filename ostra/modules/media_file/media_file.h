// The media file module: plays audio (and AVI video) from a file or stream
// and records to one, one playout or one recording at a time, with the
// position and duration in ms and notifications. Frames come from the
// engine's audio threads, start, stop and queries from API threads; the
// module lock guards the state, callbacks run under the callback lock only.
#pragma once

#include <cstdint>

#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/utility/module.h"
#include "ostra/system_wrappers/file_wrapper.h"

namespace ostra {

class MediaFile : public Module {
 public:
  static MediaFile* CreateMediaFile(int32_t id);
  static void DestroyMediaFile(MediaFile* module);

  ~MediaFile() override = default;

  virtual int32_t PlayoutAudioData(int8_t* audioBuffer, uint32_t& dataLengthInBytes) = 0;
  virtual int32_t PlayoutAVIVideoData(int8_t* videoBuffer, uint32_t& dataLengthInBytes) = 0;
  virtual int32_t PlayoutStereoData(int8_t* audioBufferLeft, int8_t* audioBufferRight,
                                    uint32_t& dataLengthInBytes) = 0;
  virtual int32_t StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs = 0, bool loop = false,
                                        FileFormats format = kFileFormatPcm16kHz,
                                        const CodecInst* codecInst = nullptr, uint32_t startPointMs = 0,
                                        uint32_t stopPointMs = 0) = 0;
  virtual int32_t StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly, FileFormats format) = 0;
  virtual int32_t StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs = 0,
                                          FileFormats format = kFileFormatPcm16kHz,
                                          const CodecInst* codecInst = nullptr, uint32_t startPointMs = 0,
                                          uint32_t stopPointMs = 0) = 0;
  virtual int32_t StopPlaying() = 0;
  virtual bool IsPlaying() = 0;
  virtual int32_t PlayoutPositionMs(uint32_t& positionMs) const = 0;
  virtual int32_t IncomingAudioData(const int8_t* audioBuffer, uint32_t bufferLength) = 0;
  virtual int32_t IncomingAVIVideoData(const int8_t* videoBuffer, uint32_t bufferLength) = 0;
  virtual int32_t StartRecordingAudioFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                          uint32_t notificationTimeMs = 0, uint32_t maxSizeBytes = 0) = 0;
  virtual int32_t StartRecordingVideoFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                          const VideoCodec& videoCodecInst, bool videoOnly = false) = 0;
  virtual int32_t StartRecordingAudioStream(OutStream& stream, FileFormats format, const CodecInst& codecInst,
                                            uint32_t notificationTimeMs = 0) = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() = 0;
  virtual int32_t RecordDurationMs(uint32_t& durationMs) = 0;
  virtual bool IsStereo() = 0;
  virtual int32_t SetModuleFileCallback(FileCallback* callback) = 0;
  virtual int32_t FileDurationMs(const char* fileName, uint32_t& durationMs, FileFormats format,
                                 uint32_t freqInHz = 16000) = 0;
  virtual int32_t codec_info(CodecInst& codecInst) const = 0;
  virtual int32_t VideoCodecInst(VideoCodec& codecInst) const = 0;
};

}  // namespace ostra
