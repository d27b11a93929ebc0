// The call's video figures: its video channel's statistics read on the
// signaling thread (the channel's worker), each received stream matched to
// its participant by SSRC, and handed to the main queue.
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/videochannel.h"

void KRMTavlos::fetchVideoFiguresWithCompletionHandler(std::function<void(const KRMTavloVideoFigures&)> handler) {
  auto queues = KRCSharedAsyncQueues();
  std::weak_ptr<KRMTavlos> weak = weakSelf();
  queues->dispatchOnSignalingThread([weak, queues, handler = std::move(handler)] {
    KRMTavloVideoFigures figures;
    // Locked on the signaling thread, not when the fetch is asked for, so a pending fetch does not
    // keep the call alive.
    auto tavlo = weak.lock();
    // The call may be gone, or have no media call or session yet; each case leaves the channel
    // null and the lists empty.
    corvid::VideoChannel* channel =
        tavlo && tavlo->media().call() && tavlo->media().session()
            ? tavlo->media().call()->GetVideoChannel(tavlo->media().session())
            : nullptr;
    corvid::VideoMediaInfo info;
    // The flag is set only after the statistics were read, so a channel whose GetStats fails looks
    // to the handler like no channel.
    if (channel && channel->media_channel() && channel->media_channel()->GetStats(&info)) {
      figures.hasVideoChannel = true;
      for (const corvid::VideoSenderInfo& s : info.senders) {
        KRMTavloVideoFigures::Sender sender;
        sender.ssrc = s.ssrc;
        sender.codec = s.codec_name;
        sender.bytesSent = s.bytes_sent;
        sender.packetsSent = s.packets_sent;
        sender.packetsLost = s.packets_lost;
        sender.fractionLost = s.fraction_lost;
        sender.rttMs = s.rtt_ms;
        sender.width = s.frame_width;
        sender.height = s.frame_height;
        figures.senders.push_back(std::move(sender));
      }
      for (const corvid::VideoReceiverInfo& r : info.receivers) {
        KRMTavloVideoFigures::Receiver receiver;
        // tavlo cannot be null here, since a channel was found through it.
        receiver.participant = tavlo->participantForVideoSsrc(r.ssrc);
        receiver.ssrc = r.ssrc;
        receiver.fractionLost = r.fraction_lost;
        figures.receivers.push_back(std::move(receiver));
      }
    }
    // Outside the check on purpose of the caller: the handler is called once for each fetch that
    // runs, with empty lists if nothing could be read.
    queues->dispatchOnMainQueue([handler, figures] { handler(figures); });
  });
}
