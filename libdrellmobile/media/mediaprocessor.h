// Media processors: objects that tap the 10 ms blocks of sent or received
// audio of one stream, or the captured video frames, registered through the
// media engine.
//
// Voice processors are called on the voice engine's audio threads, video
// processors on the capture thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libdrellmobile/base/sigslot.h"

namespace corvid {

// One 10 ms block handed to a processor; the samples stay the engine's.
struct AudioFrame {
  AudioFrame() : audio10ms(nullptr), length(0), sampling_frequency(0), stereo(false) {}
  AudioFrame(int16_t* audio, size_t audio_length, int sample_freq, bool is_stereo)
      : audio10ms(audio), length(audio_length), sampling_frequency(sample_freq), stereo(is_stereo) {}

  int16_t* audio10ms;
  size_t length;
  int sampling_frequency;
  bool stereo;
};

// A bit set.
enum MediaProcessorDirection {
  MPD_INVALID = 0,
  MPD_RX = 1,
  MPD_TX = 2,
  MPD_RX_AND_TX = MPD_RX | MPD_TX,
};

class VoiceProcessor : public sigslot::has_slots<> {
 public:
  ~VoiceProcessor() override {}
  // (SSRC, direction, frame); runs on an audio thread.
  virtual void OnFrame(uint32_t ssrc, MediaProcessorDirection direction, AudioFrame* frame) = 0;
};

class VideoFrame;

// A tap on the captured video frames, before preview and sending; it may
// change the frame or set the drop flag. Runs on the capture thread.
class VideoProcessor : public sigslot::has_slots<> {
 public:
  ~VideoProcessor() override {}
  virtual void OnFrame(uint32_t ssrc, VideoFrame* frame, bool* drop_frame) = 0;
};

// A short sound played locally on its own engine instance.
class SoundclipMedia {
 public:
  enum SoundclipFlags { SF_LOOP = 1 };
  virtual ~SoundclipMedia() {}
  // Plays the 16 kHz 16-bit PCM bytes; a null buffer stops the sound.
  virtual bool PlaySound(const char* buf, int len, int flags) = 0;
};

}  // namespace corvid
