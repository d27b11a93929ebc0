/*
 * Plays a WAV file held in memory through a device obtained from the audio session. Each play
 * makes a new device, whose audio thread then pulls samples through fill until the loops run out.
 * Reaching the end only silences the output; the device stays until stop or the next play.
 */
#include "Platform/Audio/SoundEffectPlayer.h"

#include "Platform/Audio/AudioSession.h"

namespace plat {

namespace {
// The rate every device of the session runs at.
constexpr int kSessionRateHz = 48000;
}  // namespace

std::unique_ptr<SoundEffectPlayer> SoundEffectPlayer::playerWithContentsOfFile(const std::string& path) {
  WavAudio audio;
  if (readWavFile(path, audio) != kAudioOk) return nullptr;
  // fill depends on these checks: it indexes a frame right after wrapping to 0 and uses inChannels
  // - 1.
  if (audio.sampleRateHz != kSessionRateHz || audio.channels < 1 || audio.frames() == 0) return nullptr;
  return std::unique_ptr<SoundEffectPlayer>(new SoundEffectPlayer(std::move(audio)));
}

SoundEffectPlayer::~SoundEffectPlayer() { stop(); }

bool SoundEffectPlayer::play() {
  // Ends any earlier playback before the counters its callback uses are reset.
  stop();
  device_ = AudioSession::sharedInstance().makeDevice();
  if (!device_) return false;
  position_ = 0;
  loopsDone_ = 0;
  finished_ = false;
  const int rc = device_->startPlayback([this](int16_t* samples, int frames) { fill(samples, frames); });
  if (rc != kAudioOk) {
    device_.reset();
    return false;
  }
  return true;
}

void SoundEffectPlayer::stop() {
  if (!device_) return;
  device_->stopPlayback();
  device_.reset();
}

void SoundEffectPlayer::fill(int16_t* samples, int frames) {
  if (finished_) return;  // the buffer comes zeroed: silence
  const int outChannels = device_->format().channels;
  const size_t inChannels = static_cast<size_t>(audio_.channels);
  const size_t total = audio_.frames();
  for (int f = 0; f < frames; ++f) {
    if (position_ == total) {
      ++loopsDone_;
      // With numberOfLoops_ at 2, the third pass brings loopsDone_ to 3 and ends it.
      if (numberOfLoops_ >= 0 && loopsDone_ > numberOfLoops_) {
        finished_ = true;
        if (finish_) finish_();
        return;
      }
      position_ = 0;
    }
    const int16_t* frame = &audio_.samples[position_ * inChannels];
    // Missing channels repeat the file's last one, so mono fills both stereo sides; surplus file
    // channels are dropped.
    for (int c = 0; c < outChannels; ++c)
      samples[f * outChannels + c] = frame[static_cast<size_t>(c) < inChannels ? c : inChannels - 1];
    ++position_;
    framesPlayed_.fetch_add(1);
  }
}

}  // namespace plat
