/*
 * Runs a small speaking-state machine for each audio stream and names the loudest one the current
 * speaker. Each audio report advances every tracked stream by one step, then compares the adjusted
 * levels; stream updates add and remove entries between reports. Nothing is tracked until Start
 * connects the slots, and Stop returns to that state.
 */
#include "libdrellmobile/media/currentspeakermonitor.h"

#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/media/call.h"

namespace corvid {

namespace {
// The level a current speaker keeps through its first two quiet samples, so
// that a breath does not hand the view to someone else.
constexpr int kMaxAudioLevel = 9;
}  // namespace

CurrentSpeakerMonitor::CurrentSpeakerMonitor(Call* call, Session* session) : call_(call), session_(session) {}

CurrentSpeakerMonitor::~CurrentSpeakerMonitor() { Stop(); }

void CurrentSpeakerMonitor::Start() {
  if (started_) return;
  call_->SignalAudioMonitor.connect(this, &CurrentSpeakerMonitor::OnAudioMonitor);
  call_->SignalMediaStreamsUpdate.connect(this, &CurrentSpeakerMonitor::OnMediaStreamsUpdate);
  started_ = true;
}

void CurrentSpeakerMonitor::Stop() {
  if (!started_) return;
  call_->SignalAudioMonitor.disconnect(this);
  call_->SignalMediaStreamsUpdate.disconnect(this);
  started_ = false;
  ssrc_to_speaking_state_map_.clear();
  current_speaker_ = 0;
  earliest_permitted_switch_time_ = 0;
}

// A tracked stream missing from the report counts as level 0, so silence moves its state on too.
void CurrentSpeakerMonitor::OnAudioMonitor(Call* /*call*/, const AudioInfo& info) {
  std::map<uint32_t, int> active_ssrc_to_level_map;
  for (const auto& stream : info.active_streams) {
    active_ssrc_to_level_map[stream.first] = stream.second;
    // A stream the stream updates never named is tracked all the same.
    ssrc_to_speaking_state_map_.emplace(stream.first, SS_NOT_SPEAKING);
  }

  // Starting at 0 means only a positive level can win; if there is none, the result is SSRC 0.
  int max_level = 0;
  uint32_t loudest_speaker_ssrc = 0;
  for (auto& entry : ssrc_to_speaking_state_map_) {
    const uint32_t ssrc = entry.first;
    auto found = active_ssrc_to_level_map.find(ssrc);
    int level = found != active_ssrc_to_level_map.end() ? found->second : 0;
    SpeakingState& state = entry.second;
    switch (state) {
      case SS_NOT_SPEAKING:
        if (level > 0) {
          // One loud sample is not yet speech.
          state = SS_MIGHT_BE_SPEAKING;
          // Zeroed so that this sample cannot win below. A new stream reporting 5, 5 competes with
          // 0, then with 5.
          level = 0;
        }
        break;
      case SS_MIGHT_BE_SPEAKING:
        state = level > 0 ? SS_SPEAKING : SS_NOT_SPEAKING;
        break;
      case SS_SPEAKING:
        if (level <= 0) {
          state = SS_WAS_SPEAKING_RECENTLY1;
          // Quiet samples of the current speaker still compete: reports of 6, 0, 0, 0 count as 6,
          // 9, 9, 0.
          if (ssrc == current_speaker_) level = kMaxAudioLevel;
        }
        break;
      case SS_WAS_SPEAKING_RECENTLY1:
        // Sound during the pause resumes speech at once, without the two-sample start.
        if (level > 0) {
          state = SS_SPEAKING;
        } else {
          state = SS_WAS_SPEAKING_RECENTLY2;
          if (ssrc == current_speaker_) level = kMaxAudioLevel;
        }
        break;
      case SS_WAS_SPEAKING_RECENTLY2:
        state = level > 0 ? SS_SPEAKING : SS_NOT_SPEAKING;
        break;
    }

    // On a tie the current speaker wins, otherwise the lowest SSRC, as the map is ordered. With 10
    // and 20 both at level 7, 20 wins only if it is current.
    if (level > max_level) {
      loudest_speaker_ssrc = ssrc;
      max_level = level;
    } else if (level > 0 && level == max_level && ssrc == current_speaker_) {
      loudest_speaker_ssrc = ssrc;
    }
  }

  // 0 means no switch yet; otherwise compared wrap-safely, so that neither a
  // long uptime nor the clock's wrap blocks switching for weeks.
  const uint32_t now = drell_base::Time();
  const bool may_switch =
      earliest_permitted_switch_time_ == 0 || !drell_base::TimeIsLater(now, earliest_permitted_switch_time_);
  // A winner that comes too early is not remembered; the next report chooses afresh. After a
  // switch at 5000 the next must wait until 6000, and falling back to 0 waits as well.
  if (may_switch && loudest_speaker_ssrc != current_speaker_) {
    // Updated before the signal, so a listener that asks for the current speaker gets the new one.
    current_speaker_ = loudest_speaker_ssrc;
    earliest_permitted_switch_time_ = now + static_cast<uint32_t>(min_time_between_switches_);
    SignalUpdate(this, current_speaker_);
  }
}

void CurrentSpeakerMonitor::OnMediaStreamsUpdate(Call* call, Session* session, const MediaStreams& added,
                                                 const MediaStreams& removed) {
  if (call != call_ || session != session_) return;
  // Removals come first, so a stream in both lists ends up tracked, starting again as not
  // speaking. A removed current speaker stays current until a later audio report replaces it.
  for (const StreamParams& stream : removed.audio) ssrc_to_speaking_state_map_.erase(stream.first_ssrc());
  for (const StreamParams& stream : added.audio) ssrc_to_speaking_state_map_[stream.first_ssrc()] = SS_NOT_SPEAKING;
}

}  // namespace corvid
