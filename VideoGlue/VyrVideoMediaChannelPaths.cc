// The moving half of the video channel: frames to the senders, the black
// frame after a capturer went away, packets in and out, decoded pictures to
// the renderers.
#include <cstdlib>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderPlugIn.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {

constexpr uint32_t kFlushBlackFrameMessage = 0;
// Counted in send-codec frame intervals, the delay outlasts a normal gap between two frames, so a
// source that is still running gets its next frame in first.
constexpr int64_t kBlackFrameIntervals = 2;

// Tested as a prefix, so it matches both the plain name and kScalableName; only the latter gets
// scalable coding.
constexpr const char* kH264Prefix = "H264";
constexpr const char* kScalableName = "H264-SVC";
// The three pixel counts are exclusive bounds: H264LayerCount compares with greater-than, so a
// picture of exactly this size falls into the class below.
constexpr int kPixelsVga = 307200;       // 640 x 480
constexpr int kPixels480x360 = 172800;
constexpr int kPixels240x180 = 43200;
constexpr int kThreeLayers = 3;
constexpr int kTwoLayers = 2;
constexpr int kOneLayer = 1;
constexpr uint32_t kOneEncoderThread = 1;

// Carries the stream and the stamp of its last frame at posting time, so that SendBlackFrame can
// tell whether another frame went out meanwhile. OnMessage takes ownership and frees it.
struct FlushBlackFrameData : drell_base::MessageData {
  FlushBlackFrameData(uint32_t s, int64_t t) : ssrc(s), time_stamp(t) {}
  uint32_t ssrc;
  int64_t time_stamp;
};

}  // namespace

// Looks up the stream bound to the capturer, adapts the frame and passes it on. When no stream is
// bound to this capturer, or it is null, the SSRC stays 0, which DeliverFrame takes to mean every
// stream without a capturer of its own.
void VyrVideoMediaChannel::OnVideoFrame(VideoCapturer* capturer, const VideoFrame* frame) {
  uint32_t ssrc = 0;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [key, stream] : send_streams_) {
      if (capturer != nullptr && stream->capturer == capturer) {
        ssrc = key;
        break;
      }
    }
  }
  const VideoFrame* adapted = frame;
  if (capturer != nullptr && capturer->IsScreencast()) {
    // Screencast frames skip the adapter and keep their size, but an output format of 0x0 still
    // drops them, as it asks for no picture at all.
    if (adapter_.output_format().IsSize0x0()) return;
  } else if (!adapter_.AdaptFrame(frame, &adapted) || adapted == nullptr) {
    return;
  }
  DeliverFrame(ssrc, adapted);
}

void VyrVideoMediaChannel::OnOutputFormat(VideoCapturer*, const VideoFormat& format) {
  adapter_.SetInputFormat(format);
}

// SSRC 0 fans the frame out to the streams without a capturer. Their SSRCs are copied first and
// the lock released, because SendFrameToSource takes the same non-recursive mutex and would
// deadlock under it. With no such stream the result is true.
bool VyrVideoMediaChannel::DeliverFrame(uint32_t ssrc, const VideoFrame* frame) {
  if (!sending_) return false;
  if (ssrc != 0) return SendFrameToSource(ssrc, frame);
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [key, stream] : send_streams_)
      if (stream->capturer == nullptr) ssrcs.push_back(key);
  }
  bool all = true;
  // The send stands left of the && so that it runs for every stream; the other way round, one
  // failure would keep the frame from all streams after it.
  for (uint32_t s : ssrcs) all = SendFrameToSource(s, frame) && all;
  return all;
}

// Records the frame's size and times on the stream, then hands it to the session with no lock
// held. False means a frame without an SDK image, an unknown SSRC, a frame that could not be built
// or one the session did not send.
bool VyrVideoMediaChannel::SendFrameToSource(uint32_t ssrc, const VideoFrame* frame) {
  const auto* image_frame = dynamic_cast<const CorvidVyrVideoFrame*>(frame);
  if (image_frame == nullptr || image_frame->image() == nullptr) return false;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it == send_streams_.end()) return false;
    SendStream* s = it->second.get();
    const int64_t stamp = frame->GetTimeStamp();
    // A stream with interval 0 is not rebased. If it never had an interval, its recorded stamp
    // stays 0 and ScheduleBlackFrame posts nothing for it.
    if (s->interval != 0) {
      if (!s->has_frame) {
        s->has_frame = true;
        s->time_stamp_offset = 0;
      } else if (s->capturer_changed) {
        // The new capturer's first frame follows the last one sent by one
        // frame interval, whatever its own clock says.
        s->time_stamp_offset = s->rebased_time_stamp + s->interval - stamp;
      }
      s->capturer_changed = false;
      // In ms, with an interval of 33 and a last rebased stamp of 1000, a new capturer starting at
      // 50 gets the offset 983 and so 1033; its next frame at 83 becomes 1066.
      s->rebased_time_stamp = stamp + s->time_stamp_offset;
    }
    // The stream's lock is taken inside the map lock, here as in the black-frame methods. Taking
    // the two in the other order elsewhere could deadlock.
    std::lock_guard<std::mutex> f(s->lock);
    s->last_width = static_cast<int>(frame->GetWidth());
    s->last_height = static_cast<int>(frame->GetHeight());
    s->last_elapsed_time = frame->GetElapsedTime();
    s->last_time_stamp = s->rebased_time_stamp;
  }
  VyrVideoFrame sdk_frame;
  if (!VyrVideoFrameConstruct(&sdk_frame, *image_frame->image(), static_cast<uint32_t>(frame->GetPixelWidth()),
                              static_cast<uint32_t>(frame->GetPixelHeight()), frame->GetElapsedTime(),
                              frame->GetTimeStamp()))
    return false;
  const VyrClientSendFrameResult result = VyrClientMediaSessionSendFrame(session_.get(), ssrc, sdk_frame);
  VyrVideoFrameDestruct(&sdk_frame);
  return result == VYR_CLIENT_FRAME_SENT;
}

// Integer steps round down: 30 frames a second give an interval of 33333333 ns and a delay of 66
// ms. A frame rate that is not positive gives 0, which also avoids dividing by zero.
int VyrVideoMediaChannel::BlackFrameDelayMs() const {
  if (send_codec_.framerate <= 0) return 0;
  const int64_t interval = VideoFormat::kNumNanosecsPerSec / send_codec_.framerate;
  return static_cast<int>(interval * kBlackFrameIntervals * 1000 / VideoFormat::kNumNanosecsPerSec);
}

// Remembers the stream's last stamp and posts a delayed message with it to the calling thread, so
// the caller needs a thread that runs a message loop. Without a send-codec size there is no
// picture to build and nothing is posted.
void VyrVideoMediaChannel::ScheduleBlackFrame(uint32_t ssrc) {
  if (send_codec_.width == 0 || send_codec_.height == 0) return;
  int64_t last = 0;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it == send_streams_.end()) return;
    std::lock_guard<std::mutex> f(it->second->lock);
    last = it->second->last_time_stamp;
  }
  // A stamp of 0 stands for no frame recorded yet, so there is no old picture to cover.
  if (last == 0) return;
  drell_base::Thread* thread = drell_base::Thread::Current();
  if (thread == nullptr) return;
  thread->PostDelayed(BlackFrameDelayMs(), this, kFlushBlackFrameMessage, new FlushBlackFrameData(ssrc, last));
}

// Takes the data back from the message and clears pdata, so that only the unique_ptr frees it.
void VyrVideoMediaChannel::OnMessage(drell_base::Message* message) {
  std::unique_ptr<FlushBlackFrameData> data(static_cast<FlushBlackFrameData*>(message->pdata));
  message->pdata = nullptr;
  if (data) SendBlackFrame(data->ssrc, data->time_stamp);
}

void VyrVideoMediaChannel::SendBlackFrame(uint32_t ssrc, int64_t time_stamp) {
  int64_t elapsed = 0;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it == send_streams_.end()) return;
    std::lock_guard<std::mutex> f(it->second->lock);
    // A changed stamp means that another frame has gone out since the message was posted; a black
    // one would then wipe a live picture. Zero sizes mean that no frame was recorded.
    if (it->second->last_time_stamp != time_stamp || it->second->last_width == 0 || it->second->last_height == 0)
      return;
    elapsed = it->second->last_elapsed_time;
  }
  CorvidVyrVideoFrame black;
  // The black picture has the send codec's size and not that of the last frame, with square pixels
  // and the last frame's times.
  if (!black.InitToBlack(send_codec_.width, send_codec_.height, 1, 1, elapsed, time_stamp)) return;
  SendFrameToSource(ssrc, &black);
}

// Reports a capture failure under the SSRC of the capturer's stream, or under 0 when none has it.
// The signal goes out after the lock is released, so a handler may call methods that take it.
void VyrVideoMediaChannel::OnCaptureStateChange(VideoCapturer* capturer, CaptureState state) {
  uint32_t ssrc = 0;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [key, stream] : send_streams_)
      if (stream->capturer == capturer) ssrc = key;
  }
  switch (state) {
    case CS_STARTING:
    case CS_RUNNING:
      return;
    case CS_FAILED:
      SignalMediaError(ssrc, ERROR_REC_DEVICE_OPEN_FAILED);
      return;
    case CS_NO_DEVICE:
      SignalMediaError(ssrc, ERROR_REC_DEVICE_NO_DEVICE);
      return;
    default:
      SignalMediaError(ssrc, ERROR_OTHER);
  }
}

void VyrVideoMediaChannel::OnCpuAdaptationUnable() {
  std::lock_guard<std::mutex> g(send_streams_lock_);
  SignalMediaError(0, ERROR_REC_CPU_MAX_CANT_DOWNGRADE);
}

void VyrVideoMediaChannel::OnConnectionOpened(VyrComponentType kind, VyrTransportConnection* connection) {
  std::lock_guard<std::mutex> g(connection_lock_);
  (kind == VYR_COMPONENT_RTP ? rtp_connection_ : rtcp_connection_) = connection;
}

void VyrVideoMediaChannel::OnConnectionClosed(VyrComponentType kind, VyrTransportConnection* connection) {
  // Waits for a packet being pushed in through it.
  std::lock_guard<std::mutex> g(connection_lock_);
  VyrTransportConnection*& slot = kind == VYR_COMPONENT_RTP ? rtp_connection_ : rtcp_connection_;
  // Cleared only if it still holds this connection: when a new one was opened before the old one
  // closed, the late close must not remove the new one.
  if (slot == connection) slot = nullptr;
}

// Packets that arrive before a connection is opened or after it is closed are dropped silently.
// The lock is not recursive, so the delivery must not lead back into OnConnectionOpened or
// OnConnectionClosed on this thread.
void VyrVideoMediaChannel::DeliverPacket(VyrComponentType kind, drell_base::Buffer* packet) {
  std::lock_guard<std::mutex> g(connection_lock_);
  VyrTransportConnection* connection = kind == VYR_COMPONENT_RTP ? rtp_connection_ : rtcp_connection_;
  if (connection == nullptr || packet == nullptr) return;
  connection->DeliverPacket(reinterpret_cast<const uint8_t*>(packet->data()), packet->length());
}

void VyrVideoMediaChannel::OnPacketReceived(drell_base::Buffer* packet) { DeliverPacket(VYR_COMPONENT_RTP, packet); }
void VyrVideoMediaChannel::OnRtcpReceived(drell_base::Buffer* packet) { DeliverPacket(VYR_COMPONENT_RTCP, packet); }

// The call's channel protects the packet in place, so the buffer leaves room
// for SRTP's tag as the voice channel's do.
bool VyrVideoMediaChannel::SendRtpPacket(const uint8_t* data, size_t size) {
  // Only media is held back while the channel is not sending. SendRtcpPacket has no such check, so
  // control packets still go out when the channel only receives.
  if (!sending_) return false;
  drell_base::Buffer packet(data, size, kMaxRtpPacketLen);
  return SendThroughInterface(false, &packet);
}

bool VyrVideoMediaChannel::SendRtcpPacket(const uint8_t* data, size_t size) {
  drell_base::Buffer packet(data, size, kMaxRtpPacketLen);
  return SendThroughInterface(true, &packet);
}

// Without a network interface the option is not kept for later; the caller gets -1 and has to set
// it again.
int VyrVideoMediaChannel::SetRtpOption(int option, int value) {
  NetworkInterface* iface = network_interface();
  if (iface == nullptr) return -1;
  return iface->SetOption(NetworkInterface::ST_RTP, static_cast<drell_base::Socket::Option>(option), value);
}

int VyrVideoMediaChannel::SetRtcpOption(int option, int value) {
  NetworkInterface* iface = network_interface();
  if (iface == nullptr) return -1;
  return iface->SetOption(NetworkInterface::ST_RTCP, static_cast<drell_base::Socket::Option>(option), value);
}

// The rules run from the strongest down. 1280x720 gets three layers; 640x480 is not above the VGA
// bound and gets two, or three with more_layers; 480x360 and 320x240 get two either way; 240x180
// gets one.
int VyrVideoMediaChannel::H264LayerCount(const VideoCodec& codec, bool scalable, bool screencast, bool more_layers,
                                         bool single_layer_screencast) {
  if (!scalable) return kOneLayer;
  if (screencast && single_layer_screencast) return kOneLayer;
  const int pixels = codec.width * codec.height;
  if (pixels > kPixelsVga || (pixels > kPixels480x360 && more_layers)) return kThreeLayers;
  if (pixels > kPixels240x180) return kTwoLayers;
  return kOneLayer;
}

bool VyrVideoMediaChannel::ConfigureH264Layers(VyrEncoder* encoder, bool scalable, bool screencast) {
  // Another codec registered under an H.264 name has no layers to set.
  if (!VyrH264SvcEncoderPlugInIsOwn(encoder)) return false;
  const int count = H264LayerCount(send_codec_, scalable, screencast,
                                   options_.video_three_layers.GetWithDefaultIfUnset(false),
                                   options_.video_one_layer_screencast.GetWithDefaultIfUnset(false));
  VyrH264EncoderConfig config;
  std::vector<VyrH264LayerConfig> layers;
  // The encoder's present parameters are read so that its config goes back unchanged; the layers
  // read with it are replaced by the wanted number of default ones.
  VyrH264SvcEncoderPlugInGetParams(encoder, &config, &layers);
  layers.assign(static_cast<size_t>(count), VyrH264LayerConfig{});
  if (!VyrH264SvcEncoderPlugInSetCodecMode(encoder, scalable ? VYR_H264_CODEC_MODE_SVC : VYR_H264_CODEC_MODE_AVC))
    return false;
  return VyrH264SvcEncoderPlugInSetParams(encoder, config, layers);
}

// False also for an unknown SSRC and for a stream fed without its own capturer. It takes the
// send-stream lock, so callers must not hold it.
bool VyrVideoMediaChannel::IsScreencastStream(uint32_t ssrc) {
  std::lock_guard<std::mutex> g(send_streams_lock_);
  auto it = send_streams_.find(ssrc);
  return it != send_streams_.end() && it->second->capturer != nullptr && it->second->capturer->IsScreencast();
}

// The session makes encoders while the channel selects a codec, on the
// signalling thread, so the send codec and options read here are current.
void VyrVideoMediaChannel::OnEncoderCreated(uint32_t ssrc, VyrEncoder* encoder) {
  // rfind with position 0 is a prefix test. Encoders of other codecs leave here, and svc_encoder_
  // keeps its value.
  if (encoder == nullptr || encoder->media.name.rfind(kH264Prefix, 0) != 0) return;
  const bool scalable = encoder->media.name == kScalableName;
  if (ConfigureH264Layers(encoder, scalable, IsScreencastStream(ssrc)))
    VyrH264SvcEncoderPlugInSetNumThreads(encoder, kOneEncoderThread);
  // The channel keeps the scalable one for later capturer changes.
  svc_encoder_ = scalable ? encoder : nullptr;
}

// Recomputes the layers after the stream's source may have changed between camera and screencast.
// The sender is copied out under the lock as a shared_ptr, since ConfigureH264Layers must run
// without it: IsScreencastStream takes it again. An encoder that is not scalable, or not the
// plug-in's own, counts as success.
bool VyrVideoMediaChannel::ReconfigureH264Layers(uint32_t ssrc) {
  std::shared_ptr<VyrClientSender> sender;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it != send_streams_.end()) sender = it->second->sender;
  }
  if (!sender) return true;
  // A reference of our own: the session may let the encoder go meanwhile.
  VyrEncoder* encoder = VyrClientSenderGetEncoder(sender.get());
  if (encoder == nullptr) return true;
  bool result = true;
  if (encoder->media.name == kScalableName && VyrH264SvcEncoderPlugInIsOwn(encoder))
    result = ConfigureH264Layers(encoder, true, IsScreencastStream(ssrc));
  VyrEncoderRelease(encoder);
  return result;
}

// The first unknown SSRC becomes the default receive stream and gets the default renderer. Any
// later one finds default_recv_ssrc_ set and is not registered, though the answer is true as well.
bool VyrVideoMediaChannel::OnUnknownSsrc(uint32_t ssrc) {
  VideoRenderer* renderer = nullptr;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    if (default_recv_ssrc_ != 0) return true;
    default_recv_ssrc_ = ssrc;
    renderer = default_renderer_;
  }
  RegisterRemoteSource(ssrc, 0, renderer);
  return true;
}

void VyrVideoMediaChannel::OnDecodedFrame(uint32_t ssrc, const VyrVideoFrame& frame) {
  if (!rendering_ || frame.format != VYR_MEDIA_FORMAT_I420) return;
  // The frame is drawn under the renderer lock: SetRenderer on the
  // signalling thread waits for it, so a renderer let go is never used.
  std::lock_guard<std::mutex> g(renderer_lock_);
  auto it = renderers_.find(ssrc);
  if (it == renderers_.end() || it->second.renderer == nullptr) return;
  CorvidVyrVideoFrame wrapper;
  wrapper.Attach(frame.image, frame.pixelAspectNumerator, frame.pixelAspectDenominator, frame.elapsedTime,
                 frame.presentationTime);
  const int width = static_cast<int>(wrapper.GetWidth());
  const int height = static_cast<int>(wrapper.GetHeight());
  // A new entry starts at 0x0, so the renderer learns the size before its first picture and again
  // only when it changes. GetStats reports this stored size.
  if (width != it->second.width || height != it->second.height) {
    it->second.renderer->SetSize(width, height, 0);
    it->second.width = width;
    it->second.height = height;
  }
  // Runs under renderer_lock_, so a renderer must not call SetRenderer from here: it would wait
  // for the lock its own thread holds.
  it->second.renderer->RenderFrame(&wrapper);
}

}  // namespace corvid
