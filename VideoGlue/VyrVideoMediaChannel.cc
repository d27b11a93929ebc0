/*
 * Carries one channel's video between the engine and an SDK media session, in both directions. To
 * send, SetSendCodecs picks a codec and AddSendStream registers a source; SetSend(true) needs
 * both, then starts the sources and connects the channel to the engine. To receive, AddRecvStream
 * registers a remote source and files the renderer its decoded frames go to. Both directions first
 * need ApplyRemoteDescription, which takes effect once. The send streams and the renderers have a
 * lock each, and methods mostly copy SSRCs or pointers out under it and call the session after
 * letting go.
 */
#include "VideoGlue/VyrVideoMediaChannel.h"

#include <strings.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "libdrellmobile/base/thread.h"

namespace corvid {

namespace {

constexpr const char* kRtxName = "rtx";
// The parameter by which an RTX codec entry names the payload type it retransmits.
constexpr const char* kAptParam = "apt";
constexpr const char* kFidSemantics = "FID";
constexpr const char* kRemoteSourceName = "video";
constexpr int kClockRate = 90000;
constexpr int64_t kMinInterval = 100000;
constexpr int kCpuMonitorPeriodMs = 2000;

bool IsRtx(const std::string& name) { return strcasecmp(name.c_str(), kRtxName) == 0; }
// A rate of zero or less gives the shortest interval, 100000 ns, so the division never sees zero.
// 30 fps gives 33333333 ns.
int64_t FpsToInterval(int fps) { return fps > 0 ? VideoFormat::kNumNanosecsPerSec / fps : kMinInterval; }
// Intervals below 100000 ns are raised to it, which avoids a division by zero and caps the result
// at 10000 fps. 33333333 ns gives 30.
int IntervalToFps(int64_t interval) {
  return static_cast<int>(VideoFormat::kNumNanosecsPerSec / std::max(interval, kMinInterval));
}

// Setting the lowest bit makes the value odd and therefore never zero.
uint32_t RandomMemberSsrc() {
  std::random_device device;
  return device() | 1u;
}

}  // namespace

// Each early return leaves constructed_ false, which marks a channel that could not be fully
// built. The session is made first because the link and the connection both refer to it, and the
// signals are connected only once everything they lead to exists.
VyrVideoMediaChannel::VyrVideoMediaChannel(VyrVideoEngine* engine, VoiceMediaChannel* voice_channel, uint32_t index)
    : engine_(engine), voice_channel_(voice_channel) {
  send_codec_.clockrate = kClockRate;
  const std::string name = std::to_string(index);
  session_ = VyrClientMediaSessionConstruct(name.c_str(), "", engine_->timer_manager());
  if (!session_) return;
  session_->callbacks.frameDelivered = [this](uint32_t ssrc, uint32_t, int32_t, const VyrVideoFrame& frame) {
    OnDecodedFrame(ssrc, frame);
  };
  session_->callbacks.encoderCreated = [this](uint32_t ssrc, VyrEncoder* encoder) { OnEncoderCreated(ssrc, encoder); };
  // Clears the remembered encoder only if it is the one being released; when another has already
  // taken its place, the exchange fails and the newer one stays.
  session_->callbacks.encoderReleased = [this](uint32_t, VyrEncoder* encoder) {
    VyrEncoder* expected = encoder;
    svc_encoder_.compare_exchange_strong(expected, nullptr);
  };
  session_->callbacks.unknownRemoteSource = [this](uint32_t ssrc, uint32_t, int32_t) { return OnUnknownSsrc(ssrc); };
  for (const VyrVideoCodecPlugIn& p : VyrVideoCodecPlugInsAll()) {
    if (p.decoder) VyrClientMediaSessionRegisterDecoderPlugIn(session_.get(), p.name.c_str(), p.decoder, p.decoder_data);
    if (p.encoder) VyrClientMediaSessionRegisterEncoderPlugIn(session_.get(), p.name.c_str(), p.encoder, p.encoder_data);
  }
  VyrConnection local;
  if (!BuildLocalConnection(true, true, &local)) return;
  link_ = std::make_unique<VyrClientConnectionLink>(session_.get(), VYR_CLIENT_SOURCE_VIDEO, &connection_);
  connection_built_ =
      VyrMediaConnectionConstruct(&connection_, VyrClientConnectionLink::Callbacks(), local, name.c_str(), "",
                                  RandomMemberSsrc(), engine_->timer_manager(), kClockRate, link_.get(), nullptr);
  // The local description is released whether or not the connection was built, hence before the
  // result is looked at.
  VyrConnectionDestruct(&local);
  if (!connection_built_) return;
  VyrClientMediaSessionAddConnection(session_.get(), VYR_CLIENT_SOURCE_VIDEO, link_.get());
  // Kept so that SetSendBandwidth can return to the session's own limit when it is given a
  // negative rate.
  default_max_send_bandwidth_ = VyrClientMediaSessionGetMaxSendBandwidth(session_.get());
  engine_->SignalCapturerState.connect(this, &VyrVideoMediaChannel::OnCaptureStateChange);
  adapter_.SignalCpuAdaptationUnable.connect(this, &VyrVideoMediaChannel::OnCpuAdaptationUnable);
  // A monitor that fails to start is dropped and the channel works on without CPU load updates.
  auto monitor = std::make_unique<drell_base::CpuMonitor>(nullptr);
  if (monitor->Start(kCpuMonitorPeriodMs)) {
    monitor->SignalUpdate.connect(&adapter_, &CoordinatedVideoAdapter::OnCpuLoadUpdated);
    cpu_monitor_ = std::move(monitor);
  }
  constructed_ = true;
}

// Takes things down in reverse: first the load updates that reach the adapter, then sending, the
// session's run, the streams and the engine connection, and last the session and its connection.
// Every step checks its own flag or pointer, because the constructor may have stopped halfway.
VyrVideoMediaChannel::~VyrVideoMediaChannel() {
  if (cpu_monitor_) cpu_monitor_->Stop();
  cpu_monitor_.reset();
  if (sending_) SetSend(false);
  rendering_ = false;
  if (session_ && remote_description_applied_) VyrClientMediaSessionStop(session_.get());
  // The SSRCs are copied first because RemoveSendStream takes the same lock and erases from the
  // map being walked.
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [ssrc, stream] : send_streams_) ssrcs.push_back(ssrc);
  }
  for (uint32_t ssrc : ssrcs) RemoveSendStream(ssrc);
  if (connected_) engine_->DisconnectChannel(this);
  // Messages still queued for this channel would otherwise be delivered to a destroyed object.
  drell_base::Thread* current = drell_base::Thread::Current();
  if (current) current->Clear(this);
  // The session goes before the connection, since it was handed link_, which points at
  // connection_.
  if (session_) VyrClientMediaSessionDestruct(std::move(session_));
  if (connection_built_) VyrMediaConnectionDestruct(&connection_);
}

// Describes this end: one RTP and one RTCP component, both with this channel as transport owner,
// then the engine's codecs and the feedback messages. On success the caller must destruct the
// result; on failure it has already been destructed here and must not be touched again.
bool VyrVideoMediaChannel::BuildLocalConnection(bool with_extensions, bool with_rtx, VyrConnection* out) {
  VyrConnectionConstruct(out, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  for (VyrComponentType type : {VYR_COMPONENT_RTP, VYR_COMPONENT_RTCP}) {
    VyrTransportAddress address;
    address.transport = VyrTransportPlugIn::kTypeName;
    address.owner = static_cast<VyrTransportOwner*>(this);
    address.hasOwner = true;
    VyrComponentAddress component_address;
    VyrComponentAddressConstruct(&component_address, address, nullptr);
    VyrVector<VyrComponentAddress> list;
    VyrVectorConstruct(&list, nullptr);
    VyrVectorAppend(&list, component_address);
    VyrComponentAddressDestruct(&component_address);
    VyrComponent component;
    VyrComponentConstruct(&component, type, &list, nullptr);
    const bool added = VyrConnectionAddComponent(out, component);
    VyrComponentDestruct(&component);
    VyrVectorDestruct(&list);
    if (!added) {
      VyrConnectionDestruct(out);
      return false;
    }
  }
  VyrVector<VyrMedia> media;
  VyrVectorConstruct(&media, nullptr);
  for (const VideoCodec& codec : engine_->GetCodecs()) {
    VyrMedia m;
    if (!IsRtx(codec.name)) {
      VyrMediaConstruct(&m, codec.id, codec.name.c_str(), nullptr);
      m.clockRate = kClockRate;
    } else {
      std::string apt;
      char* end = nullptr;
      // An RTX entry is left out when retransmission is not wanted or its parameter is missing,
      // empty or not wholly a number: "96" passes, "96x" stops at the x and is skipped. Nothing
      // has been constructed in m yet, so skipping leaks nothing.
      if (!with_rtx || !codec.GetParam(kAptParam, &apt) || apt.empty()) continue;
      const long associated = std::strtol(apt.c_str(), &end, 10);
      if (*end != '\0') continue;
      VyrMediaConstructRtx(&m, codec.id, kClockRate, static_cast<int32_t>(associated), nullptr);
    }
    VyrVectorAppend(&media, m);
    VyrMediaDestruct(&m);
  }
  const bool media_set = VyrConnectionSetMedia(out, media);
  VyrVectorDestruct(&media);
  if (!media_set || (with_extensions && !VyrConnectionAddExtensionHeaders(out, nullptr)) ||
      !VyrConnectionAddFeedbackMessages(out, nullptr)) {
    VyrConnectionDestruct(out);
    return false;
  }
  return true;
}

// Works once per channel. The extension and RTX choices are read at that moment, so later changes
// to them do not alter the description in place. If building fails, the flag stays unset and the
// next caller tries again.
void VyrVideoMediaChannel::ApplyRemoteDescription() {
  if (remote_description_applied_) return;
  VyrConnection peer;
  if (!BuildLocalConnection(send_sdk_extensions_, rtx_accepted_, &peer)) return;
  // The peer answers with the same engine, so its description is ours.
  VyrClientMediaSessionSetRemoteConnections(session_.get(), {&peer}, false);
  remote_description_applied_ = true;
  VyrConnectionDestruct(&peer);
}

// Only checks and stores nothing: each codec must match one of the engine's in both name and
// payload id, the name by exact case. An empty list passes.
bool VyrVideoMediaChannel::SetRecvCodecs(const std::vector<VideoCodec>& codecs) {
  const auto& mine = engine_->GetCodecs();
  for (const VideoCodec& codec : codecs) {
    bool found = false;
    for (const VideoCodec& m : mine) found = found || (m.name == codec.name && m.id == codec.id);
    if (!found) return false;
  }
  return true;
}

// Codecs the engine cannot fit are skipped rather than failing the call. The first one that fits
// becomes the send codec, so the peer's order decides; RTX may follow it but cannot lead.
bool VyrVideoMediaChannel::SetSendCodecs(const std::vector<VideoCodec>& codecs) {
  rtx_accepted_ = false;
  // A peer that takes no video offers nothing: the channel then has nothing
  // to send, which is no failure of the call.
  if (codecs.empty()) return true;
  std::vector<VideoCodec> accepted;
  // While idle the engine gets an empty codec here, so it fits the offer without regard to an
  // earlier choice.
  const VideoCodec current = sending_ ? send_codec_ : VideoCodec();
  for (const VideoCodec& codec : codecs) {
    VideoCodec out;
    out.clockrate = kClockRate;
    if (!engine_->FitSendCodec(codec, current, &out)) continue;
    if (IsRtx(out.name)) rtx_accepted_ = true;
    accepted.push_back(out);
  }
  if (accepted.empty() || IsRtx(accepted.front().name)) return false;
  ApplySendCodec(accepted.front());
  return true;
}

bool VyrVideoMediaChannel::GetSendCodec(VideoCodec* out) const {
  if (send_codec_.name.empty()) return false;
  *out = send_codec_;
  return true;
}

// The caller holds the send-stream lock.
void VyrVideoMediaChannel::ConfigureStreamForCodec(SendStream* stream) {
  stream->interval = FpsToInterval(send_codec_.framerate);
}

// Outside the send-stream lock: the encoder this makes is set up by
// OnEncoderCreated, which reads the stream's capturer under that lock.
void VyrVideoMediaChannel::SelectSendCodec(uint32_t ssrc) {
  VyrClientFormat media;
  media.payloadType = send_codec_.id;
  media.name = send_codec_.name;
  media.clockRate = kClockRate;
  VyrClientMediaSessionSelectCodec(session_.get(), ssrc, media);
}

// Makes the codec current for the adapter and every send stream. send_codec_ is stored before the
// loops because ConfigureStreamForCodec and SelectSendCodec both read it.
void VyrVideoMediaChannel::ApplySendCodec(const VideoCodec& codec) {
  adapter_.OnOutputFormatRequest(VideoFormat(codec.width, codec.height, FpsToInterval(codec.framerate), kFourccI420));
  const VideoFormat format = adapter_.output_format();
  // An idle channel leaves the engine's output format alone; SetSend passes the size on when
  // sending starts.
  if ((format.width != 0 || format.height != 0) && sending_) engine_->UpdateOutputFormat(codec.width, codec.height, nullptr);
  send_codec_ = codec;
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (auto& [ssrc, stream] : send_streams_) {
      ConfigureStreamForCodec(stream.get());
      ssrcs.push_back(ssrc);
    }
  }
  for (uint32_t ssrc : ssrcs) SelectSendCodec(ssrc);
}

// Before a codec is chosen this succeeds without effect, whatever the SSRC. Afterwards the SSRC
// only has to exist: the new size and rate go into the channel's one send codec and so reach all
// its streams.
bool VyrVideoMediaChannel::SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) {
  if (send_codec_.name.empty()) return true;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    if (!send_streams_.count(ssrc)) return false;
  }
  VideoCodec codec = send_codec_;
  codec.width = format.width;
  codec.height = format.height;
  codec.framerate = IntervalToFps(format.interval);
  ApplySendCodec(codec);
  return true;
}

// An empty list with H264 as send codec turns the SDK's header extensions off. The codec must
// therefore be set first, and the call must come before ApplyRemoteDescription uses the flag.
bool VyrVideoMediaChannel::SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) {
  if (extensions.empty() && send_codec_.name == "H264") send_sdk_extensions_ = false;
  return true;
}

// The adaptation lock covers just the two switches and is released before the session call. A
// negative rate means the default limit, while zero is passed on as zero.
bool VyrVideoMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  {
    std::lock_guard<std::recursive_mutex> g(session_->aba.lock);
    session_->aba.sendEnabled = autobw;
    session_->aba.receiveEnabled = autobw;
  }
  VyrClientMediaSessionSetMaxSendBandwidth(session_.get(),
                                           bps < 0 ? default_max_send_bandwidth_ : static_cast<uint32_t>(bps));
  return true;
}

bool VyrVideoMediaChannel::SetRender(bool render) {
  rendering_ = render;
  return true;
}

// Repeating the current state does nothing and returns true. Starting fails without a send codec
// or a send stream, and leaves the channel idle.
bool VyrVideoMediaChannel::SetSend(bool send) {
  if (send && !sending_) {
    std::vector<uint32_t> ssrcs;
    {
      std::lock_guard<std::mutex> g(send_streams_lock_);
      for (const auto& [ssrc, stream] : send_streams_) ssrcs.push_back(ssrc);
    }
    if (send_codec_.name.empty() || ssrcs.empty()) return false;
    // A codec chosen earlier was selected before the peer's description was in place, so each
    // stream is configured and selected again after it is applied.
    if (!remote_description_applied_) {
      ApplyRemoteDescription();
      {
        std::lock_guard<std::mutex> g(send_streams_lock_);
        for (auto& [ssrc, stream] : send_streams_) ConfigureStreamForCodec(stream.get());
      }
      for (uint32_t ssrc : ssrcs) SelectSendCodec(ssrc);
    }
    engine_->UpdateOutputFormat(send_codec_.width, send_codec_.height, nullptr);
    for (uint32_t ssrc : ssrcs) StartLocalSource(ssrc);
    // Set before UpdateEngineConnection, which decides by this flag.
    sending_ = true;
    UpdateEngineConnection();
  } else if (!send && sending_) {
    std::vector<uint32_t> ssrcs;
    {
      std::lock_guard<std::mutex> g(send_streams_lock_);
      for (const auto& [ssrc, stream] : send_streams_) ssrcs.push_back(ssrc);
    }
    for (uint32_t ssrc : ssrcs) VyrClientMediaSessionStopLocalSource(session_.get(), ssrc);
    sending_ = false;
    UpdateEngineConnection();
  }
  return true;
}

// Brings the engine connection in line with sending_. connected_ keeps it from connecting or
// disconnecting twice, so it may be called after any change.
void VyrVideoMediaChannel::UpdateEngineConnection() {
  if (sending_ && !connected_) {
    connected_ = true;
    engine_->ConnectChannel(this);
  } else if (!sending_ && connected_) {
    connected_ = false;
    engine_->DisconnectChannel(this);
  }
}

// A stream with a capturer starts at the fixed 640x480 at 30, one without at the send codec's size
// and rate. An unknown SSRC is ignored. The lock is released before the session is called.
void VyrVideoMediaChannel::StartLocalSource(uint32_t ssrc) {
  bool bound = false;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it == send_streams_.end()) return;
    bound = it->second->capturer != nullptr;
  }
  constexpr uint32_t kBoundWidth = 640, kBoundHeight = 480, kBoundRate = 30;
  if (bound) {
    VyrClientMediaSessionStartLocalSource(session_.get(), ssrc, kBoundWidth, kBoundHeight, kBoundRate);
  } else {
    VyrClientMediaSessionStartLocalSource(session_.get(), ssrc, static_cast<uint32_t>(send_codec_.width),
                                          static_cast<uint32_t>(send_codec_.height),
                                          static_cast<uint32_t>(send_codec_.framerate));
  }
}

// Streams may be added at any time: whatever the channel has already reached, a chosen codec or
// running sending, is caught up with at the end. A duplicate SSRC is refused before the session
// hears of it.
bool VyrVideoMediaChannel::AddSendStream(const StreamParams& sp) {
  if (!sp.has_ssrcs()) return false;
  const uint32_t ssrc = sp.first_ssrc();
  auto stream = std::make_unique<SendStream>();
  stream->sp = sp;
  stream->source.ssrc = ssrc;
  stream->source.name = sp.id;
  uint32_t secondary = 0;
  if (sp.GetSecondarySsrc(kFidSemantics, ssrc, &secondary)) {
    stream->source.secondarySsrc = secondary;
    stream->source.hasSecondary = true;
  }
  // Copied because the stream is moved into the map before the source is registered.
  VyrClientSourceDescription source = stream->source;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    if (send_streams_.count(ssrc)) return false;
    send_streams_[ssrc] = std::move(stream);
  }
  VyrClientRegisterResult result = VYR_CLIENT_REGISTER_OK;
  auto sender = VyrClientMediaSessionRegisterLocalSource(session_.get(), source, 0, &result);
  if (!sender) return false;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    SendStream* s = send_streams_[ssrc].get();
    s->sender = sender;
    s->capturer = nullptr;
    if (!send_codec_.name.empty()) ConfigureStreamForCodec(s);
  }
  if (!send_codec_.name.empty()) SelectSendCodec(ssrc);
  if (sending_) StartLocalSource(ssrc);
  UpdateEngineConnection();
  return true;
}

// The capturer is detached and the source stopped before it is unregistered.
bool VyrVideoMediaChannel::RemoveSendStream(uint32_t ssrc) {
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    if (!send_streams_.count(ssrc)) return false;
  }
  DetachCapturer(ssrc);
  VyrClientMediaSessionStopLocalSource(session_.get(), ssrc);
  // Declared outside the block so that the stream is destroyed after the lock is released.
  std::unique_ptr<SendStream> gone;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    // Unregistering and erasing share one hold of the lock, so no other holder finds an entry
    // whose source is gone.
    VyrClientMediaSessionUnregisterLocalSource(session_.get(), ssrc);
    auto it = send_streams_.find(ssrc);
    gone = std::move(it->second);
    send_streams_.erase(it);
  }
  UpdateEngineConnection();
  return true;
}

// Takes a single SSRC, or two that form an FID pair in the same order. SSRCs 10 and 20 with an FID
// group of 10, 20 pass, 10 being the media and 20 its secondary; a group of 20, 10 is refused.
bool VyrVideoMediaChannel::AddRecvStream(const StreamParams& sp) {
  if (sp.ssrcs.size() != 1) {
    bool fid = false;
    if (sp.ssrcs.size() == 2) {
      for (const SsrcGroup& group : sp.ssrc_groups)
        fid = fid || (group.semantics == kFidSemantics && group.ssrcs == sp.ssrcs);
    }
    if (!fid) return false;
  }
  const uint32_t ssrc = sp.first_ssrc();
  VideoRenderer* renderer = nullptr;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    // The first stream added while a default renderer is set takes that renderer, and SetRenderer
    // with SSRC 0 then refers to this stream.
    if (default_renderer_ != nullptr && default_recv_ssrc_ == 0) {
      default_recv_ssrc_ = ssrc;
      renderer = default_renderer_;
    }
  }
  // Stays zero for a single SSRC, which RegisterRemoteSource reads as no secondary.
  uint32_t secondary = 0;
  sp.GetSecondarySsrc(kFidSemantics, ssrc, &secondary);
  // A channel that only receives still answers with feedback, which needs
  // the peer's description in place.
  ApplyRemoteDescription();
  return RegisterRemoteSource(ssrc, secondary, renderer);
}

bool VyrVideoMediaChannel::RegisterRemoteSource(uint32_t ssrc, uint32_t secondary, VideoRenderer* renderer) {
  VyrClientSourceDescription source;
  source.ssrc = ssrc;
  source.name = kRemoteSourceName;
  if (secondary != 0) {
    source.secondarySsrc = secondary;
    source.hasSecondary = true;
  }
  if (!VyrClientMediaSessionRegisterRemoteSource(session_.get(), source, 0)) return false;
  std::lock_guard<std::mutex> g(renderer_lock_);
  // An entry is filed even for a null renderer: SetRenderer looks for it later, and
  // RequestIntraFrame uses these keys as its list of received streams.
  renderers_[ssrc] = RendererEntry{renderer, 0, 0};
  return true;
}

// Succeeds for an unknown SSRC too.
bool VyrVideoMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  VyrClientMediaSessionUnregisterRemoteSource(session_.get(), ssrc);
  std::lock_guard<std::mutex> g(renderer_lock_);
  renderers_.erase(ssrc);
  return true;
}

bool VyrVideoMediaChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  // Under the lock the decoded-frame path draws in: once this returns, the
  // renderer let go is not drawn into again and may be freed.
  std::lock_guard<std::mutex> g(renderer_lock_);
  // SSRC 0 means the default renderer. Without a default stream yet it is merely kept for the next
  // AddRecvStream to hand out.
  if (ssrc == 0) {
    default_renderer_ = renderer;
    if (default_recv_ssrc_ != 0) renderers_[default_recv_ssrc_] = RendererEntry{renderer, 0, 0};
    return true;
  }
  auto it = renderers_.find(ssrc);
  if (it == renderers_.end()) return false;
  it->second = RendererEntry{renderer, 0, 0};
  return true;
}

// A nonzero SSRC is only checked to exist. The blackening happens in the channel's single adapter,
// so it is not limited to that stream.
bool VyrVideoMediaChannel::MuteStream(uint32_t ssrc, bool mute) {
  if (ssrc != 0) {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    if (!send_streams_.count(ssrc)) return false;
  }
  adapter_.SetBlackOutput(mute);
  return true;
}

// Returns false when the stream is unknown or has no capturer. The pointer is cleared under the
// lock, but the signals are disconnected after it is released.
bool VyrVideoMediaChannel::DetachCapturer(uint32_t ssrc) {
  VideoCapturer* old = nullptr;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    auto it = send_streams_.find(ssrc);
    if (it == send_streams_.end() || it->second->capturer == nullptr) return false;
    old = it->second->capturer;
    it->second->capturer = nullptr;
    it->second->capturer_changed = true;
  }
  old->SignalFrameCaptured.disconnect(this);
  old->SignalVideoFrame.disconnect(this);
  UpdateEngineConnection();
  ScheduleBlackFrame(ssrc);
  return true;
}

// Replaces the stream's capturer, always detaching the old one first. With null it only detaches,
// and returns whether there was one to detach.
bool VyrVideoMediaChannel::SetCapturer(uint32_t ssrc, VideoCapturer* capturer) {
  const bool detached = DetachCapturer(ssrc);
  if (capturer == nullptr) return detached;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    if (!send_streams_.count(ssrc)) return false;
  }
  // The stream has no capturer at this point, so this start uses the send codec's size.
  if (sending_) StartLocalSource(ssrc);
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    SendStream* s = send_streams_[ssrc].get();
    if (s->capturer != capturer) s->capturer_changed = true;
    s->capturer = capturer;
  }
  capturer->SignalVideoFrame.connect(this, &VyrVideoMediaChannel::OnVideoFrame);
  // A screencast keeps its own shape. A camera gets the ratio UpdateAspectRatio stored, provided
  // both sides are nonzero.
  if (!capturer->IsScreencast() && aspect_width_ != 0 && aspect_height_ != 0)
    capturer->SetAspectRatio(aspect_width_, aspect_height_);
  // A screencast may want fewer layers than the camera had.
  const bool result = ReconfigureH264Layers(ssrc);
  UpdateEngineConnection();
  ScheduleBlackFrame(ssrc);
  return result;
}

// An option that is not set leaves the adapter as it is, yet the stored options are replaced as a
// whole, so GetOptions returns exactly the last set given.
bool VyrVideoMediaChannel::SetOptions(const VideoOptions& options) {
  if (options == options_) return true;
  bool on = false;
  float percent = 0.f;
  if (options.adapt_input_to_encoder.Get(&on)) adapter_.set_encoder_adaptation(on);
  if (options.adapt_input_to_cpu_usage.Get(&on)) adapter_.set_cpu_adaptation(on);
  if (options.adapt_view_switch.Get(&on)) adapter_.set_view_switch(on);
  if (options.process_adaptation_threshhold.Get(&percent)) adapter_.set_process_threshold(percent);
  if (options.system_low_adaptation_threshhold.Get(&percent)) adapter_.set_low_system_threshold(percent);
  if (options.system_high_adaptation_threshhold.Get(&percent)) adapter_.set_high_system_threshold(percent);
  options_ = options;
  return true;
}

bool VyrVideoMediaChannel::GetOptions(VideoOptions* options) const {
  *options = options_;
  return true;
}

// The ratio is stored even when no capturer is attached, so that SetCapturer can apply it later.
bool VyrVideoMediaChannel::UpdateAspectRatio(int width, int height) {
  aspect_width_ = width;
  aspect_height_ = height;
  std::vector<VideoCapturer*> capturers;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [ssrc, stream] : send_streams_)
      if (stream->capturer) capturers.push_back(stream->capturer);
  }
  for (VideoCapturer* capturer : capturers) {
    capturer->SetAspectRatio(width, height);
    // The engine works out its output size from the ratio and the capture format first, because
    // the adapter is then given that result as its input.
    engine_->UpdateOutputFormat(width, height, capturer->GetCaptureFormat());
    adapter_.SetInputFormat(engine_->output_format());
  }
  return true;
}

// Asks the sender of each received stream for a key frame. True only if there is at least one
// stream and every request went out; a failure does not stop the rest from being asked.
bool VyrVideoMediaChannel::RequestIntraFrame() {
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    for (const auto& [ssrc, entry] : renderers_) ssrcs.push_back(ssrc);
  }
  bool all = !ssrcs.empty();
  for (uint32_t ssrc : ssrcs) {
    // The session's FIR hook, when set, sends in the connection's place.
    if (VyrConnectionGetProfile(&connection_.local) != VYR_CONNECTION_PROFILE_AVPF ||
        !VyrClientMediaSessionSendFir(session_.get(), VYR_CLIENT_SOURCE_VIDEO, ssrc))
      all = false;
  }
  return all;
}

// Makes this channel's own encoders produce a key frame. Returns true even when there is no stream
// or encoder to ask.
bool VyrVideoMediaChannel::SendIntraFrame() {
  // The shared pointers keep the senders alive after the lock is released, even if a stream is
  // removed meanwhile.
  std::vector<std::shared_ptr<VyrClientSender>> senders;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [ssrc, stream] : send_streams_)
      if (stream->sender) senders.push_back(stream->sender);
  }
  for (const auto& sender : senders) {
    VyrEncoder* encoder = VyrClientSenderGetEncoder(sender.get());
    // A sender may have no encoder yet. When it has one, the reference obtained here must be
    // released after use, as is done below whether or not the encoder offers requestIntra.
    if (encoder == nullptr) continue;
    if (encoder->ops->requestIntra) encoder->ops->requestIntra(encoder);
    VyrEncoderRelease(encoder);
  }
  return true;
}

}  // namespace corvid
