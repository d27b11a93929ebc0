// The process's audio session, as the call model and the audio device use
// it: category, mode, activation, the preferred sample rate and I/O buffer
// duration, the route and its overrides, and the sound device behind it.
// On Linux nothing else competes for the sound: activation always succeeds
// and the route is the output chosen here. An interruption is the sound
// device going away under a running stream (unplugged, or the sound server
// gone); it ends, with the should-resume option, once a device runs again.
//
// Thread-safe: any thread may call it. Observers are told on the thread whose
// call changed the route, without the session's lock held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/AudioDevice.h"

namespace plat {

// Port types of a route's inputs and outputs.
extern const char* const kAudioPortBuiltInSpeaker;
extern const char* const kAudioPortBuiltInReceiver;
extern const char* const kAudioPortBuiltInMic;
extern const char* const kAudioPortHeadphones;
extern const char* const kAudioPortLineOut;

struct AudioPort {
  std::string portType;
  std::string portName;
  bool operator==(const AudioPort&) const = default;
};

struct AudioRoute {
  std::vector<AudioPort> inputs;
  std::vector<AudioPort> outputs;
};

enum class AudioSessionCategory { kAmbient, kSoloAmbient, kPlayback, kRecord, kPlayAndRecord };
enum class AudioSessionMode { kDefault, kVoiceChat, kVideoChat, kMeasurement };
// Category options and activation options, as bit values.
constexpr int kAudioSessionCategoryOptionDefaultToSpeaker = 8;
constexpr int kAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1;
enum class AudioPortOverride { kNone, kSpeaker };

// Reasons of a route change.
enum class AudioRouteChangeReason { kNewDeviceAvailable = 1, kOverride = 4, kCategoryChange = 3 };

enum class AudioSessionInterruptionType { kEnded = 0, kBegan = 1 };
// The option of an ended interruption: the sound may be taken up again.
constexpr int kAudioSessionInterruptionOptionShouldResume = 1;

class AudioSessionObserver {
 public:
  virtual ~AudioSessionObserver() = default;
  virtual void audioSessionRouteDidChange(AudioRouteChangeReason /*reason*/, const AudioRoute& /*previousRoute*/) {}
  // `options` of an ended interruption: kAudioSessionInterruptionOption... bits.
  virtual void audioSessionInterruption(AudioSessionInterruptionType /*type*/, int /*options*/) {}
};

class AudioSession {
 public:
  // Makes the sound device for a route's input and output; the session keeps
  // none of them.
  using DeviceFactory = std::function<std::unique_ptr<AudioDevice>(const AudioPort& input, const AudioPort& output)>;

  static AudioSession& sharedInstance();

  int setCategory(AudioSessionCategory category, int options);
  AudioSessionCategory category() const;
  int categoryOptions() const;
  int setMode(AudioSessionMode mode);
  AudioSessionMode mode() const;

  // Always succeeds here; the flag is kept for those who ask.
  int setActive(bool active, int options);
  bool isActive() const;

  int setPreferredSampleRate(double hz);
  double preferredSampleRate() const;
  int setPreferredIOBufferDuration(double seconds);
  double preferredIOBufferDuration() const;
  // What the devices run at: 48 kHz, 10 ms periods.
  double sampleRate() const;
  double IOBufferDuration() const;
  // The last device's latencies as it reported them (0 before any).
  double inputLatency() const;
  double outputLatency() const;
  void noteDeviceLatencies(double inputSeconds, double outputSeconds);
  bool isInputAvailable() const;

  AudioRoute currentRoute() const;
  // Chooses the output (the speaker override, when set, still wins).
  void setOutput(const AudioPort& output);
  int overrideOutputAudioPort(AudioPortOverride portOverride);
  // The default-to-speaker override of a play-and-record session.
  int setDefaultToSpeaker(bool toSpeaker);
  bool defaultToSpeaker() const;

  void setDeviceFactory(DeviceFactory factory);
  // The device for the current route: the factory's, else ALSA's default
  // device where the machine has a sound card and the synthetic one where not.
  std::unique_ptr<AudioDevice> makeDevice() const;

  // The devices report here: a beginning while interrupted, or an end while
  // not, is told to nobody. Observers hear on the reporting thread.
  void reportInterruption(AudioSessionInterruptionType type, int options);
  bool isInterrupted() const;

  void addObserver(const std::weak_ptr<AudioSessionObserver>& observer);
  void removeObserver(const AudioSessionObserver* observer);

  // Back to the state of a new process (tests).
  void reset();

 private:
  AudioSession();
  AudioRoute routeLocked() const;
  void changeRoute(std::unique_lock<std::mutex>& lock, AudioRouteChangeReason reason, const AudioRoute& before);
  std::vector<std::shared_ptr<AudioSessionObserver>> liveObserversLocked() const;

  mutable std::mutex mutex_;
  AudioSessionCategory category_;
  int categoryOptions_;
  AudioSessionMode mode_;
  bool active_;
  double preferredSampleRate_;
  double preferredIOBufferDuration_;
  double inputLatency_;
  double outputLatency_;
  AudioPort input_;
  AudioPort output_;
  AudioPortOverride portOverride_;
  bool defaultToSpeaker_;
  bool interrupted_;
  DeviceFactory factory_;
  std::vector<std::weak_ptr<AudioSessionObserver>> observers_;
};

}  // namespace plat
