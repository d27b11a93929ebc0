// The media file module's implementation; threads as in media_file.h.
#pragma once

#include <memory>

#include "ostra/modules/media_file/media_file.h"
#include "ostra/modules/media_file/media_file_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

class MediaFileImpl : public MediaFile {
 public:
  explicit MediaFileImpl(int32_t id);
  ~MediaFileImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t PlayoutAudioData(int8_t* audioBuffer, uint32_t& dataLengthInBytes) override;
  int32_t PlayoutAVIVideoData(int8_t* videoBuffer, uint32_t& dataLengthInBytes) override;
  int32_t PlayoutStereoData(int8_t* audioBufferLeft, int8_t* audioBufferRight, uint32_t& dataLengthInBytes) override;
  int32_t StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs, bool loop, FileFormats format,
                                const CodecInst* codecInst, uint32_t startPointMs, uint32_t stopPointMs) override;
  int32_t StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly, FileFormats format) override;
  int32_t StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs, FileFormats format,
                                  const CodecInst* codecInst, uint32_t startPointMs, uint32_t stopPointMs) override;
  int32_t StopPlaying() override;
  bool IsPlaying() override;
  int32_t PlayoutPositionMs(uint32_t& positionMs) const override;
  int32_t IncomingAudioData(const int8_t* audioBuffer, uint32_t bufferLength) override;
  int32_t IncomingAVIVideoData(const int8_t* videoBuffer, uint32_t bufferLength) override;
  int32_t StartRecordingAudioFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                  uint32_t notificationTimeMs, uint32_t maxSizeBytes) override;
  int32_t StartRecordingVideoFile(const char* fileName, FileFormats format, const CodecInst& codecInst,
                                  const VideoCodec& videoCodecInst, bool videoOnly) override;
  int32_t StartRecordingAudioStream(OutStream& stream, FileFormats format, const CodecInst& codecInst,
                                    uint32_t notificationTimeMs) override;
  int32_t StopRecording() override;
  bool IsRecording() override;
  int32_t RecordDurationMs(uint32_t& durationMs) override;
  bool IsStereo() override;
  int32_t SetModuleFileCallback(FileCallback* callback) override;
  int32_t FileDurationMs(const char* fileName, uint32_t& durationMs, FileFormats format, uint32_t freqInHz) override;
  int32_t codec_info(CodecInst& codecInst) const override;
  int32_t VideoCodecInst(VideoCodec& codecInst) const override;

 private:
  bool ValidFileFormat(FileFormats format, const CodecInst* codecInst) const;
  bool ValidFileName(const char* fileName) const;
  bool ValidFilePositions(uint32_t startPointMs, uint32_t stopPointMs) const;
  int32_t PlayoutData(int8_t* buffer, uint32_t& dataLengthInBytes, bool video);
  int32_t IncomingData(const int8_t* buffer, uint32_t bufferLength, bool video);
  int32_t StartPlayingStream(InStream& stream, const char* fileName, bool loop, uint32_t notificationTimeMs,
                             FileFormats format, const CodecInst* codecInst, uint32_t startPointMs,
                             uint32_t stopPointMs, bool videoOnly);
  int32_t StartRecordingStream(OutStream& stream, const char* fileName, FileFormats format,
                               const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                               uint32_t notificationTimeMs, bool videoOnly);
  void StopPlayingSafe();
  void HandlePlayNotifications(int32_t bytesRead, bool& playEnded, bool& notify, uint32_t& positionMs);

  int32_t id_;
  std::unique_ptr<CriticalSectionWrapper> crit_;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_;
  std::unique_ptr<ModuleFileUtility> ptr_file_utility_;
  CodecInst codec_;
  InStream* ptr_in_stream_ = nullptr;
  OutStream* ptr_out_stream_ = nullptr;
  FileFormats file_format_ = static_cast<FileFormats>(-1);
  uint32_t record_duration_ms_ = 0;
  uint32_t playout_position_ms_ = 0;
  uint32_t notification_ms_ = 0;
  bool is_playing_ = false;
  bool is_recording_ = false;
  bool is_stereo_ = false;
  bool open_file_ = false;
  char file_name_[512] = {0};
  FileCallback* ptr_callback_ = nullptr;  // the caller's; outlives its registration
};

}  // namespace ostra
