// Reading and writing 16-bit PCM WAV files (RIFF, format tag 1), the input
// and output of the synthetic audio device and of the audio tests.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

struct WavAudio {
  int sampleRateHz = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Reads a whole 16-bit PCM file; 0 or kAudioErrorInvalid (not a 16-bit PCM
// WAV file, or cut short) or kAudioErrorNoDevice (cannot open it).
int readWavFile(const std::string& path, WavAudio& out);

// Writes a file as a stream of samples. The sizes in the header are written
// at close (and kept right after each append, so a file cut off by a crash
// still reads up to its last whole block).
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  int open(const std::string& path, int sampleRateHz, int channels);
  int append(const int16_t* samples, size_t count);
  int close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  int writeHeader();

  FILE* file_ = nullptr;
  int sampleRateHz_ = 0;
  int channels_ = 0;
  uint64_t dataBytes_ = 0;
};

int writeWavFile(const std::string& path, const WavAudio& audio);

}  // namespace plat
