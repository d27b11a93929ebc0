/*
 * Reads or writes AVI files through one FILE handle, with mode_ fixing the direction until Close.
 * Open parses the headers up to the first movi chunk, after which ReadVideo or ReadAudio walks the
 * chunks forward, according to the stream type given to Open. For writing, the stream setters come
 * first, then Create lays down the headers, the write calls append chunks and collect index
 * entries, and Close fills in sizes and counts and appends the index. The open, read, write, query
 * and close calls take crit_; the private helpers rely on their caller holding it.
 */
#include "ostra/modules/media_file/avi_file.h"

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

constexpr uint32_t kRiff = AviFile::MakeFourCc('R', 'I', 'F', 'F');
constexpr uint32_t kAvi = AviFile::MakeFourCc('A', 'V', 'I', ' ');
constexpr uint32_t kList = AviFile::MakeFourCc('L', 'I', 'S', 'T');
constexpr uint32_t kHdrl = AviFile::MakeFourCc('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = AviFile::MakeFourCc('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = AviFile::MakeFourCc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = AviFile::MakeFourCc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = AviFile::MakeFourCc('s', 't', 'r', 'f');
constexpr uint32_t kStrd = AviFile::MakeFourCc('s', 't', 'r', 'd');
constexpr uint32_t kStrn = AviFile::MakeFourCc('s', 't', 'r', 'n');
constexpr uint32_t kVids = AviFile::MakeFourCc('v', 'i', 'd', 's');
constexpr uint32_t kAuds = AviFile::MakeFourCc('a', 'u', 'd', 's');
constexpr uint32_t kJunk = AviFile::MakeFourCc('J', 'U', 'N', 'K');
constexpr uint32_t kMovi = AviFile::MakeFourCc('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = AviFile::MakeFourCc('i', 'd', 'x', '1');
constexpr uint32_t kI420 = AviFile::MakeFourCc('I', '4', '2', '0');
constexpr uint32_t kM4s2 = AviFile::MakeFourCc('M', '4', 'S', '2');
constexpr uint32_t kMustUseIndex = 0x20;
// Byte offset at which the movi list of a written file has to start. Its LIST tag, size and movi
// tag take 12 bytes, so the first data chunk lands at 2036 + 12 = 2048.
constexpr long kMoviListStart = 2036;

// Builds the tag that marks a stream's data chunks, for example 01wb for stream 1 with 'w' and
// 'b'. Numbers other than 1 and 2 yield the digit 0.
uint32_t StreamChunk(int stream, char a, char b) {
  const char digit = static_cast<char>('0' + (stream == 1 || stream == 2 ? stream : 0));
  return AviFile::MakeFourCc('0', digit, a, b);
}

}  // namespace

AviFile::AviFile() : crit_(CriticalSectionWrapper::CreateCriticalSection()) {}

AviFile::~AviFile() { Close(); }

// Returns the object to the state in which Open or the stream setters are accepted again. It only
// drops file_, so an open file must be closed first or its handle leaks. The saved write positions
// and chunk ids are not cleared, since Create sets them again before they are used.
void AviFile::Reset() {
  file_ = nullptr;
  mode_ = kNone;
  main_header_ = AVIMAINHEADER();
  video_stream_header_ = AVISTREAMHEADER();
  bitmap_info_ = BITMAPINFOHEADER();
  video_config_length_ = 0;
  std::memset(video_stream_name_, 0, sizeof(video_stream_name_));
  audio_stream_header_ = AVISTREAMHEADER();
  wave_format_ = WAVEFORMATEX();
  audio_config_length_ = 0;
  std::memset(audio_stream_name_, 0, sizeof(audio_stream_name_));
  write_codec_config_.clear();
  has_video_ = has_audio_ = false;
  video_stream_number_ = audio_stream_number_ = stream_counter_ = 0;
  movi_size_ = 0;
  data_start_ = 0;
  read_open_ = opened_as_video_ = loop_ = false;
  bytes_read_ = 0;
  frames_read_ = 0;
  created_ = false;
  video_frames_ = audio_frames_ = 0;
  index_.clear();
}

// Assembles the value low byte first, whatever the byte order of the host. The top byte is made
// unsigned before its shift because a value of 128 or more would not fit a signed int. On a short
// read v keeps its old value.
bool AviFile::ReadU32(uint32_t& v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, file_) != 4) return false;
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool AviFile::ReadU16(uint16_t& v) {
  uint8_t b[2];
  if (std::fread(b, 1, 2, file_) != 2) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

// A count of zero or less succeeds without moving. Seeking past the end of a file also succeeds as
// a rule, so a truncated file tends to show up at the next read rather than here.
bool AviFile::Skip(long bytes) { return bytes <= 0 || std::fseek(file_, bytes, SEEK_CUR) == 0; }

int32_t AviFile::Open(AVIStreamType streamType, const char* fileName, bool loop) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1, "OpenAVIFile(%s)", fileName ? fileName : "");
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kNone) return -1;
  // The mode is claimed before the checks, so every failure below has to go through Reset or
  // CloseRead; otherwise the object would refuse all later opens.
  mode_ = kRead;
  if (fileName == nullptr || fileName[0] == '\0') {
    Trace::Add(kTraceError, kTraceVideo, -1, "\tfileName not valid!");
    Reset();
    return -1;
  }
  file_ = std::fopen(fileName, "rb");
  if (file_ == nullptr) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Could not open file!");
    Reset();
    return -1;
  }
  uint32_t tag = 0, size = 0, form = 0;
  if (!ReadU32(tag) || tag != kRiff) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Not a RIFF file!");
    // From this point a file is open, so failures use CloseRead, which closes it before resetting.
    CloseRead();
    return -1;
  }
  if (!ReadU32(size) || !ReadU32(form) || form != kAvi) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Not an AVI file!");
    CloseRead();
    return -1;
  }
  if (ReadHeaders() != 0) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Unsupported or corrupt AVI format");
    CloseRead();
    return -1;
  }
  // The position just after the movi tag, where the first chunk begins; looping playback returns
  // here.
  data_start_ = std::ftell(file_);
  read_open_ = true;
  opened_as_video_ = streamType == AVI_VIDEO;
  loop_ = loop;
  return 0;
}

// Expects a fixed order: the hdrl list, avih, one strl list per declared stream, an optional JUNK
// chunk, then the movi list. Anything else in between refuses the file. On success the file
// position is at the first chunk inside movi.
int32_t AviFile::ReadHeaders() {
  uint32_t tag = 0, size = 0;
  if (!ReadU32(tag) || tag != kList || !ReadU32(size) || !ReadU32(tag) || tag != kHdrl) return -1;
  if (!ReadU32(tag) || tag != kAvih || !ReadU32(size)) return -1;
  AVIMAINHEADER& m = main_header_;
  uint32_t* fields[] = {&m.dwMicroSecPerFrame, &m.dwMaxBytesPerSec, &m.dwPaddingGranularity, &m.dwFlags,
                        &m.dwTotalFrames,      &m.dwInitialFrames,  &m.dwStreams,            &m.dwSuggestedBufferSize,
                        &m.dwWidth,            &m.dwHeight,         &m.dwReserved[0],        &m.dwReserved[1],
                        &m.dwReserved[2],      &m.dwReserved[3]};
  for (auto* f : fields) {
    if (!ReadU32(*f)) return -1;
  }
  // The fourteen fields above take 14 * 4 = 56 bytes; a longer header has its remainder skipped so
  // that the next read starts on a tag.
  if (size > 56 && !Skip(size - 56)) return -1;
  // Chunks are read in the order they are stored and the index is never consulted, so a file that
  // demands its index cannot be played correctly.
  if (m.dwFlags & kMustUseIndex) return -1;
  for (uint32_t s = 0; s < m.dwStreams; ++s) {
    uint32_t list_size = 0;
    if (!ReadU32(tag) || tag != kList || !ReadU32(list_size)) return -1;
    // The list size counts from just after the size field, so adding it to the current position
    // gives the end of the list.
    const long list_end = std::ftell(file_) + static_cast<long>(list_size);
    if (ReadStreamList(static_cast<uint32_t>(list_end)) != 0) return -1;
  }
  if (!has_video_ && !has_audio_) return -1;
  if (!ReadU32(tag)) return -1;
  if (tag == kJunk) {
    // Chunks are padded to an even length: a size of 7 skips 8 bytes, a size of 8 skips 8.
    if (!ReadU32(size) || !Skip((size + 1) & ~1u) || !ReadU32(tag)) return -1;
  }
  if (tag != kList || !ReadU32(movi_size_) || !ReadU32(tag) || tag != kMovi) return -1;
  return 0;
}

// Parses one strl list, whose LIST tag and size the caller has already consumed. The first video
// and the first audio stream are kept; their strf chunk must follow strh directly, and later strd
// and strn chunks are optional. list_end is an absolute file position.
int32_t AviFile::ReadStreamList(uint32_t list_end) {
  uint32_t tag = 0, size = 0;
  if (!ReadU32(tag) || tag != kStrl || !ReadU32(tag) || tag != kStrh || !ReadU32(size)) return -1;
  AVISTREAMHEADER h;
  uint16_t w = 0;
  uint32_t* before[] = {&h.fccType, &h.fccHandler, &h.dwFlags};
  for (auto* f : before) {
    if (!ReadU32(*f)) return -1;
  }
  if (!ReadU16(h.wPriority) || !ReadU16(h.wLanguage)) return -1;
  uint32_t* after[] = {&h.dwInitialFrames, &h.dwScale,  &h.dwRate,    &h.dwStart,
                       &h.dwLength,        &h.dwSuggestedBufferSize, &h.dwQuality, &h.dwSampleSize};
  for (auto* f : after) {
    if (!ReadU32(*f)) return -1;
  }
  int16_t* rect[] = {&h.rcFrame.left, &h.rcFrame.top, &h.rcFrame.right, &h.rcFrame.bottom};
  for (auto* f : rect) {
    if (!ReadU16(w)) return -1;
    *f = static_cast<int16_t>(w);
  }
  if (size > 56 && !Skip(size - 56)) return -1;
  uint8_t* config = nullptr;
  int32_t* config_length = nullptr;
  char* name = nullptr;
  if (h.fccType == kVids && !has_video_) {
    video_stream_header_ = h;
    if (!ReadU32(tag) || tag != kStrf || !ReadU32(size)) return -1;
    BITMAPINFOHEADER& b = bitmap_info_;
    if (!ReadU32(b.biSize) || !ReadU32(b.biWidth) || !ReadU32(b.biHeight) || !ReadU16(b.biPlanes) ||
        !ReadU16(b.biBitCount) || !ReadU32(b.biCompression) || !ReadU32(b.biSizeImage) ||
        !ReadU32(b.biXPelsPerMeter) || !ReadU32(b.biYPelsPerMeter) || !ReadU32(b.biClrUsed) ||
        !ReadU32(b.biClrImportant)) {
      return -1;
    }
    // Bytes beyond the 40-byte bitmap header are codec configuration, of which at most 64 are
    // kept. A size of 140 leaves 100 extra: 64 are read and 36 skipped. A size of 51 leaves 11:
    // all are read, and one pad byte is skipped.
    if (size > 40) {
      const uint32_t extra = size - 40;
      const uint32_t keep = extra < 64 ? extra : 64;
      if (std::fread(video_config_, 1, keep, file_) != keep) return -1;
      video_config_length_ = static_cast<int32_t>(keep);
      if (!Skip(((extra + 1) & ~1u) - keep)) return -1;
    }
    // A video stream that declares no frames is refused, and the whole file with it.
    if (video_stream_header_.dwLength == 0) return -1;
    has_video_ = true;
    video_stream_number_ = stream_counter_++;
    config = video_config_;
    config_length = &video_config_length_;
    name = video_stream_name_;
  } else if (h.fccType == kAuds && !has_audio_) {
    audio_stream_header_ = h;
    if (!ReadU32(tag) || tag != kStrf || !ReadU32(size)) return -1;
    WAVEFORMATEX& f = wave_format_;
    if (!ReadU16(f.wFormatTag) || !ReadU16(f.nChannels) || !ReadU32(f.nSamplesPerSec) ||
        !ReadU32(f.nAvgBytesPerSec) || !ReadU16(f.nBlockAlign) || !ReadU16(f.wBitsPerSample)) {
      return -1;
    }
    // Tracks how much of strf has been consumed: 16 bytes for the basic format, or 18 when cbSize
    // is present. For a size of 23 the 5 remaining bytes are kept and 24 - 18 - 5 = 1 pad byte is
    // skipped.
    uint32_t used = 16;
    if (size > 16) {
      if (!ReadU16(f.cbSize)) return -1;
      used = 18;
    }
    if (size > used) {
      const uint32_t extra = size - used;
      const uint32_t keep = extra < 64 ? extra : 64;
      if (std::fread(audio_config_, 1, keep, file_) != keep) return -1;
      audio_config_length_ = static_cast<int32_t>(keep);
      if (!Skip(((size + 1) & ~1u) - used - keep)) return -1;
    }
    has_audio_ = true;
    audio_stream_number_ = stream_counter_++;
    config = audio_config_;
    config_length = &audio_config_length_;
    name = audio_stream_name_;
  } else {
    // Further streams of a kind already found, and streams of other kinds, are passed over by
    // jumping to the end of their list.
    return std::fseek(file_, static_cast<long>(list_end), SEEK_SET) == 0 ? 0 : -1;
  }
  while (std::ftell(file_) < static_cast<long>(list_end)) {
    if (!ReadU32(tag) || !ReadU32(size)) return -1;
    const uint32_t padded = (size + 1) & ~1u;
    // A strd chunk replaces any configuration taken from the tail of strf, and its length replaces
    // the earlier length.
    if (tag == kStrd) {
      const uint32_t keep = size < 64 ? size : 64;
      if (std::fread(config, 1, keep, file_) != keep) return -1;
      *config_length = static_cast<int32_t>(keep);
      if (!Skip(padded - keep)) return -1;
    } else if (tag == kStrn) {
      const uint32_t keep = size < 32 ? size : 32;
      if (std::fread(name, 1, keep, file_) != keep) return -1;
      // A name of 32 bytes or more fills the buffer with no room for a terminator, so the last
      // byte is overwritten with one.
      name[31] = '\0';
      if (!Skip(padded - keep)) return -1;
    } else if (!Skip(padded)) {
      return -1;
    }
  }
  return 0;
}

int32_t AviFile::ReadVideo(uint8_t* data, int32_t& length) {
  Trace::Add(kTraceDebug, kTraceVideo, -1, "AviFile::ReadVideo()");
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kRead) return -1;
  if (!opened_as_video_) {
    length = 0;
    Trace::Add(kTraceDebug, kTraceVideo, -1, "File not open as video!");
    return -1;
  }
  // Video chunks may carry either a dc or a db ending, and both are accepted for this stream.
  return ReadMoviSubChunk(data, length, StreamChunk(video_stream_number_, 'd', 'c'),
                          StreamChunk(video_stream_number_, 'd', 'b'));
}

int32_t AviFile::ReadAudio(uint8_t* data, int32_t& length) {
  Trace::Add(kTraceDebug, kTraceVideo, -1, "AviFile::ReadAudio()");
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kRead) return -1;
  if (opened_as_video_) {
    length = 0;
    Trace::Add(kTraceDebug, kTraceVideo, -1, "File not open as audio!");
    return -1;
  }
  return ReadMoviSubChunk(data, length, StreamChunk(audio_stream_number_, 'w', 'b'));
}

// Finds the next chunk with a wanted tag and copies its payload. On entry length is the capacity
// of data, on return the number of bytes delivered. An empty chunk succeeds with length 0, so the
// return value, not length, tells success from failure. A zero tag2 means there is no second tag.
int32_t AviFile::ReadMoviSubChunk(uint8_t* data, int32_t& length, uint32_t tag1, uint32_t tag2) {
  if (!read_open_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AviFile::ReadMoviSubChunk(): File not open!");
    length = 0;
    return -1;
  }
  for (;;) {
    uint32_t tag = 0, size = 0;
    const bool have = ReadU32(tag) && ReadU32(size);
    if (have && (tag == tag1 || (tag2 != 0 && tag == tag2))) {
      // The comparison is done in 64 bits because in 32 bits a negative length would convert to a
      // huge unsigned capacity.
      if (static_cast<int64_t>(size) > length) {
        Trace::Add(kTraceDebug, kTraceVideo, -1, "AviFile::ReadMoviSubChunk(): AVI read buffer too small!");
        // The chunk that does not fit is stepped over, so the next call goes on with the following
        // one instead of meeting it again.
        Skip((size + 1) & ~1u);
        length = 0;
        return -1;
      }
      if (std::fread(data, 1, size, file_) != size) {
        length = 0;
        return -1;
      }
      // The pad byte is not part of the payload, but it has to be consumed or the next tag would
      // be read one byte early.
      if (size & 1) Skip(1);
      length = static_cast<int32_t>(size);
      ++frames_read_;
      return 0;
    }
    if (have && tag == kList) {
      // A list inside "movi" ("rec "): step into it.
      uint32_t type = 0;
      if (ReadU32(type)) continue;
    }
    // Chunks of other streams are skipped, and so is an idx1 chunk after movi, since the walk ends
    // at the end of the file and not at the size of the movi list.
    if (have && Skip((size + 1) & ~1u) && !std::feof(file_)) continue;
    if (loop_) {
      Trace::Add(kTraceDebug, kTraceVideo, -1,
                 "AviFile::ReadMoviSubChunk(): Reached end of AVI                              data file, starting "
                 "from the beginning.");
      // Looping starts over at the first chunk and counts frames from zero again; the search then
      // continues within the same call.
      std::clearerr(file_);
      std::fseek(file_, data_start_, SEEK_SET);
      frames_read_ = 0;
      if (!have && std::ftell(file_) == data_start_ && std::feof(file_)) break;
      continue;
    }
    Trace::Add(kTraceDebug, kTraceVideo, -1,
               "AviFile::ReadMoviSubChunk(): Reached end of AVI                             file!");
    break;
  }
  length = 0;
  return -1;
}

int32_t AviFile::GetVideoStreamInfo(AVISTREAMHEADER& videoStreamHeader, BITMAPINFOHEADER& bitmapInfo,
                                    char* codecConfigParameters, int32_t& configLength) {
  CriticalSectionScoped lock(*crit_);
  if (!read_open_ && !created_) return -1;
  videoStreamHeader = video_stream_header_;
  bitmapInfo = bitmap_info_;
  // configLength is the caller's capacity on entry and the number of bytes copied on return. A
  // null buffer or one that is too small gets no configuration and a length of 0, while the call
  // still succeeds with both headers filled in.
  if (video_config_length_ <= configLength && codecConfigParameters) {
    std::memcpy(codecConfigParameters, video_config_, video_config_length_);
    configLength = video_config_length_;
  } else {
    configLength = 0;
  }
  return 0;
}

int32_t AviFile::GetAudioStreamInfo(WAVEFORMATEX& waveHeader) {
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kRead || (!read_open_ && !created_)) return -1;
  waveHeader = wave_format_;
  return 0;
}

int32_t AviFile::SetVideoStream(const AVISTREAMHEADER& videoStreamHeader, const BITMAPINFOHEADER& bitMapInfoHeader,
                                const uint8_t* codecConfigParams, int32_t codecConfigParamsLength) {
  CriticalSectionScoped lock(*crit_);
  // Streams have to be described before Create, which writes the headers from these copies. The
  // first accepted call puts the object in write mode, and from then on Open is refused until
  // Close.
  if (created_ || mode_ == kRead) return -1;
  // The frame time of the main header is 1 s divided by the rate: a rate of
  // 0 has no frame time.
  if (videoStreamHeader.dwRate == 0) return -1;
  mode_ = kWrite;
  has_video_ = true;
  video_stream_header_ = videoStreamHeader;
  bitmap_info_ = bitMapInfoHeader;
  if (codecConfigParams && codecConfigParamsLength > 0) {
    write_codec_config_.assign(codecConfigParams, codecConfigParams + codecConfigParamsLength);
  }
  return 0;
}

int32_t AviFile::SetAudioStream(const AVISTREAMHEADER& audioStreamHeader, const WAVEFORMATEX& waveFormatHeader) {
  CriticalSectionScoped lock(*crit_);
  if (created_ || mode_ == kRead) return -1;
  mode_ = kWrite;
  has_audio_ = true;
  audio_stream_header_ = audioStreamHeader;
  wave_format_ = waveFormatHeader;
  return 0;
}

size_t AviFile::PutU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  return std::fwrite(b, 1, 4, file_);
}

size_t AviFile::PutU16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return std::fwrite(b, 1, 2, file_);
}

// Counts bytes, because the element size passed to fwrite is 1. A zero count skips the call, so p
// is not touched then.
size_t AviFile::PutBytes(const void* p, size_t n) { return n ? std::fwrite(p, 1, n, file_) : 0; }

// Reserves four bytes for a size not yet known and returns their position, which FillSize needs
// later.
long AviFile::PutSizePlaceholder() {
  long pos = std::ftell(file_);
  PutU32(0);
  return pos;
}

// Stores the number of bytes written since the size field, leaving out the field itself, then
// returns to the end so that writing can go on. With the field at 16 and the end at 316, it stores
// 316 - 16 - 4 = 296.
void AviFile::FillSize(long size_pos) {
  const long end = std::ftell(file_);
  std::fseek(file_, size_pos, SEEK_SET);
  PutU32(static_cast<uint32_t>(end - size_pos - 4));
  std::fseek(file_, end, SEEK_SET);
}

// Writes everything up to the movi tag. It needs at least one described stream. An existing file
// of that name is truncated. A failure leaves the stream descriptions and write mode in place, so
// Create can be called again.
int32_t AviFile::Create(const char* fileName) {
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kWrite || (!has_video_ && !has_audio_) || created_ || fileName == nullptr) return -1;
  file_ = std::fopen(fileName, "w+b");
  if (file_ == nullptr) return -1;
  const uint32_t streams = (has_video_ ? 1 : 0) + (has_audio_ ? 1 : 0);
  PutU32(kRiff);
  riff_size_pos_ = PutSizePlaceholder();
  PutU32(kAvi);
  PutU32(kList);
  const long hdrl_size_pos = PutSizePlaceholder();
  PutU32(kHdrl);
  PutU32(kAvih);
  PutU32(56);
  const uint32_t scale = video_stream_header_.dwScale == 0 ? 1 : video_stream_header_.dwScale;
  const uint32_t rate = has_video_ ? video_stream_header_.dwRate : 0;
  // Frame time in microseconds: a rate of 30 over a scale of 1 gives 1000000 / 30 = 33333. The
  // quotient is tested first because a rate below the scale divides to 0; the field is then 0.
  PutU32(has_video_ && rate / scale > 0 ? 1000000 / (rate / scale) : 0);
  PutU32(0);
  PutU32(0);
  PutU32(streams == 1 ? 0x10810 : 0x10910);
  // The frame count is only known at the end, so its position is kept for CloseWrite to fill in.
  total_frames_pos_ = std::ftell(file_);
  PutU32(0);
  PutU32(0);
  PutU32(streams);
  if (has_video_) {
    PutU32(video_stream_header_.dwSuggestedBufferSize);
    PutU32(static_cast<uint32_t>(video_stream_header_.rcFrame.right - video_stream_header_.rcFrame.left));
    PutU32(static_cast<uint32_t>(video_stream_header_.rcFrame.bottom - video_stream_header_.rcFrame.top));
  } else {
    PutU32(0);
    PutU32(0);
    PutU32(0);
  }
  for (int i = 0; i < 4; ++i) PutU32(0);
  // Writes the 56-byte stream header and reports where its length field lies, because CloseWrite
  // replaces that field with the number of chunks written.
  auto put_stream_header = [this](const AVISTREAMHEADER& h, long* length_pos) {
    PutU32(kStrh);
    PutU32(56);
    PutU32(h.fccType);
    PutU32(h.fccHandler);
    PutU32(h.dwFlags);
    PutU16(h.wPriority);
    PutU16(h.wLanguage);
    PutU32(h.dwInitialFrames);
    PutU32(h.dwScale);
    PutU32(h.dwRate);
    PutU32(h.dwStart);
    *length_pos = std::ftell(file_);
    PutU32(h.dwLength);
    PutU32(h.dwSuggestedBufferSize);
    PutU32(h.dwQuality);
    PutU32(h.dwSampleSize);
    PutU16(static_cast<uint16_t>(h.rcFrame.left));
    PutU16(static_cast<uint16_t>(h.rcFrame.top));
    PutU16(static_cast<uint16_t>(h.rcFrame.right));
    PutU16(static_cast<uint16_t>(h.rcFrame.bottom));
  };
  static const char kName[12] = "Ostra.avi ";
  if (has_video_) {
    PutU32(kList);
    const long list_pos = PutSizePlaceholder();
    PutU32(kStrl);
    put_stream_header(video_stream_header_, &video_length_pos_);
    // For M4S2 the codec configuration belongs to strf itself: 20 bytes of it make the chunk 40 +
    // 20 = 60 bytes. Other codecs get a separate strd chunk, and only if there is a configuration.
    const bool m4s2 = video_stream_header_.fccHandler == kM4s2;
    PutU32(kStrf);
    PutU32(40 + (m4s2 ? static_cast<uint32_t>(write_codec_config_.size()) : 0));
    const BITMAPINFOHEADER& b = bitmap_info_;
    PutU32(b.biSize);
    PutU32(b.biWidth);
    PutU32(b.biHeight);
    PutU16(b.biPlanes);
    PutU16(b.biBitCount);
    PutU32(b.biCompression);
    PutU32(b.biSizeImage);
    PutU32(b.biXPelsPerMeter);
    PutU32(b.biYPelsPerMeter);
    PutU32(b.biClrUsed);
    PutU32(b.biClrImportant);
    if (m4s2) PutBytes(write_codec_config_.data(), write_codec_config_.size());
    if (!m4s2 && !write_codec_config_.empty()) {
      PutU32(kStrd);
      PutU32(static_cast<uint32_t>(write_codec_config_.size()));
      PutBytes(write_codec_config_.data(), write_codec_config_.size());
      // The pad byte keeps the next tag on an even offset; the size written above does not include
      // it.
      if (write_codec_config_.size() & 1) PutBytes("", 1);
    }
    PutU32(kStrn);
    PutU32(sizeof(kName));
    PutBytes(kName, sizeof(kName));
    FillSize(list_pos);
  }
  if (has_audio_) {
    PutU32(kList);
    const long list_pos = PutSizePlaceholder();
    PutU32(kStrl);
    put_stream_header(audio_stream_header_, &audio_length_pos_);
    PutU32(kStrf);
    PutU32(18);
    const WAVEFORMATEX& f = wave_format_;
    PutU16(f.wFormatTag);
    PutU16(f.nChannels);
    PutU32(f.nSamplesPerSec);
    PutU32(f.nAvgBytesPerSec);
    PutU16(f.nBlockAlign);
    PutU16(f.wBitsPerSample);
    PutU16(f.cbSize);
    PutU32(kStrn);
    PutU32(sizeof(kName));
    PutBytes(kName, sizeof(kName));
    FillSize(list_pos);
  }
  // The header list is closed before JUNK is written, so the filler does not count towards its
  // size.
  FillSize(hdrl_size_pos);
  const long hdrl_size = std::ftell(file_) - hdrl_size_pos - 4;
  PutU32(kJunk);
  // Tags and sizes outside the header list take 28 bytes up to here, and 28 + 2008 = 2036. A
  // header list of 300 bytes therefore gets 1708 bytes of filler.
  const long junk = 2008 - hdrl_size;
  PutU32(static_cast<uint32_t>(junk > 0 ? junk : 0));
  static const uint8_t zeros[2048] = {0};
  if (junk > 0) PutBytes(zeros, static_cast<size_t>(junk));
  // A header list longer than 2008 bytes, for example through a large codec configuration, misses
  // the fixed start and fails here. file_ is cleared so that a later Close does not close it
  // twice.
  if (std::ftell(file_) != kMoviListStart) {
    std::fclose(file_);
    file_ = nullptr;
    return -1;
  }
  PutU32(kList);
  movi_size_pos_ = PutSizePlaceholder();
  // Index offsets are measured from the movi tag, not from the start of the file.
  movi_pos_ = std::ftell(file_);
  PutU32(kMovi);
  video_chunk_id_ = MakeFourCc('0', '0', 'd', video_stream_header_.fccHandler == kI420 ? 'b' : 'c');
  // The digits follow the order in which the stream headers were written: video comes first, so
  // audio is stream 1 beside video and stream 0 alone.
  audio_chunk_id_ = has_video_ ? MakeFourCc('0', '1', 'w', 'b') : MakeFourCc('0', '0', 'w', 'b');
  created_ = true;
  return 0;
}

// Appends one chunk and its index entry, and returns the bytes written including header and
// padding. A length of 5 gives 4 + 4 + 5 + 1 = 14.
int32_t AviFile::WriteChunk(uint32_t ckid, const uint8_t* data, int32_t length, int32_t& count) {
  const long pos = std::ftell(file_);
  size_t written = PutU32(ckid);
  written += PutU32(static_cast<uint32_t>(length));
  written += PutBytes(data, static_cast<size_t>(length));
  if (length & 1) written += PutBytes("", 1);
  // The entry stores the unpadded length. The first chunk starts right after the four-byte movi
  // tag, so its offset is 4.
  index_.push_back({ckid, 0, static_cast<uint32_t>(pos - movi_pos_), static_cast<uint32_t>(length)});
  ++count;
  return static_cast<int32_t>(written);
}

int32_t AviFile::WriteVideo(const uint8_t* data, int32_t length) {
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kWrite || !created_ || !has_video_ || length < 0) return -1;
  // WriteChunk increments a signed counter by reference, so the unsigned member goes through a
  // local copy.
  int32_t count = static_cast<int32_t>(video_frames_);
  int32_t n = WriteChunk(video_chunk_id_, data, length, count);
  video_frames_ = static_cast<uint32_t>(count);
  return n;
}

int32_t AviFile::WriteAudio(const uint8_t* data, int32_t length) {
  CriticalSectionScoped lock(*crit_);
  if (mode_ != kWrite || !created_ || !has_audio_ || length < 0) return -1;
  int32_t count = static_cast<int32_t>(audio_frames_);
  int32_t n = WriteChunk(audio_chunk_id_, data, length, count);
  audio_frames_ = static_cast<uint32_t>(count);
  return n;
}

void AviFile::CloseRead() {
  if (file_) std::fclose(file_);
  Reset();
}

// Completes a file that Create finished, then closes and resets. If Create never succeeded there
// is nothing to patch, and only the reset takes effect.
void AviFile::CloseWrite() {
  if (file_ && created_) {
    // This has to come before the index is written, or the index would be counted as part of the
    // movi list.
    FillSize(movi_size_pos_);
    const long end = std::ftell(file_);
    std::fseek(file_, total_frames_pos_, SEEK_SET);
    PutU32(video_frames_);
    if (has_video_) {
      std::fseek(file_, video_length_pos_, SEEK_SET);
      PutU32(video_frames_);
    }
    if (has_audio_) {
      std::fseek(file_, audio_length_pos_, SEEK_SET);
      PutU32(audio_frames_);
    }
    // The patches above moved the position back into the headers; without this seek the index
    // would overwrite them.
    std::fseek(file_, end, SEEK_SET);
    PutU32(kIdx1);
    // Each index entry is four 32-bit values, 16 bytes, so 3 chunks give a size of 48.
    PutU32(static_cast<uint32_t>(index_.size() * 16));
    for (const auto& e : index_) {
      PutU32(e.ckid);
      PutU32(e.flags);
      PutU32(e.offset);
      PutU32(e.size);
    }
    // The outermost size is filled in last because it covers the index too: a file of 5000 bytes
    // stores 5000 - 4 - 4 = 4992.
    FillSize(riff_size_pos_);
  }
  if (file_) std::fclose(file_);
  Reset();
}

// Can be called repeatedly or with nothing open, in which case it only resets. The destructor
// relies on it to finish a file still being written.
int32_t AviFile::Close() {
  CriticalSectionScoped lock(*crit_);
  if (mode_ == kWrite) {
    CloseWrite();
  } else {
    CloseRead();
  }
  return 0;
}

}  // namespace ostra
