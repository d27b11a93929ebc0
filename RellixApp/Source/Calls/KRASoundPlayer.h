// The application's short sound effects: the outgoing and incoming call
// rings, a call's join and leave sounds and the two chat message sounds. One
// shared player plays at most one sound at a time, from the WAV files of the
// application's sound folder, on a device of its own beside the voice
// engine's.
//
// Main queue only; a sound's end is posted back to the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum : int32_t {
  KRASoundNone = 0,
  KRASoundOutgoingRing = 1,
  KRASoundIncomingRing = 2,
  KRASoundParticipantJoined = 3,
  KRASoundParticipantLeft = 4,
  KRASoundParticipantJoinedAgain = 5,
  KRASoundMessageIncoming = 6,
  KRASoundMessageOutgoing = 7,
};

// One sound being played.
class KRASoundEffect {
 public:
  virtual ~KRASoundEffect() = default;
  // `loops` -1 repeats until stopped; `finished` runs on the main queue when
  // a sound that does not repeat has played out. False when nothing plays.
  virtual bool playWithLoops_finished(int loops, std::function<void()> finished) = 0;
  virtual void stop() = 0;
};

class KRASoundPlayer {
 public:
  // Makes the effect of a resource name; null when there is no such file.
  using EffectMaker = std::function<std::unique_ptr<KRASoundEffect>(const std::string& resourceName)>;

  static KRASoundPlayer& sharedInstance();
  // The resource name of a sound (without the ".wav"); empty outside 1 to 7.
  static std::string resourceNameForSound(int32_t sound);
  // Where the WAV files are: $RELLIX_SOUNDS when set, else the folder the
  // build made them in.
  static std::string soundFolder();

  void playSound_configureAudioSession(int32_t sound, bool configureAudioSession);
  void stopSound();
  int32_t currentSound() const { return currentSound_; }
  void setCurrentSound(int32_t sound) { currentSound_ = sound; }
  bool isPlaying() const { return effect_ != nullptr; }

  // The effects' maker (tests); null restores the files of the sound folder.
  void setEffectMaker(EffectMaker maker);

 private:
  KRASoundPlayer();
  void audioPlayerDidFinishPlaying(uint64_t generation);

  std::unique_ptr<KRASoundEffect> effect_;
  int32_t currentSound_ = KRASoundNone;
  // Tells a late end of an earlier sound from the current one's.
  uint64_t generation_ = 0;
  EffectMaker maker_;
};
