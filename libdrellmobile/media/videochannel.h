// The base channel of a session's video content: its video transports,
// video codecs and options from the descriptions, when the video media
// channel renders and sends, renderers and capturers per SSRC, view
// requests (the size and rate the remote side wants of each send stream),
// and media and SRTP errors as its media-error signal. Screencasts have a
// factory and a registry that stay empty in this system.
//
// Lives on the worker thread like its base; the public operations from
// another thread wait for the worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "libdrellmobile/media/basechannel.h"
#include "libdrellmobile/media/videomediachannel.h"
#include "libdrellmobile/session/mediamessages.h"

namespace corvid {

class VoiceChannel;
class VideoCapturer;
class VideoRenderer;

struct RenderMessageData : public drell_base::MessageData {
  RenderMessageData(uint32_t ssrc, VideoRenderer* renderer) : ssrc(ssrc), renderer(renderer) {}
  uint32_t ssrc;
  VideoRenderer* renderer;  // not owned
};

struct ViewRequestMessageData : public drell_base::MessageData {
  explicit ViewRequestMessageData(const ViewRequest& request) : request(request), result(false) {}
  ViewRequest request;
  bool result;
};

struct SetCapturerMessageData : public drell_base::MessageData {
  SetCapturerMessageData(uint32_t ssrc, VideoCapturer* capturer) : ssrc(ssrc), capturer(capturer), result(false) {}
  uint32_t ssrc;
  VideoCapturer* capturer;  // not owned; may be null
  bool result;
};

struct RemoveScreencastMessageData : public drell_base::MessageData {
  explicit RemoveScreencastMessageData(uint32_t ssrc) : ssrc(ssrc), result(false) {}
  uint32_t ssrc;
  bool result;
};

struct VideoChannelErrorMessageData : public drell_base::MessageData {
  VideoChannelErrorMessageData(uint32_t ssrc, VideoMediaChannel::Error error) : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  VideoMediaChannel::Error error;
};

class VideoChannel : public BaseChannel {
 public:
  class ScreenCapturerFactory {
   public:
    virtual ~ScreenCapturerFactory() {}
    // A new capturer for the screencast, owned by the caller; null if none.
    virtual VideoCapturer* CreateScreenCapturer(uint32_t screencast_id) = 0;
  };

  // `voice_channel` (the session's, may be null) is kept, not used.
  VideoChannel(drell_base::Thread* worker_thread, MediaEngineInterface* media_engine,
               VideoMediaChannel* media_channel, BaseSession* session, const std::string& content_name, bool rtcp,
               VoiceChannel* voice_channel);
  ~VideoChannel() override;

  bool Init();
  VideoMediaChannel* media_channel() const { return static_cast<VideoMediaChannel*>(BaseChannel::media_channel()); }
  VoiceChannel* voice_channel() const { return voice_channel_; }

  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer);
  bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer);
  bool ApplyViewRequest(const ViewRequest& request);
  bool RemoveScreencast(uint32_t ssrc);

  void OnMessage(drell_base::Message* pmsg) override;

  void StartMediaMonitor(int period_ms);
  void StopMediaMonitor();

  sigslot::signal3<VideoChannel*, uint32_t, VideoMediaChannel::Error> SignalMediaError;
  sigslot::signal2<VideoChannel*, const ConnectionInfos&> SignalConnectionMonitor;
  sigslot::signal2<VideoChannel*, const VideoMediaInfo&> SignalMediaMonitor;

 protected:
  void ChangeState() override;
  const ContentInfo* GetFirstContent(const SessionDescription* sdesc) override;
  bool SetRecvCodecsOf(const MediaContentDescription& content) override;
  bool SetSendCodecsOf(const MediaContentDescription& content) override;
  void ApplyLocalOptionsOf(const MediaContentDescription& content) override;
  bool ApplyRemoteOptionsOf(const MediaContentDescription& content) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(SocketMonitor* monitor, const ConnectionInfos& infos) override;
  virtual void OnMediaMonitorUpdate(VideoMediaChannel* media_channel, const VideoMediaInfo& info);

 private:
  bool ApplyViewRequestOnWorker(const ViewRequest& request);
  bool RemoveScreencastOnWorker(uint32_t ssrc);
  void OnVideoChannelError(uint32_t ssrc, VideoMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error);

  VoiceChannel* voice_channel_;  // not owned
  std::unique_ptr<MediaMonitorT<VideoMediaChannel, VideoMediaInfo>> media_monitor_;
  std::unique_ptr<ScreenCapturerFactory> screen_capturer_factory_;
  // Capturers owned by the registry (each entry made with its deleter, so
  // the capturer type stays opaque here); empty in this system.
  std::map<uint32_t, std::shared_ptr<VideoCapturer>> screencast_capturers_;
};

// The screen capturer factory of this system: it has no screen to capture.
class VyrScreenCapturerFactory : public VideoChannel::ScreenCapturerFactory {
 public:
  VideoCapturer* CreateScreenCapturer(uint32_t) override { return nullptr; }
};

}  // namespace corvid
