// The video media channel interface: what the video channel calls on it
// (codecs, send formats, render and send switches, renderers, capturers,
// options, statistics) and its media errors.
//
// Owned by the video channel and used on the channel manager's worker
// thread; SignalMediaError may be raised from the video engine's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/mediachannel.h"
#include "libdrellmobile/media/mediainfo.h"
#include "libdrellmobile/media/videoformat.h"
#include "libdrellmobile/media/videooptions.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

class VideoCapturer;
class VideoRenderer;

class VideoMediaChannel : public MediaChannel {
 public:
  enum Error {
    ERROR_NONE = 0,
    ERROR_OTHER = 1,
    ERROR_REC_DEVICE_OPEN_FAILED = 100,
    ERROR_REC_DEVICE_NO_DEVICE = 101,
    ERROR_REC_DEVICE_IN_USE = 102,
    ERROR_REC_DEVICE_REMOVED = 103,
    ERROR_REC_SRTP_ERROR = 104,
    ERROR_REC_SRTP_AUTH_FAILED = 105,
    ERROR_REC_CPU_MAX_CANT_DOWNGRADE = 106,
    ERROR_PLAY_SRTP_ERROR = 200,
    ERROR_PLAY_SRTP_AUTH_FAILED = 201,
    ERROR_PLAY_SRTP_REPLAY = 202,
  };

  VideoMediaChannel() {}
  ~VideoMediaChannel() override {}

  virtual bool SetRecvCodecs(const std::vector<VideoCodec>& codecs) = 0;
  virtual bool SetSendCodecs(const std::vector<VideoCodec>& codecs) = 0;
  // A 0x0 format drops the stream's frames.
  virtual bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) = 0;
  virtual bool SetRender(bool render) = 0;
  virtual bool SetSend(bool send) = 0;
  virtual bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) = 0;
  virtual bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) = 0;
  virtual bool GetStats(VideoMediaInfo* info) = 0;
  virtual bool SetOptions(const VideoOptions& options) = 0;
  virtual bool GetOptions(VideoOptions* options) const = 0;

  sigslot::signal2<uint32_t, Error, sigslot::multi_threaded_local> SignalMediaError;
};

}  // namespace corvid
