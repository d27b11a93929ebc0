// AVI files (RIFF "AVI " with "hdrl", stream lists, "movi" and "idx1") with
// at most one video and one audio stream: one object writes a file, or reads
// one stream of it, one chunk per call. Used by one media file utility at a
// time; the object's lock guards it against calls from several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

class AviFile {
 public:
  enum AVIStreamType { AVI_AUDIO = 0, AVI_VIDEO = 1 };

  // The members follow the "avih" chunk: fourteen 32-bit values, 56 bytes. dwMicroSecPerFrame is
  // the frame period, so 25 frames per second gives 1000000 / 25 = 40000.
  struct AVIMAINHEADER {
    uint32_t dwMicroSecPerFrame = 0;
    uint32_t dwMaxBytesPerSec = 0;
    uint32_t dwPaddingGranularity = 0;
    uint32_t dwFlags = 0;
    uint32_t dwTotalFrames = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwStreams = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwReserved[4] = {0};
  };

  // Has the 56-byte "strh" layout. dwRate divided by dwScale is the number of units per second:
  // rate 30000 with scale 1001 is about 29.97 video frames per second. dwLength counts the same
  // units, so length * scale / rate gives seconds.
  struct AVISTREAMHEADER {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    // Four 16-bit values, unlike the 32-bit RECT of the Windows API; wider members would make the
    // header longer than its 56 bytes.
    struct {
      int16_t left = 0, top = 0, right = 0, bottom = 0;
    } rcFrame;
  };

  struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    uint32_t biWidth = 0;
    uint32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    uint32_t biXPelsPerMeter = 0;
    uint32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
  };

  // The members add up to 18 bytes, but 4-byte alignment usually makes sizeof 20, so sizeof is not
  // the length of this data in a file. For 16-bit mono PCM at 16000 Hz nBlockAlign is 2 and
  // nAvgBytesPerSec 32000.
  struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
  };

  // Puts the first character in the lowest byte, so the value stored little-endian, as RIFF does,
  // spells the tag in reading order: 'R','I','F','F' gives 0x46464952. The casts to uint8_t come
  // first because a negative char would be sign-extended over the other characters' bits.
  static constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
  }

  AviFile();
  ~AviFile();
  // The object holds a raw FILE pointer; a copy would share it, and both objects could close the
  // same file.
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  int32_t Open(AVIStreamType streamType, const char* fileName, bool loop = false);
  int32_t ReadVideo(uint8_t* data, int32_t& length);
  int32_t ReadAudio(uint8_t* data, int32_t& length);
  int32_t GetVideoStreamInfo(AVISTREAMHEADER& videoStreamHeader, BITMAPINFOHEADER& bitmapInfo, char* codecConfigParameters,
                             int32_t& configLength);
  int32_t GetAudioStreamInfo(WAVEFORMATEX& waveHeader);
  int32_t SetVideoStream(const AVISTREAMHEADER& videoStreamHeader, const BITMAPINFOHEADER& bitMapInfoHeader,
                         const uint8_t* codecConfigParams, int32_t codecConfigParamsLength);
  int32_t SetAudioStream(const AVISTREAMHEADER& audioStreamHeader, const WAVEFORMATEX& waveFormatHeader);
  int32_t Create(const char* fileName);
  int32_t WriteVideo(const uint8_t* data, int32_t length);
  int32_t WriteAudio(const uint8_t* data, int32_t length);
  int32_t Close();

 private:
  enum Mode { kNone, kRead, kWrite };
  // The four 32-bit values of a 16-byte "idx1" entry. Unlike the header structs it has no default
  // values, so a local entry is indeterminate until all four are set.
  struct IndexEntry {
    uint32_t ckid, flags, offset, size;
  };

  int32_t ReadMoviSubChunk(uint8_t* data, int32_t& length, uint32_t tag1, uint32_t tag2 = 0);
  int32_t ReadHeaders();
  int32_t ReadStreamList(uint32_t list_end);
  bool ReadU32(uint32_t& v);
  bool ReadU16(uint16_t& v);
  bool Skip(long bytes);
  size_t PutU32(uint32_t v);
  size_t PutU16(uint16_t v);
  size_t PutBytes(const void* p, size_t n);
  // In RIFF a chunk's size stands before its data, so it is known only once the data has been
  // written; FillSize takes a position for that reason.
  long PutSizePlaceholder();
  void FillSize(long size_pos);
  int32_t WriteChunk(uint32_t ckid, const uint8_t* data, int32_t length, int32_t& count);
  void CloseRead();
  void CloseWrite();
  void Reset();

  std::unique_ptr<CriticalSectionWrapper> crit_;
  FILE* file_ = nullptr;
  Mode mode_ = kNone;
  AVIMAINHEADER main_header_;
  AVISTREAMHEADER video_stream_header_;
  BITMAPINFOHEADER bitmap_info_;
  uint8_t video_config_[64] = {0};
  int32_t video_config_length_ = 0;
  char video_stream_name_[32] = {0};
  AVISTREAMHEADER audio_stream_header_;
  WAVEFORMATEX wave_format_;
  uint8_t audio_config_[64] = {0};
  int32_t audio_config_length_ = 0;
  char audio_stream_name_[32] = {0};
  std::vector<uint8_t> write_codec_config_;
  bool has_video_ = false;
  bool has_audio_ = false;
  int video_stream_number_ = 0;
  int audio_stream_number_ = 0;
  int stream_counter_ = 0;
  uint32_t movi_size_ = 0;
  long data_start_ = 0;
  bool read_open_ = false;
  bool opened_as_video_ = false;
  bool loop_ = false;
  long bytes_read_ = 0;
  uint32_t frames_read_ = 0;
  long riff_size_pos_ = 0;
  long movi_size_pos_ = 0;
  long total_frames_pos_ = 0;
  long video_length_pos_ = 0;
  long audio_length_pos_ = 0;
  long movi_pos_ = 0;
  uint32_t video_chunk_id_ = 0;
  uint32_t audio_chunk_id_ = 0;
  bool created_ = false;
  uint32_t video_frames_ = 0;
  uint32_t audio_frames_ = 0;
  std::vector<IndexEntry> index_;
};

}  // namespace ostra
