// Picks the current speaker of one session of a call from the audio levels
// the call reports each audio-monitor period, smoothing the choice so that a
// cough does not switch the view and the speaker's pauses do not lose it.
//
// Signaling thread only: its slots run where the call raises its signals.
#pragma once

#include <cstdint>
#include <map>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/session/streamparams.h"

namespace corvid {

class Call;
class Session;

class CurrentSpeakerMonitor : public sigslot::has_slots<> {
 public:
  // Both are watched, not owned; the monitor goes before them.
  CurrentSpeakerMonitor(Call* call, Session* session);
  ~CurrentSpeakerMonitor() override;
  CurrentSpeakerMonitor(const CurrentSpeakerMonitor&) = delete;
  CurrentSpeakerMonitor& operator=(const CurrentSpeakerMonitor&) = delete;

  // Idempotent; Stop forgets every stream and the current speaker.
  void Start();
  void Stop();

  bool started() const { return started_; }
  uint32_t current_speaker() const { return current_speaker_; }

  // The SSRC of the new current speaker; 0 when nobody speaks.
  sigslot::signal2<CurrentSpeakerMonitor*, uint32_t> SignalUpdate;

  void OnAudioMonitor(Call* call, const AudioInfo& info);
  void OnMediaStreamsUpdate(Call* call, Session* session, const MediaStreams& added, const MediaStreams& removed);

 private:
  enum SpeakingState {
    SS_NOT_SPEAKING = 0,
    SS_MIGHT_BE_SPEAKING = 1,
    SS_SPEAKING = 2,
    SS_WAS_SPEAKING_RECENTLY1 = 3,
    SS_WAS_SPEAKING_RECENTLY2 = 4,
  };

  bool started_ = false;
  Call* call_;        // not owned
  Session* session_;  // not owned
  std::map<uint32_t, SpeakingState> ssrc_to_speaking_state_map_;
  uint32_t current_speaker_ = 0;
  // Milliseconds of drell_base::Time before which the speaker may not change.
  uint32_t earliest_permitted_switch_time_ = 0;
  int min_time_between_switches_ = 1000;
};

}  // namespace corvid
