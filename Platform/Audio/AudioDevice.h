// One sound device for both directions: 16-bit interleaved PCM in periods of
// a fixed size. The call stack's audio device (ostra/modules/audio_device)
// drives it; the synthetic device and the ALSA device stand behind it.
//
// Threads: the owner starts and stops the directions from one API thread.
// The callbacks run on the device's own audio thread(s) and must not block;
// a direction's callback is never called after its stop returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct AudioFormat {
  int sampleRateHz = 48000;
  int channels = 1;
  int periodFrames = 480;   // 10 ms at 48 kHz
  int bufferFrames = 1920;  // 40 ms: four periods between the device and us

  int periodSamples() const { return periodFrames * channels; }
  int64_t periodNanos() const { return static_cast<int64_t>(periodFrames) * 1000000000LL / sampleRateHz; }
};

// Result codes of the audio layer: 0 or one of these (negative, errno-like).
enum AudioResult : int {
  kAudioOk = 0,
  kAudioErrorInvalid = -22,    // bad argument or format
  kAudioErrorBusy = -16,       // the direction already runs
  kAudioErrorNoDevice = -19,   // no such device, or this direction is not offered
  kAudioErrorIO = -5,          // the device failed while opening or running
};

class AudioDevice {
 public:
  // One period of captured audio (format().periodFrames frames).
  using CaptureCallback = std::function<void(const int16_t* samples, int frames)>;
  // Fills one period to be played; the buffer comes zeroed.
  using PlaybackCallback = std::function<void(int16_t* samples, int frames)>;

  virtual ~AudioDevice() = default;

  virtual std::string name() const = 0;
  virtual const AudioFormat& format() const = 0;

  virtual int startCapture(CaptureCallback callback) = 0;
  virtual int stopCapture() = 0;
  virtual bool isCapturing() const = 0;
  virtual int startPlayback(PlaybackCallback callback) = 0;
  virtual int stopPlayback() = 0;
  virtual bool isPlaying() const = 0;

  // Latency of each side in ms: from the microphone to the capture callback,
  // and from the playback callback to the speaker. Their sum is the echo
  // path's delay that the echo canceller is told.
  virtual int captureDelayMs() const = 0;
  virtual int playbackDelayMs() const = 0;

  // Periods the device had to invent (playback) or drop (capture) because a
  // callback came too late.
  virtual uint64_t underruns() const = 0;
  virtual uint64_t overruns() const = 0;
};

// True when the machine has at least one sound card.
bool hasSoundCard();

}  // namespace plat
