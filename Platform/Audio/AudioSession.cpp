/*
 * Holds the process-wide audio settings behind one mutex and builds sound devices from them. The
 * route is not stored: it is worked out afresh from the chosen ports and the speaker override
 * whenever it is needed. A call that may alter it takes the old route, changes a field, and lets
 * changeRoute compare the two and tell the observers. Interruptions follow the same pattern: state
 * changes under the lock, observers are collected, and the calls go out after unlocking. Building
 * a device also copies what it needs first and works without the lock.
 */
#include "Platform/Audio/AudioSession.h"

#include <algorithm>

#include "Platform/Audio/AlsaAudioDevice.h"
#include "Platform/Audio/SyntheticAudioDevice.h"

namespace plat {

const char* const kAudioPortBuiltInSpeaker = "Speaker";
const char* const kAudioPortBuiltInReceiver = "Receiver";
const char* const kAudioPortBuiltInMic = "MicrophoneBuiltIn";
const char* const kAudioPortHeadphones = "Headphones";
const char* const kAudioPortLineOut = "LineOut";

namespace {
constexpr double kDeviceSampleRate = 48000.0;
constexpr double kDevicePeriodSeconds = 0.010;
}  // namespace

AudioSession& AudioSession::sharedInstance() {
  // Initialisation of a local static is thread-safe, so racing first calls get the same object.
  // Only the pointer is static, so no destructor runs at exit.
  static AudioSession* session = new AudioSession;  // used by audio threads up to exit
  return *session;
}

AudioSession::AudioSession() { reset(); }

// The constructor relies on this for the first values of the plain fields, which have no
// initialisers of their own, so a new field must be set here too. Observers are dropped without
// being told of the route going back.
void AudioSession::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  category_ = AudioSessionCategory::kSoloAmbient;
  categoryOptions_ = 0;
  mode_ = AudioSessionMode::kDefault;
  active_ = false;
  preferredSampleRate_ = 0.0;
  preferredIOBufferDuration_ = 0.0;
  inputLatency_ = 0.0;
  outputLatency_ = 0.0;
  // The sound card's default PCM where there is a card, else the synthetic device.
  const char* name = hasSoundCard() ? "default" : "synthetic";
  // Both ports get the same name, which makeDevice later uses to choose the kind of device.
  input_ = {kAudioPortBuiltInMic, name};
  output_ = {kAudioPortBuiltInSpeaker, name};
  portOverride_ = AudioPortOverride::kNone;
  defaultToSpeaker_ = false;
  interrupted_ = false;
  factory_ = nullptr;
  observers_.clear();
}

int AudioSession::setCategory(AudioSessionCategory category, int options) {
  std::lock_guard<std::mutex> lock(mutex_);
  category_ = category;
  categoryOptions_ = options;
  return kAudioOk;
}

AudioSessionCategory AudioSession::category() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return category_;
}

int AudioSession::categoryOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return categoryOptions_;
}

int AudioSession::setMode(AudioSessionMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
  return kAudioOk;
}

AudioSessionMode AudioSession::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

int AudioSession::setActive(bool active, int /*options*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = active;
  return kAudioOk;
}

bool AudioSession::isActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

int AudioSession::setPreferredSampleRate(double hz) {
  // Written as a negation so that NaN is refused along with negative values: every comparison with
  // NaN is false. Zero passes and is also the value after a reset.
  if (!(hz >= 0.0)) return kAudioErrorInvalid;
  std::lock_guard<std::mutex> lock(mutex_);
  preferredSampleRate_ = hz;
  return kAudioOk;
}

double AudioSession::preferredSampleRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preferredSampleRate_;
}

int AudioSession::setPreferredIOBufferDuration(double seconds) {
  // Refuses NaN as well as negatives, as for the sample rate.
  if (!(seconds >= 0.0)) return kAudioErrorInvalid;
  std::lock_guard<std::mutex> lock(mutex_);
  preferredIOBufferDuration_ = seconds;
  return kAudioOk;
}

double AudioSession::preferredIOBufferDuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preferredIOBufferDuration_;
}

// Our devices are opened at one format whatever is preferred.
double AudioSession::sampleRate() const { return kDeviceSampleRate; }
double AudioSession::IOBufferDuration() const { return kDevicePeriodSeconds; }

double AudioSession::inputLatency() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inputLatency_;
}

double AudioSession::outputLatency() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputLatency_;
}

void AudioSession::noteDeviceLatencies(double inputSeconds, double outputSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  inputLatency_ = inputSeconds;
  outputLatency_ = outputSeconds;
}

bool AudioSession::isInputAvailable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty port name stands for no input, the same test routeLocked uses.
  return !input_.portName.empty();
}

// The caller must hold mutex_, which is not recursive, so this cannot take it itself.
AudioRoute AudioSession::routeLocked() const {
  AudioRoute route;
  if (!input_.portName.empty()) route.inputs.push_back(input_);
  // The override replaces the port type but keeps the device name: an output of {"Headphones",
  // "default"} is shown as {"Speaker", "default"}. output_ itself is untouched, so lifting the
  // override brings the chosen port back.
  if (portOverride_ == AudioPortOverride::kSpeaker)
    route.outputs.push_back({kAudioPortBuiltInSpeaker, output_.portName});
  else if (!output_.portName.empty())
    route.outputs.push_back(output_);
  return route;
}

AudioRoute AudioSession::currentRoute() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return routeLocked();
}

// Expects the lock held and `before` taken ahead of the change. It returns with the lock released
// if the route differs and still held if not, so callers must not touch guarded fields afterwards.
void AudioSession::changeRoute(std::unique_lock<std::mutex>& lock, AudioRouteChangeReason reason,
                               const AudioRoute& before) {
  AudioRoute after = routeLocked();
  // A changed field need not change the route: with the speaker override on, going from headphones
  // to line-out under the same port name gives equal routes, and nobody is told.
  if (after.outputs == before.outputs && after.inputs == before.inputs) return;
  // The shared pointers keep the observers alive through the calls below, even if their owners let
  // go meanwhile. One removed after this point can still get this notice.
  std::vector<std::shared_ptr<AudioSessionObserver>> live = liveObserversLocked();
  // Observers may call back into the session, which would deadlock if the lock were still held.
  lock.unlock();
  for (auto& observer : live) observer->audioSessionRouteDidChange(reason, before);
}

// Called with mutex_ held. Expired entries are skipped here but stay in the list until
// removeObserver clears them out.
std::vector<std::shared_ptr<AudioSessionObserver>> AudioSession::liveObserversLocked() const {
  std::vector<std::shared_ptr<AudioSessionObserver>> live;
  for (auto& weak : observers_)
    if (auto observer = weak.lock()) live.push_back(std::move(observer));
  return live;
}

void AudioSession::reportInterruption(AudioSessionInterruptionType type, int options) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool began = type == AudioSessionInterruptionType::kBegan;
  if (interrupted_ == began) return;
  // Set before unlocking, so when two threads report the same beginning, only the first gets past
  // the check above.
  interrupted_ = began;
  std::vector<std::shared_ptr<AudioSessionObserver>> live = liveObserversLocked();
  lock.unlock();
  for (auto& observer : live) observer->audioSessionInterruption(type, began ? 0 : options);
}

bool AudioSession::isInterrupted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_;
}

void AudioSession::setOutput(const AudioPort& output) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Must come before the assignment, or the comparison would find no difference.
  AudioRoute before = routeLocked();
  output_ = output;
  changeRoute(lock, AudioRouteChangeReason::kNewDeviceAvailable, before);
}

int AudioSession::overrideOutputAudioPort(AudioPortOverride portOverride) {
  std::unique_lock<std::mutex> lock(mutex_);
  AudioRoute before = routeLocked();
  portOverride_ = portOverride;
  changeRoute(lock, AudioRouteChangeReason::kOverride, before);
  return kAudioOk;
}

int AudioSession::setDefaultToSpeaker(bool toSpeaker) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultToSpeaker_ = toSpeaker;
  return kAudioOk;
}

bool AudioSession::defaultToSpeaker() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return defaultToSpeaker_;
}

void AudioSession::setDeviceFactory(DeviceFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Affects later makeDevice calls only. An empty factory brings back the built-in choice.
  factory_ = std::move(factory);
}

std::unique_ptr<AudioDevice> AudioSession::makeDevice() const {
  // Local copies let the factory run unlocked, so it may query the session, and a concurrent
  // setDeviceFactory cannot destroy it in mid-call.
  DeviceFactory factory;
  AudioPort input, output;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    factory = factory_;
    input = input_;
    output = output_;
  }
  // The factory's result is passed on as it is, null included, so callers must check it.
  if (factory) return factory(input, output);
  // One device serves both directions, so either name is enough: with input "synthetic" and an
  // output set to "default", the synthetic device is still made.
  if (output.portName == "synthetic" || input.portName == "synthetic")
    return std::make_unique<SyntheticAudioDevice>(SyntheticAudioDevice::Options{});
  AlsaAudioDevice::Options options;
  options.captureName = input.portName;
  options.playbackName = output.portName;
  return std::make_unique<AlsaAudioDevice>(options);
}

void AudioSession::addObserver(const std::weak_ptr<AudioSessionObserver>& observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Duplicates are not filtered: an observer added twice is told twice, and a single removal takes
  // out both entries.
  observers_.push_back(observer);
}

void AudioSession::removeObserver(const AudioSessionObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const std::weak_ptr<AudioSessionObserver>& weak) {
                                    auto live = weak.lock();
                                    // The pointer is only compared, never dereferenced. Expired
                                    // entries go in the same pass, so a null argument merely
                                    // prunes those.
                                    return !live || live.get() == observer;
                                  }),
                   observers_.end());
}

}  // namespace plat
