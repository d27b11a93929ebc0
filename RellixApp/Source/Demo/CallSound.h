// The sound of the main job's call: on a machine with a sound card, ALSA's
// default device (the platform audio layer's own choice); without one, a
// synthetic device whose microphone plays this instance's tone in talk
// spurts. Either way what the call plays is tapped, and the tones in it are
// measured: which tones are heard, how loud, and their SNR against
// everything else that was played.
//
// Made and installed on the main queue; the tap runs on the device's audio
// thread (one writer, no lock) and the microphone on the capture thread;
// measure() may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The synthetic microphone talks in turns: time (the wall clock, so that
// instances on one machine agree) runs in slots of `slotSeconds`, taken in
// turn by `slots` talkers; this one talks in slot `slot` of each round.
// Talkers who take turns never talk over each other, which an echo
// canceller would answer by cutting the near end.
struct CallSoundOptions {
  double toneHz = 440.0;        // the synthetic microphone's tone
  int slot = 0;                 // this talker's turn ...
  int slots = 2;                // ... of this many
  double slotSeconds = 2.5;
  bool forceSynthetic = false;  // the synthetic device even with a sound card
};

struct CallSoundTone {
  double hz = 0;
  double dbfs = 0;  // the tone's level while it sounded
};

struct CallSoundMeasure {
  double seconds = 0;  // of playout measured
  std::vector<CallSoundTone> tones;
  double snrDb = 0;        // the tones against the rest (0 with no tone)
  double levelDbfs = -120; // everything played
};

class CallSoundTap;

class CallSound {
 public:
  // Installs the device maker on the platform's audio session.
  static std::shared_ptr<CallSound> install(const CallSoundOptions& options);
  ~CallSound();  // takes the device maker away again

  bool usesSoundCard() const { return soundCard_; }
  // "ALSA's default device ..." or "the synthetic device ...: 440 Hz ...".
  std::string deviceText() const;
  // From now on what is played counts (again from zero).
  void startMeasuring();
  void stopMeasuring();
  CallSoundMeasure measure() const;

  // The measure of `samples` (mono, `rateHz`), for the tests.
  static CallSoundMeasure measureSamples(const int16_t* samples, size_t count, int rateHz);

 private:
  CallSound() = default;
  CallSoundOptions options_;
  bool soundCard_ = false;
  std::shared_ptr<CallSoundTap> tap_;
};
