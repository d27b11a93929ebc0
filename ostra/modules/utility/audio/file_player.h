// Reads audio from a file or input stream and hands it out 10 ms at a time
// as 16-bit PCM, resampled to whatever rate the caller requests and
// multiplied by a volume factor. Not thread-safe by itself; the mixer or
// channel that owns it serialises access with its file lock.
#pragma once

#include <cstdint>

#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"

namespace ostra {

class FilePlayer {
 public:
  // Null for a format other than 1, 2, 4, 7, 8 and 9.
  static FilePlayer* CreateFilePlayer(uint32_t instanceID, FileFormats fileFormat);
  static void DestroyFilePlayer(FilePlayer* player);

  // lengthInSamples is 0 at the end of the data.
  virtual int Get10msAudioFromFile(int16_t* outBuffer, int& lengthInSamples, int frequencyInHz) = 0;
  virtual int32_t RegisterModuleFileCallback(FileCallback* callback) = 0;
  virtual int32_t StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition, float volumeScaling,
                                   uint32_t notification, uint32_t stopPosition = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StartPlayingFile(InStream& sourceStream, uint32_t startPosition, float volumeScaling,
                                   uint32_t notification, uint32_t stopPosition = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StopPlayingFile() = 0;
  virtual bool IsPlayingFile() const = 0;
  virtual int32_t GetPlayoutPosition(uint32_t& durationMs) = 0;
  virtual int32_t AudioCodec(CodecInst& audioCodec) const = 0;
  // -1 before start.
  virtual int32_t Frequency() const = 0;
  // 0 <= scale <= 2.
  virtual int32_t SetAudioScaling(float scaleFactor) = 0;

 protected:
  virtual ~FilePlayer() = default;
};

}  // namespace ostra
