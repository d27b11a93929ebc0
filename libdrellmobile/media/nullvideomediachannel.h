// A video media channel that accepts every setting and moves no video:
// the video channel's media channel until the video engine exists. It
// still sends no packets and drops what it receives.
//
// Owned by its video channel; used on the worker thread.
#pragma once

#include "libdrellmobile/media/videomediachannel.h"

namespace corvid {

class NullVideoMediaChannel : public VideoMediaChannel {
 public:
  void OnPacketReceived(drell_base::Buffer*) override {}
  void OnRtcpReceived(drell_base::Buffer*) override {}
  bool AddSendStream(const StreamParams&) override { return true; }
  bool RemoveSendStream(uint32_t) override { return true; }
  bool AddRecvStream(const StreamParams&) override { return true; }
  bool RemoveRecvStream(uint32_t) override { return true; }
  bool MuteStream(uint32_t, bool) override { return true; }
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendBandwidth(bool, int) override { return true; }
  bool SetRecvCodecs(const std::vector<VideoCodec>&) override { return true; }
  bool SetSendCodecs(const std::vector<VideoCodec>&) override { return true; }
  bool SetSendStreamFormat(uint32_t, const VideoFormat&) override { return true; }
  bool SetRender(bool) override { return true; }
  bool SetSend(bool) override { return true; }
  bool SetRenderer(uint32_t, VideoRenderer*) override { return true; }
  bool SetCapturer(uint32_t, VideoCapturer*) override { return true; }
  bool GetStats(VideoMediaInfo*) override { return true; }
  bool SetOptions(const VideoOptions& options) override {
    options_ = options;
    return true;
  }
  bool GetOptions(VideoOptions* options) const override {
    *options = options_;
    return true;
  }

 private:
  VideoOptions options_;
};

}  // namespace corvid
