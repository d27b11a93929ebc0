// The video channel of one call over one SDK media session: senders per
// send stream, receivers per receive stream, the codecs the engine offers,
// and the transport connections through which every packet goes to the
// call's network interface. Frames come from the engine (or a capturer bound
// to a stream), are adapted and handed to the session; decoded pictures are
// handed to the renderer of their SSRC.
//
// Control calls and received packets run on the signalling thread; frames
// on capture threads; decoded pictures on the SDK's threads; packet output
// on the SDK's threads. The send-stream lock guards the stream map, each
// stream's lock its last frame, the renderer lock the renderer map (held
// while a frame is drawn, so that a renderer let go is never drawn into
// again), the connection lock the transport connections (held while a
// packet goes in, so that a connection is never closed under it). No two
// of the channel's locks are held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaConnection/VyrMediaConnection.h"
#include "VideoGlue/CorvidVyrVideoFrame.h"
#include "VideoGlue/VyrTransportPlugIn.h"
#include "libdrellmobile/base/cpumonitor.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/media/videoadapter.h"
#include "libdrellmobile/media/videomediachannel.h"
#include "libdrellmobile/media/videorenderer.h"

namespace corvid {

class VyrVideoEngine;
class VoiceMediaChannel;

class VyrVideoMediaChannel : public drell_base::MessageHandler,
                             public VideoMediaChannel,
                             public VyrTransportOwner {
 public:
  VyrVideoMediaChannel(VyrVideoEngine* engine, VoiceMediaChannel* voice_channel, uint32_t index);
  ~VyrVideoMediaChannel() override;

  bool constructed() const { return constructed_; }

  void OnPacketReceived(drell_base::Buffer* packet) override;
  void OnRtcpReceived(drell_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& sp) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& sp) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool MuteStream(uint32_t ssrc, bool mute) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendBandwidth(bool autobw, int bps) override;
  bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) override;
  bool SetSendCodecs(const std::vector<VideoCodec>& codecs) override;
  bool GetSendCodec(VideoCodec* out) const;
  bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) override;
  bool SetRender(bool render) override;
  bool SetSend(bool send) override;
  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) override;
  bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) override;
  bool GetStats(VideoMediaInfo* info) override;
  bool SetOptions(const VideoOptions& options) override;
  bool GetOptions(VideoOptions* options) const override;
  // The picture's wanted aspect, for the bound capturers and the engine's
  // output.
  bool UpdateAspectRatio(int width, int height);
  bool RequestIntraFrame();
  bool SendIntraFrame();

  // Frame and format slots (the engine's and bound capturers' signals).
  void OnVideoFrame(VideoCapturer* capturer, const VideoFrame* frame);
  void OnOutputFormat(VideoCapturer* capturer, const VideoFormat& format);

  CoordinatedVideoAdapter* adapter() { return &adapter_; }
  // The media session, for what reads its figures (statistics, feedback).
  VyrClientMediaSession* session() { return session_.get(); }
  bool sending() const { return sending_; }
  bool rtx_accepted() const { return rtx_accepted_; }

  // The transport connections' side.
  void OnConnectionOpened(VyrComponentType kind, VyrTransportConnection* connection) override;
  void OnConnectionClosed(VyrComponentType kind, VyrTransportConnection* connection) override;
  bool SendRtpPacket(const uint8_t* data, size_t size) override;
  bool SendRtcpPacket(const uint8_t* data, size_t size) override;
  int SetRtpOption(int option, int value) override;
  int SetRtcpOption(int option, int value) override;

  void OnMessage(drell_base::Message* message) override;
  void OnCaptureStateChange(VideoCapturer* capturer, CaptureState state);
  void OnCpuAdaptationUnable();

  // How many H.264 layers a codec is encoded in: one without scalable
  // coding, one for a screencast when asked, else more for larger pictures.
  static int H264LayerCount(const VideoCodec& codec, bool scalable, bool screencast, bool more_layers,
                            bool single_layer_screencast);

  // Two send-codec frame intervals, in ms: how long after a capturer went
  // away a black frame follows when no other frame did.
  int BlackFrameDelayMs() const;

 private:
  struct SendStream {
    StreamParams sp;
    std::shared_ptr<VyrClientSender> sender;
    VyrClientSourceDescription source;
    VideoCapturer* capturer = nullptr;
    bool capturer_changed = false;
    int64_t rebased_time_stamp = 0;
    int64_t time_stamp_offset = 0;
    int64_t interval = 0;
    bool has_frame = false;
    std::mutex lock;  // the last frame's fields
    int last_width = 0;
    int last_height = 0;
    int64_t last_elapsed_time = 0;
    int64_t last_time_stamp = 0;
  };
  struct RendererEntry {
    VideoRenderer* renderer = nullptr;
    int width = 0;
    int height = 0;
  };

  bool BuildLocalConnection(bool with_extensions, bool with_rtx, VyrConnection* out);
  void ApplyRemoteDescription();
  void ApplySendCodec(const VideoCodec& codec);
  void ConfigureStreamForCodec(SendStream* stream);  // under send_streams_lock_
  void SelectSendCodec(uint32_t ssrc);
  void StartLocalSource(uint32_t ssrc);
  void UpdateEngineConnection();
  bool DetachCapturer(uint32_t ssrc);
  void ScheduleBlackFrame(uint32_t ssrc);
  void SendBlackFrame(uint32_t ssrc, int64_t time_stamp);
  bool DeliverFrame(uint32_t ssrc, const VideoFrame* frame);
  bool SendFrameToSource(uint32_t ssrc, const VideoFrame* frame);
  bool RegisterRemoteSource(uint32_t ssrc, uint32_t secondary, VideoRenderer* renderer);
  bool OnUnknownSsrc(uint32_t ssrc);
  void OnDecodedFrame(uint32_t ssrc, const VyrVideoFrame& frame);
  void OnEncoderCreated(uint32_t ssrc, VyrEncoder* encoder);
  // Sets an H.264 encoder's layer count for the send codec and options;
  // false when it is not an H.264 plug-in's or refused the layers.
  bool ConfigureH264Layers(VyrEncoder* encoder, bool scalable, bool screencast);
  // The same for the scalable encoder a stream's sender holds now, when it
  // holds one (true when it holds none).
  bool ReconfigureH264Layers(uint32_t ssrc);
  bool IsScreencastStream(uint32_t ssrc);
  void DeliverPacket(VyrComponentType kind, drell_base::Buffer* packet);

  VideoRenderer* default_renderer_ = nullptr;  // under renderer_lock_
  bool constructed_ = false;
  VyrVideoEngine* engine_;                // outlives the channel
  VoiceMediaChannel* voice_channel_;      // kept, not used
  std::unique_ptr<VyrClientMediaSession> session_;
  VyrMediaConnection connection_;
  bool connection_built_ = false;
  std::unique_ptr<VyrClientConnectionLink> link_;
  std::mutex connection_lock_;
  VyrTransportConnection* rtp_connection_ = nullptr;   // under connection_lock_
  VyrTransportConnection* rtcp_connection_ = nullptr;  // under connection_lock_
  std::atomic<bool> sending_{false};
  bool connected_ = false;
  std::atomic<bool> rendering_{false};
  uint32_t default_recv_ssrc_ = 0;
  std::mutex send_streams_lock_;
  std::map<uint32_t, std::unique_ptr<SendStream>> send_streams_;
  std::mutex renderer_lock_;
  std::map<uint32_t, RendererEntry> renderers_;
  VideoCodec send_codec_;
  bool rtx_accepted_ = false;
  std::atomic<VyrEncoder*> svc_encoder_{nullptr};  // the last scalable encoder made; not owned
  bool send_sdk_extensions_ = true;
  bool remote_description_applied_ = false;
  CoordinatedVideoAdapter adapter_;
  // Feeds the adapter the processor load; null when it could not start.
  std::unique_ptr<drell_base::CpuMonitor> cpu_monitor_;
  uint32_t default_max_send_bandwidth_ = 0;
  VideoOptions options_;
  int aspect_width_ = 0;
  int aspect_height_ = 0;
};

}  // namespace corvid
