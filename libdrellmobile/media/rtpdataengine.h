// The data engine of the channel manager and its media channel: data
// messages as RTP packets (12-byte header, four reserved bytes, payload),
// a sequence number and random time-stamp base per sending SSRC, and a
// sending rate limit.
//
// The engine lives with the media session; each data media channel with its
// data channel, on the channel manager's worker thread. No locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "libdrellmobile/base/ratetracker.h"
#include "libdrellmobile/base/timing.h"
#include "libdrellmobile/media/datamediachannel.h"

namespace corvid {

extern const char kDataCodecName[];
inline constexpr int kDataCodecPayloadType = 101;
inline constexpr int kDataCodecClockrate = 90000;
// RTP header, reserved bytes and the SRTP tag around each payload.
inline constexpr size_t kDataPacketOverhead = 32;
inline constexpr size_t kDataMaxPacketLen = 1200;

// The one data codec: payload type 101, "kavora-data", 90 kHz.
const DataCodec& KavoraDataCodec();

class RtpDataEngine : public DataEngineInterface {
 public:
  RtpDataEngine();
  ~RtpDataEngine() override;

  DataMediaChannel* CreateChannel() override;
  const std::vector<DataCodec>& data_codecs() override { return data_codecs_; }

  // Takes the timing source (tests give a clock they drive).
  void SetTiming(drell_base::Timing* timing) { timing_.reset(timing); }

 private:
  std::vector<DataCodec> data_codecs_;
  std::unique_ptr<drell_base::Timing> timing_;
};

class RtpClock {
 public:
  RtpClock(int clockrate, uint16_t first_seq_num, uint32_t timestamp_offset)
      : clockrate_(clockrate), last_seq_num_(first_seq_num), timestamp_offset_(timestamp_offset) {}

  // The next sequence number and the time stamp of `now` (seconds).
  void Tick(double now, int* seq_num, uint32_t* timestamp);

 private:
  int clockrate_;
  uint16_t last_seq_num_;
  uint32_t timestamp_offset_;
};

class RtpDataMediaChannel : public DataMediaChannel {
 public:
  // `timing` is the engine's, not owned.
  explicit RtpDataMediaChannel(drell_base::Timing* timing);
  ~RtpDataMediaChannel() override;

  void OnPacketReceived(drell_base::Buffer* packet) override;
  void OnRtcpReceived(drell_base::Buffer*) override {}
  bool AddSendStream(const StreamParams& stream) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& stream) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool MuteStream(uint32_t, bool) override { return false; }
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) override { return true; }
  bool SetSendBandwidth(bool autobw, int bps) override;
  bool SetSendCodecs(const std::vector<DataCodec>& codecs) override;
  bool SetRecvCodecs(const std::vector<DataCodec>& codecs) override;
  bool SetSend(bool send) override {
    sending_ = send;
    return true;
  }
  bool SetReceive(bool receive) override {
    receiving_ = receive;
    return true;
  }
  bool SendData(const SendDataParams& params, const drell_base::Buffer& payload) override;

  bool sending() const { return sending_; }
  bool receiving() const { return receiving_; }
  const std::vector<DataCodec>& send_codecs() const { return send_codecs_; }
  const std::vector<DataCodec>& recv_codecs() const { return recv_codecs_; }
  size_t send_limit_bytes() const { return send_limiter_->max_per_period(); }

 private:
  bool sending_;
  bool receiving_;
  drell_base::Timing* timing_;  // not owned
  std::vector<DataCodec> send_codecs_;
  std::vector<DataCodec> recv_codecs_;
  StreamParamsVec send_streams_;
  StreamParamsVec recv_streams_;
  std::map<uint32_t, std::unique_ptr<RtpClock>> rtp_clock_by_send_ssrc_;
  std::unique_ptr<drell_base::RateLimiter> send_limiter_;
};

}  // namespace corvid
