/*
 * Connects the video part of a call to its media channel and moves work to the right thread. The
 * setters wrap their arguments in a message on the stack and Send it to the worker thread, where
 * OnMessage unpacks it, calls the media channel and writes any result back before Send returns.
 * Errors go the other way: they are posted to the signaling thread with data on the heap, since
 * the sender does not wait. The remaining methods give the base channel its video-specific steps:
 * codecs, options, ciphers and state.
 */
#include "libdrellmobile/media/videochannel.h"

#include "libdrellmobile/base/logging.h"

namespace corvid {

namespace {

const char kRtpChannelName[] = "video_rtp";
const char kRtcpChannelName[] = "video_rtcp";
// The first letter goes in the lowest byte, giving 0x30323449. The last letter is widened to
// unsigned before it is shifted into the top byte.
const uint32_t kFourccI420 = 'I' | ('4' << 8) | ('2' << 16) | (static_cast<uint32_t>('0') << 24);
// The frame interval of a view that names no frame rate.
const int64_t kZeroFrameRateIntervalNs = 100000;

}  // namespace

VideoChannel::VideoChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine,
                           VideoMediaChannel* media_channel, BaseSession* session, const std::string& content_name,
                           bool rtcp, VoiceChannel* voice_channel)
    : BaseChannel(worker_thread, media_engine, media_channel, session, content_name, rtcp),
      voice_channel_(voice_channel),
      screen_capturer_factory_(new VyrScreenCapturerFactory()) {}

// StopMediaMonitor checks for the worker thread, so the channel has to be destroyed there.
VideoChannel::~VideoChannel() {
  // Each removal erases an entry, so the loop starts again from begin() instead of keeping an
  // iterator. The break prevents an endless loop should a removal fail.
  while (!screencast_capturers_.empty()) {
    if (!RemoveScreencast(screencast_capturers_.begin()->first)) break;
  }
  StopMediaMonitor();
  // Called here while the object is still a VideoChannel; once the base destructor runs, virtual
  // calls no longer reach this class.
  DisableOnDestruction();
}

void VideoChannel::StartMediaMonitor(int period_ms) {
  DRELL_CHECK_THREAD(worker_checker());
  // Replaces any monitor already there. The calling thread is passed along with the worker thread,
  // and the listener is connected before Start so that no update is missed. The period must not be
  // negative, as it is cast to unsigned.
  media_monitor_.reset(new MediaMonitorT<VideoMediaChannel, VideoMediaInfo>(media_channel(), worker_thread(),
                                                                            drell_base::Thread::Current()));
  media_monitor_->SignalUpdate.connect(this, &VideoChannel::OnMediaMonitorUpdate);
  media_monitor_->Start(static_cast<uint32_t>(period_ms));
}

void VideoChannel::StopMediaMonitor() {
  DRELL_CHECK_THREAD(worker_checker());
  // Calling this without a monitor does nothing, so the destructor can call it whether or not
  // monitoring was started. The monitor is stopped and disconnected before it is deleted.
  if (!media_monitor_) return;
  media_monitor_->Stop();
  media_monitor_->SignalUpdate.disconnect(this);
  media_monitor_.reset();
}

void VideoChannel::OnConnectionMonitorUpdate(SocketMonitor*, const ConnectionInfos& infos) {
  SignalConnectionMonitor(this, infos);
}

void VideoChannel::OnMediaMonitorUpdate(VideoMediaChannel*, const VideoMediaInfo& info) {
  // Passed on with this channel as the sender, so listeners need not know the monitor or the media
  // channel.
  SignalMediaMonitor(this, info);
}

bool VideoChannel::Init() {
  TransportChannel* rtcp_channel = nullptr;
  // RTP is component 1 and RTCP component 2 of the same content. Without RTCP the pointer stays
  // null and is handed to the base that way.
  if (rtcp()) rtcp_channel = session()->CreateChannel(content_name(), kRtcpChannelName, 2);
  TransportChannel* rtp_channel = session()->CreateChannel(content_name(), kRtpChannelName, 1);
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  // The error signals are connected only after the base has been set up; a failed Init leaves them
  // unconnected.
  media_channel()->SignalMediaError.connect(this, &VideoChannel::OnVideoChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &VideoChannel::OnSrtpError);
  return true;
}

bool VideoChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  // The data can live on the stack because Send returns only after the message is handled. The
  // true returned here says just that; the media channel's own answer is not passed back.
  RenderMessageData data(ssrc, renderer);
  worker_thread()->Send(this, MSG_SETRENDERER, &data);
  return true;
}

bool VideoChannel::SetCapturer(uint32_t ssrc, VideoCapturer* capturer) {
  SetCapturerMessageData data(ssrc, capturer);
  worker_thread()->Send(this, MSG_SETCAPTURER, &data);
  return data.result;
}

bool VideoChannel::ApplyViewRequest(const ViewRequest& request) {
  ViewRequestMessageData data(request);
  worker_thread()->Send(this, MSG_SETVIEWREQUEST, &data);
  return data.result;
}

bool VideoChannel::RemoveScreencast(uint32_t ssrc) {
  RemoveScreencastMessageData data(ssrc);
  worker_thread()->Send(this, MSG_REMOVESCREENCAST, &data);
  return data.result;
}

// Both directions are worked out afresh from the base channel's readiness, so one can stop while
// the other goes on.
void VideoChannel::ChangeState() {
  media_channel()->SetRender(IsReadyToReceive());
  media_channel()->SetSend(IsReadyToSend());
}

const ContentInfo* VideoChannel::GetFirstContent(const SessionDescription* sdesc) {
  return GetFirstVideoContent(sdesc);
}

bool VideoChannel::SetRecvCodecsOf(const MediaContentDescription& content) {
  // The cast is unchecked: the content must be a video description, the kind GetFirstContent
  // picks.
  return media_channel()->SetRecvCodecs(static_cast<const VideoContentDescription&>(content).codecs);
}

bool VideoChannel::SetSendCodecsOf(const MediaContentDescription& content) {
  return media_channel()->SetSendCodecs(static_cast<const VideoContentDescription&>(content).codecs);
}

void VideoChannel::ApplyLocalOptionsOf(const MediaContentDescription& content) {
  VideoOptions options;
  // The present options are read first and written back whole, so changing one value leaves the
  // others as they were. The remote variant does the same with two values.
  media_channel()->GetOptions(&options);
  options.buffered_mode_latency.Set(static_cast<const VideoContentDescription&>(content).video_option_value);
  media_channel()->SetOptions(options);
}

bool VideoChannel::ApplyRemoteOptionsOf(const MediaContentDescription& content) {
  const VideoContentDescription& video = static_cast<const VideoContentDescription&>(content);
  VideoOptions options;
  media_channel()->GetOptions(&options);
  // Unlike audio, the flag is copied either way.
  options.conference_mode.Set(video.channel_option_flag);
  options.buffered_mode_latency.Set(video.video_option_value);
  media_channel()->SetOptions(options);
  return true;
}

void VideoChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  // Appends to the list without clearing it, so what the caller put there stays.
  ciphers->push_back(CS_AES_CM_128_HMAC_SHA1_80);
}

// Gives each local stream the format of the first view that selects it, so the order of the views
// matters. A stream that no view selects is given 0x0 with interval 0, which replaces whatever an
// earlier request had set.
bool VideoChannel::ApplyViewRequestOnWorker(const ViewRequest& request) {
  DRELL_CHECK_THREAD(worker_checker());
  bool ret = true;
  for (const StreamParams& stream : local_streams()) {
    VideoFormat format(0, 0, 0, kFourccI420);
    for (const StaticVideoView& view : request.static_video_views) {
      if (view.selector.Matches(stream)) {
        format.width = view.width;
        format.height = view.height;
        // A rate of 30 gives 33,333,333 ns and 15 gives 66,666,666 ns. A rate of 0 takes the fixed
        // interval, which also avoids dividing by zero.
        format.interval =
            view.framerate == 0 ? kZeroFrameRateIntervalNs : VideoFormat::kNumNanosecsPerSec / view.framerate;
        break;
      }
    }
    // The call stands on the right of &=, so it is made for every stream even after one has
    // failed; the result is true only if all succeeded.
    ret &= media_channel()->SetSendStreamFormat(stream.first_ssrc(), format);
  }
  return ret;
}

bool VideoChannel::RemoveScreencastOnWorker(uint32_t ssrc) {
  DRELL_CHECK_THREAD(worker_checker());
  auto it = screencast_capturers_.find(ssrc);
  // An unknown SSRC gives false and changes nothing.
  if (it == screencast_capturers_.end()) return false;
  screencast_capturers_.erase(it);
  return true;
}

void VideoChannel::OnVideoChannelError(uint32_t ssrc, VideoMediaChannel::Error error) {
  // Post returns before the message is handled, so the data must be on the heap; the
  // MSG_CHANNEL_ERROR case deletes it.
  session()->signaling_thread()->Post(this, MSG_CHANNEL_ERROR, new VideoChannelErrorMessageData(ssrc, error));
}

// Translates filter errors into media errors by direction: PROTECT, for packets going out, becomes
// a REC error, and the other mode a PLAY error. An authentication failure on a received packet is
// thus reported as ERROR_PLAY_SRTP_AUTH_FAILED.
void VideoChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
  switch (error) {
    case SrtpFilter::ERROR_FAIL:
      OnVideoChannelError(ssrc, mode == SrtpFilter::PROTECT ? VideoMediaChannel::ERROR_REC_SRTP_ERROR
                                                            : VideoMediaChannel::ERROR_PLAY_SRTP_ERROR);
      break;
    case SrtpFilter::ERROR_AUTH:
      OnVideoChannelError(ssrc, mode == SrtpFilter::PROTECT ? VideoMediaChannel::ERROR_REC_SRTP_AUTH_FAILED
                                                            : VideoMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED);
      break;
    default:
      // Replays are not reported for video.
      break;
  }
}

// Ownership depends on how a message was sent. Data that came by Send belongs to the waiting
// caller and must not be deleted here; only the posted error data is.
void VideoChannel::OnMessage(drell_base::Message* pmsg) {
  DRELL_CHECK_THREAD(worker_checker());
  switch (pmsg->message_id) {
    case MSG_SETRENDERER: {
      RenderMessageData* data = static_cast<RenderMessageData*>(pmsg->pdata);
      media_channel()->SetRenderer(data->ssrc, data->renderer);
      break;
    }
    case MSG_SETCAPTURER: {
      SetCapturerMessageData* data = static_cast<SetCapturerMessageData*>(pmsg->pdata);
      // The result is written into the caller's own struct, which SetCapturer reads once Send
      // returns.
      data->result = media_channel()->SetCapturer(data->ssrc, data->capturer);
      break;
    }
    case MSG_SETVIEWREQUEST: {
      ViewRequestMessageData* data = static_cast<ViewRequestMessageData*>(pmsg->pdata);
      data->result = ApplyViewRequestOnWorker(data->request);
      break;
    }
    case MSG_REMOVESCREENCAST: {
      RemoveScreencastMessageData* data = static_cast<RemoveScreencastMessageData*>(pmsg->pdata);
      data->result = RemoveScreencastOnWorker(data->ssrc);
      break;
    }
    case MSG_CHANNEL_ERROR: {
      VideoChannelErrorMessageData* data = static_cast<VideoChannelErrorMessageData*>(pmsg->pdata);
      SignalMediaError(this, data->ssrc, data->error);
      delete data;
      break;
    }
    default:
      // Other ids belong to the base channel, so a new id here must not equal one of the base's,
      // or its message would never arrive there.
      BaseChannel::OnMessage(pmsg);
  }
}

}  // namespace corvid
