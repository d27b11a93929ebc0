// The media-file backed player; see FilePlayer for its threading.
#pragma once

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/modules/media_file/media_file.h"
#include "ostra/modules/utility/audio/audio_coder.h"
#include "ostra/modules/utility/audio/file_player.h"

namespace ostra {

// Joins a media file module, a decoder and a resampler into one pull chain. The start and stop
// calls keep the codec and both frame counters in step, so a change to one of them needs the
// others considered.
class FilePlayerImpl : public FilePlayer {
 public:
  FilePlayerImpl(uint32_t instanceID, FileFormats fileFormat);
  ~FilePlayerImpl() override;

  int Get10msAudioFromFile(int16_t* outBuffer, int& lengthInSamples, int frequencyInHz) override;
  int32_t RegisterModuleFileCallback(FileCallback* callback) override;
  int32_t StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition, float volumeScaling,
                           uint32_t notification, uint32_t stopPosition, const CodecInst* codecInst) override;
  int32_t StartPlayingFile(InStream& sourceStream, uint32_t startPosition, float volumeScaling,
                           uint32_t notification, uint32_t stopPosition, const CodecInst* codecInst) override;
  int32_t StopPlayingFile() override;
  bool IsPlayingFile() const override;
  int32_t GetPlayoutPosition(uint32_t& durationMs) override;
  int32_t AudioCodec(CodecInst& audioCodec) const override;
  int32_t Frequency() const override;
  int32_t SetAudioScaling(float scaleFactor) override;

 private:
  int32_t SetUpAudioDecoder();

  uint32_t _instanceID;
  int32_t _fileFormat;
  // Created in the constructor and destroyed in the destructor, so it outlasts each start and
  // stop.
  MediaFile* _fileModule;
  uint32_t _decodedLengthInMS = 0;
  AudioCoder _audioDecoder;
  // Codec of the open source; plfreq 0 means nothing is started.
  CodecInst _codec;
  int32_t _numberOf10MsPerFrame = 0;
  // Calls since the last encoded frame was read, compared with _numberOf10MsPerFrame.
  int32_t _numberOf10MsInDecoder = 0;
  Resampler _resampler;
  float _scaling = 1.0f;
};

}  // namespace ostra
