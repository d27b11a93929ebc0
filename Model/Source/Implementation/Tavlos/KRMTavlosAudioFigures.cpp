// The call's audio figures: its voice channel's statistics read on the
// signaling thread (the channel's worker), each receiver matched to its
// participant by SSRC, and handed to the main queue.
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/voicechannel.h"

// The handler is called on the main queue even when the call object is gone, has no media session
// or its statistics cannot be read. In those cases the figures keep their defaults, and
// hasVoiceChannel is set only after GetStats has succeeded.
void KRMTavlos::fetchAudioFiguresWithCompletionHandler(std::function<void(const KRMTavloAudioFigures&)> handler) {
  auto queues = KRCSharedAsyncQueues();
  std::weak_ptr<KRMTavlos> weak = weakSelf();
  queues->dispatchOnSignalingThread([weak, queues, handler = std::move(handler)] {
    KRMTavloAudioFigures figures;
    auto tavlo = weak.lock();
    // A channel that isn't null implies that `tavlo` was locked, so the block below uses it
    // without another check. The strong reference also keeps the call object alive until this task
    // ends.
    corvid::VoiceChannel* channel =
        tavlo && tavlo->media().call() && tavlo->media().session()
            ? tavlo->media().call()->GetVoiceChannel(tavlo->media().session())
            : nullptr;
    corvid::VoiceMediaInfo info;
    if (channel && channel->media_channel() && channel->media_channel()->GetStats(&info)) {
      figures.hasVoiceChannel = true;
      // Only the first sender is reported; with none, the send fields keep their defaults although
      // hasVoiceChannel is set.
      if (!info.senders.empty()) {
        figures.packetsSent = info.senders.front().packets_sent;
        figures.sendAudioLevel = info.senders.front().audio_level;
        figures.sendCodec = info.senders.front().codec_name;
      }
      for (const corvid::VoiceReceiverStats& r : info.receivers) {
        KRMTavloAudioFigures::Receiver receiver;
        receiver.participant = tavlo->participantForAudioSsrc(r.ssrc);
        receiver.ssrc = r.ssrc;
        receiver.packetsReceived = r.packets_rcvd;
        receiver.packetsLost = r.packets_lost;
        receiver.fractionLost = r.fraction_lost;
        receiver.jitterMs = r.jitter_ms;
        receiver.jitterBufferMs = r.jitter_buffer_ms;
        receiver.audioLevel = r.audio_level;
        figures.receivers.push_back(std::move(receiver));
      }
      // An SSRC of 0 means no speaker, so it is not looked up among the participants.
      const uint32_t speaker = tavlo->media().lastSpeakerSsrc();
      if (speaker != 0) figures.speaker = tavlo->participantForAudioSsrc(speaker);
    }
    // The figures are captured by value because this task's locals are gone when the main queue
    // runs the handler.
    queues->dispatchOnMainQueue([handler, figures] { handler(figures); });
  });
}
