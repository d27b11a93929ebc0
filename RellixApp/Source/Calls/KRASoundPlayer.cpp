/*
 * Turns a sound number into an effect through maker_ and keeps it in effect_ until it is stopped
 * or plays out. Each start and each stop moves generation_ on, and an effect's end callback
 * carries the number it was started with, so a late end cannot clear a newer sound. currentSound_
 * is what turns away a repeated request for the same sound.
 */
#include "RellixApp/Source/Calls/KRASoundPlayer.h"

#include <cstdlib>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SoundEffectPlayer.h"
#include "Platform/Dispatch/Queue.h"

#ifndef RELLIX_SOUND_FOLDER
#define RELLIX_SOUND_FOLDER ""
#endif

namespace {

constexpr int kLoopForever = -1;
constexpr int kPlayOnce = 0;

// The WAV file on a device of the audio session.
class FileEffect : public KRASoundEffect {
 public:
  explicit FileEffect(std::unique_ptr<plat::SoundEffectPlayer> player) : player_(std::move(player)) {}
  // Dropping the effect also silences it, so releasing effect_ is enough to end a sound.
  ~FileEffect() override { stop(); }
  bool playWithLoops_finished(int loops, std::function<void()> finished) override {
    player_->setNumberOfLoops(loops);
    // The device's thread hands the end on to the main queue.
    player_->setFinishCallback([finished = std::move(finished)] {
      // The end handler releases effect_, which destroys this player; run directly, it would do so
      // from inside the player's own callback and off the main queue.
      plat::dispatchAsync(plat::DispatchQueue::mainQueue(), finished);
    });
    return player_->play();
  }
  void stop() override { player_->stop(); }

 private:
  std::unique_ptr<plat::SoundEffectPlayer> player_;
};

std::unique_ptr<KRASoundEffect> fileEffect(const std::string& resourceName) {
  auto player = plat::SoundEffectPlayer::playerWithContentsOfFile(KRASoundPlayer::soundFolder() + "/" + resourceName +
                                                                  ".wav");
  if (!player) return nullptr;
  return std::make_unique<FileEffect>(std::move(player));
}

}  // namespace

KRASoundPlayer::KRASoundPlayer() : maker_(fileEffect) {}

KRASoundPlayer& KRASoundPlayer::sharedInstance() {
  static KRASoundPlayer* player = new KRASoundPlayer();  // lives with the process
  return *player;
}

std::string KRASoundPlayer::resourceNameForSound(int32_t sound) {
  switch (sound) {
    case KRASoundOutgoingRing: return "video_call_outgoing_ring";
    case KRASoundIncomingRing: return "video_call_incoming_ring";
    case KRASoundParticipantJoined:
    case KRASoundParticipantJoinedAgain: return "video_call_participant_join";
    case KRASoundParticipantLeft: return "video_call_participant_leave";
    case KRASoundMessageIncoming: return "conversation_message_incoming";
    case KRASoundMessageOutgoing: return "conversation_message_outgoing";
    default: return "";
  }
}

std::string KRASoundPlayer::soundFolder() {
  if (const char* folder = std::getenv("RELLIX_SOUNDS"); folder && *folder) return folder;
  return RELLIX_SOUND_FOLDER;
}

void KRASoundPlayer::setEffectMaker(EffectMaker maker) { maker_ = maker ? std::move(maker) : fileEffect; }

void KRASoundPlayer::playSound_configureAudioSession(int32_t sound, bool configureAudioSession) {
  // Asking for the current sound leaves it running, so a ring does not start over. A number
  // outside 1 to 7 changes nothing either: passing 0 does not stop a sound, stopSound() does.
  if (sound == currentSound_ || sound <= KRASoundNone || sound > KRASoundMessageOutgoing) return;
  stopSound();
  currentSound_ = sound;
  auto effect = maker_(resourceNameForSound(sound));
  if (!effect) return;
  if (configureAudioSession)
    plat::AudioSession::sharedInstance().setCategory(plat::AudioSessionCategory::kSoloAmbient, 0);
  const bool repeats = sound == KRASoundOutgoingRing || sound == KRASoundIncomingRing;
  // From 0, a first play reaches 1 in stopSound() and 2 here; the next play reaches 3 and 4, so an
  // end still queued with 2 no longer matches.
  const uint64_t generation = ++generation_;
  if (!effect->playWithLoops_finished(repeats ? kLoopForever : kPlayOnce,
                                      [this, generation] { audioPlayerDidFinishPlaying(generation); }))
    return;
  effect_ = std::move(effect);
}

void KRASoundPlayer::stopSound() {
  currentSound_ = KRASoundNone;
  // Moved on before the effect stops, so that an end already queued for it is ignored.
  ++generation_;
  if (auto effect = std::move(effect_)) effect->stop();
}

void KRASoundPlayer::audioPlayerDidFinishPlaying(uint64_t generation) {
  if (generation != generation_) return;  // a sound since replaced or stopped
  effect_.reset();
  // A sound that has played out is no longer current, so that the same
  // sound asked again (the next participant's join) is heard.
  currentSound_ = KRASoundNone;
}
