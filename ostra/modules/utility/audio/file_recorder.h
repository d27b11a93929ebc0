// Writes 10 ms audio frames to a file or output stream, converting or
// compressing each one to match the codec chosen for the recording. Not
// thread-safe by itself; its owner holds its file lock around every call.
#pragma once

#include <cstdint>

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/media_file/media_file.h"
#include "ostra/modules/utility/audio/audio_coder.h"

namespace ostra {

// The file format a recording in `codecInst` is written in: WAV for L16,
// PCMU and PCMA, the compressed format for other codecs, and 16 kHz raw
// PCM when no codec was given, in which case `codecInst` is pointed at
// `fallback`, filled with that format's L16 codec.
FileFormats RecordingFileFormatForCodec(const CodecInst*& codecInst, CodecInst& fallback);

class FileRecorder {
 public:
  // Null for a format other than 1, 2, 4, 7, 8 and 9.
  static FileRecorder* CreateFileRecorder(uint32_t instanceID, FileFormats fileFormat);
  static void DestroyFileRecorder(FileRecorder* recorder);

  FileRecorder(uint32_t instanceID, FileFormats fileFormat);
  virtual ~FileRecorder();
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  virtual int32_t RegisterModuleFileCallback(FileCallback* callback);
  virtual FileFormats RecordingFileFormat() const;
  virtual int32_t StartRecordingAudioFile(const char* fileName, const CodecInst& codecInst,
                                          uint32_t notificationTimeMs, int packingFormat = 2);
  virtual int32_t StartRecordingAudioFile(OutStream& destStream, const CodecInst& codecInst,
                                          uint32_t notificationTimeMs, int packingFormat = 2);
  virtual int32_t StopRecording();
  virtual bool IsRecording() const;
  virtual int32_t codec_info(CodecInst& codecInst) const;
  // playoutTS is not used; kept for the callers' shape.
  virtual int32_t RecordAudioToFile(const AudioFrame& frame, const void* playoutTS = nullptr);

 protected:
  virtual int32_t WriteEncodedAudioData(const int8_t* audioBuffer, uint16_t bufferLength,
                                        uint16_t millisecondsOfData, const void* playoutTS);

 private:
  int32_t SetUpAudioEncoder();

  uint32_t _instanceID;
  FileFormats _fileFormat;
  MediaFile* _moduleFile;
  CodecInst codec_info_;
  int _amrFormat = 2;
  int8_t _audioBuffer[3840];
  AudioCoder _audioEncoder;
  Resampler _audioResampler;
};

}  // namespace ostra
