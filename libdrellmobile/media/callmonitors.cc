// The call's monitor hookups: each channel's monitor signal relayed as the
// call's own, for the call session model.
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/videochannel.h"
#include "libdrellmobile/media/voicechannel.h"

namespace corvid {

// The slot is connected before the monitor starts, so no sample can be raised while nobody
// listens. The period is the fixed 15000 ms, not a caller's choice as for the connection and audio
// monitors. The channel is used unchecked and must not be null.
void Call::StartMediaMonitor(VoiceChannel* voice_channel) {
  voice_channel->SignalMediaMonitor.connect(this, &Call::OnMediaMonitor);
  voice_channel->StartMediaMonitor(kMediaMonitorIntervalMs);
}

void Call::StartVideoMediaMonitor(VideoChannel* video_channel) {
  video_channel->SignalMediaMonitor.connect(this, &Call::OnVideoMediaMonitor);
  video_channel->StartMediaMonitor(kMediaMonitorIntervalMs);
}

// Voice and video are handled independently: a session with just one of the channels gets just
// that monitor. For a session the call does not know, both lookups give null and nothing is
// started.
void Call::StartConnectionMonitor(Session* session, int cms) {
  DRELL_CHECK_THREAD(signaling_checker_);
  VoiceChannel* voice_channel = GetVoiceChannel(session);
  if (voice_channel != nullptr) {
    voice_channel->SignalConnectionMonitor.connect(this, &Call::OnConnectionMonitor);
    voice_channel->StartConnectionMonitor(cms);
  }
  VideoChannel* video_channel = GetVideoChannel(session);
  if (video_channel != nullptr) {
    video_channel->SignalConnectionMonitor.connect(this, &Call::OnVideoConnectionMonitor);
    video_channel->StartConnectionMonitor(cms);
  }
}

void Call::StartAudioMonitor(Session* session, int cms) {
  DRELL_CHECK_THREAD(signaling_checker_);
  VoiceChannel* voice_channel = GetVoiceChannel(session);
  if (voice_channel == nullptr) return;
  voice_channel->SignalAudioMonitor.connect(this, &Call::OnAudioMonitor);
  voice_channel->StartAudioMonitor(cms);
}

void Call::StopAudioMonitor(Session* session) {
  DRELL_CHECK_THREAD(signaling_checker_);
  VoiceChannel* voice_channel = GetVoiceChannel(session);
  if (voice_channel == nullptr) return;
  // Stops the source before dropping the slot, the reverse of the start order. Other monitors on
  // the same channel keep running, as only the audio signal is disconnected.
  voice_channel->StopAudioMonitor();
  voice_channel->SignalAudioMonitor.disconnect(this);
}

}  // namespace corvid
