/*
 * Converts between WAV bytes and interleaved 16-bit samples. Reading loads the whole file, walks
 * its chunks and stops at the first data chunk, which must come after the format chunk. Writing
 * puts down a 44-byte header at open and rewrites it from the running byte count after each append
 * and at close. Both directions go through the little-endian helpers, so the host's byte order
 * does not matter.
 */
#include "Platform/Audio/WavFile.h"

#include <cstring>

#include "Platform/Audio/AudioDevice.h"

namespace plat {
namespace {

// The top byte is widened to unsigned first, since shifting 0x80 or more left by 24 as an int
// would reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The largest data size a RIFF header can state.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

int readWavFile(const std::string& path, WavAudio& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kAudioErrorNoDevice;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);

  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return kAudioErrorInvalid;
  bool haveFormat = false;
  int rate = 0, channels = 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* header = bytes.data() + pos;
    uint64_t size = le32(header + 4);
    size_t body = pos + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > bytes.size()) return kAudioErrorInvalid;
      const uint8_t* fmt = bytes.data() + body;
      uint16_t tag = le16(fmt);
      channels = le16(fmt + 2);
      rate = static_cast<int>(le32(fmt + 4));
      uint16_t bits = le16(fmt + 14);
      if (tag != 1 || bits != 16 || channels < 1 || channels > 8 || rate <= 0) return kAudioErrorInvalid;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The channel count sets the frame size used as a divisor below, so a format chunk must have
      // been accepted first.
      if (!haveFormat) return kAudioErrorInvalid;
      // A writer that stopped before fixing its sizes leaves them short or
      // huge: read what is there, in whole sample frames.
      uint64_t available = bytes.size() - body;
      if (size > available) size = available;
      size_t frameBytes = static_cast<size_t>(channels) * 2;
      // With 2 channels a frame is 4 bytes: 10 available bytes become 8, giving 4 samples.
      size -= size % frameBytes;
      out.sampleRateHz = rate;
      out.channels = channels;
      out.samples.resize(size / 2);
      for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<int16_t>(le16(bytes.data() + body + 2 * i));
      return kAudioOk;
    }
    // Chunks start on even offsets, so a 5-byte body is followed by one pad byte and the walk
    // advances 6.
    pos = body + size + (size & 1);
  }
  return kAudioErrorInvalid;
}

WavWriter::~WavWriter() { close(); }

int WavWriter::open(const std::string& path, int sampleRateHz, int channels) {
  close();
  if (sampleRateHz <= 0 || channels < 1 || channels > 8) return kAudioErrorInvalid;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return kAudioErrorNoDevice;
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
  dataBytes_ = 0;
  return writeHeader();
}

// Leaves the position at the end of the file, where the next append must continue. After 4 samples
// the byte count is 8, so the RIFF size is 44 and the data size 8.
int WavWriter::writeHeader() {
  uint8_t h[44];
  uint32_t data = static_cast<uint32_t>(dataBytes_);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, static_cast<uint16_t>(channels_));
  put32(h + 24, static_cast<uint32_t>(sampleRateHz_));
  put32(h + 28, static_cast<uint32_t>(sampleRateHz_ * channels_ * 2));
  put16(h + 32, static_cast<uint16_t>(channels_ * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) return kAudioErrorIO;
  return std::fseek(file_, 0, SEEK_END) == 0 ? kAudioOk : kAudioErrorIO;
}

int WavWriter::append(const int16_t* samples, size_t count) {
  if (!file_) return kAudioErrorInvalid;
  // Checked before anything is written, so a refused call leaves the file as it was and the sizes
  // fit their 32-bit fields.
  if (dataBytes_ + 2 * count > kMaxDataBytes) return kAudioErrorInvalid;
  uint8_t buffer[4096];
  size_t done = 0;
  while (done < count) {
    // The buffer holds 2048 samples: a count of 5000 goes out as 2048, 2048 and 904.
    size_t n = std::min(count - done, sizeof buffer / 2);
    for (size_t i = 0; i < n; ++i) put16(buffer + 2 * i, static_cast<uint16_t>(samples[done + i]));
    if (std::fwrite(buffer, 2, n, file_) != n) return kAudioErrorIO;
    done += n;
  }
  dataBytes_ += 2 * count;
  return writeHeader();
}

int WavWriter::close() {
  if (!file_) return kAudioOk;
  int result = writeHeader();
  // The file is closed even when the header failed, and the earlier error is the one returned.
  if (std::fclose(file_) != 0 && result == kAudioOk) result = kAudioErrorIO;
  file_ = nullptr;
  return result;
}

int writeWavFile(const std::string& path, const WavAudio& audio) {
  WavWriter writer;
  int result = writer.open(path, audio.sampleRateHz, audio.channels);
  if (result == kAudioOk) result = writer.append(audio.samples.data(), audio.samples.size());
  int closed = writer.close();
  return result != kAudioOk ? result : closed;
}

}  // namespace plat
