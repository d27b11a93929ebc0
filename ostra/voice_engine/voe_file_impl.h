// The engine's implementation of the file sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_file.h"

namespace ostra {

class SharedData;

class VoEFileImpl : public VoEFile {
 public:
  int StartPlayingFileLocally(int channel, const char fileNameUTF8[1024], bool loop, FileFormats format,
      float volumeScaling, int startPointMs, int stopPointMs) override;
  int StartPlayingFileLocally(int channel, InStream* stream, FileFormats format, float volumeScaling,
      int startPointMs, int stopPointMs) override;
  int StopPlayingFileLocally(int channel) override;
  int IsPlayingFileLocally(int channel) override;
  int ScaleLocalFilePlayout(int channel, float scale) override;
  int StartPlayingFileAsMicrophone(int channel, const char fileNameUTF8[1024], bool loop, bool mixWithMicrophone,
      FileFormats format, float volumeScaling) override;
  int StartPlayingFileAsMicrophone(int channel, InStream* stream, bool mixWithMicrophone, FileFormats format,
      float volumeScaling) override;
  int StopPlayingFileAsMicrophone(int channel) override;
  int IsPlayingFileAsMicrophone(int channel) override;
  int ScaleFileAsMicrophonePlayout(int channel, float scale) override;
  int StartRecordingPlayout(int channel, const char* fileNameUTF8, CodecInst* compression, int maxSizeBytes) override;
  int StopRecordingPlayout(int channel) override;
  int StartRecordingPlayout(int channel, OutStream* stream, CodecInst* compression) override;
  int StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression, int maxSizeBytes) override;
  int StartRecordingMicrophone(OutStream* stream, CodecInst* compression) override;
  int StopRecordingMicrophone() override;
  int GetFileDuration(const char* fileNameUTF8, int& durationMs, FileFormats format) override;
  int GetPlaybackPosition(int channel, int& positionMs) override;
  int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) override;
  int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8, CodecInst* compression) override;
  int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut, CodecInst* compression) override;
  int ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) override;

 protected:
  explicit VoEFileImpl(SharedData* shared);
  ~VoEFileImpl() override;

 private:
  // Device recording for a microphone recording, unless it runs already.
  int StartDeviceRecordingForMicrophone();
  // The file conversions' loop; `name` is the method's name in its traces.
  int Convert(const char* name, FileFormats inFormat, FileFormats outFormat, const char* fileIn,
              InStream* streamIn, const char* fileOut, OutStream* streamOut, const CodecInst& codec);

  SharedData* shared_;
};

}  // namespace ostra
