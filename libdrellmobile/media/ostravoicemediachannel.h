// The voice media channel of one call over the main voice engine: one
// default voice-engine channel for sending (and receiving while no separate
// receive streams exist), and in conference mode one more per remote SSRC.
// It picks what to send with among the agreed codecs, sets up what it
// receives (payload types, comfort noise, DTMF, redundant audio), runs playout and
// sending, plays ringback tones, routes received packets to the right
// voice-engine channel, and is the voice engine's transport for outgoing
// packets.
//
// Interface operations run on the media worker thread. SendPacket and
// SendRTCPPacket run on the voice engine's threads and touch only the
// network interface and the sequence number; FindSsrc and the receive-
// channel lookups run on other threads too and take the receive channels
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/media/audiooptions.h"
#include "libdrellmobile/media/voicemediachannel.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace corvid {

class OstraVoiceEngine;
class OstraSoundclipStream;

// A media channel over an ostra engine, and the engine's transport for it.
template <class T, class E>
class OstraMediaChannel : public T, public ostra::Transport {
 public:
  explicit OstraMediaChannel(E* engine) : engine_(engine), voe_channel_(-1) {}
  E* engine() const { return engine_; }
  int voe_channel() const { return voe_channel_; }
  bool valid() const { return voe_channel_ != -1; }

 protected:
  void set_voe_channel(int channel) { voe_channel_ = channel; }

 private:
  E* engine_;
  int voe_channel_;
};

class OstraVoiceMediaChannel : public OstraMediaChannel<VoiceMediaChannel, OstraVoiceEngine> {
 public:
  explicit OstraVoiceMediaChannel(OstraVoiceEngine* engine);
  ~OstraVoiceMediaChannel() override;

  // False when the channel could not be set up (no voice-engine channel, or
  // the voice engine refused this channel as its transport).
  bool ok() const { return valid() && transport_registered_; }

  // MediaChannel
  void OnPacketReceived(drell_base::Buffer* packet) override;
  void OnRtcpReceived(drell_base::Buffer* packet) override;
  bool AddSendStream(const StreamParams& sp) override;
  bool RemoveSendStream(uint32_t ssrc) override;
  bool AddRecvStream(const StreamParams& sp) override;
  bool RemoveRecvStream(uint32_t ssrc) override;
  bool MuteStream(uint32_t ssrc, bool on) override;
  bool SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendRtpHeaderExtensions(const std::vector<RtpHeaderExtension>& extensions) override;
  bool SetSendBandwidth(bool autobw, int bps) override;

  // VoiceMediaChannel
  bool SetRecvCodecs(const std::vector<AudioCodec>& codecs) override;
  bool SetSendCodecs(const std::vector<AudioCodec>& codecs) override;
  bool SetPlayout(bool playout) override;
  bool SetSend(SendFlags flag) override;
  bool GetActiveStreams(AudioStreamLevels* actives) override;
  int GetOutputLevel() override;
  int GetTimeSinceLastTyping() override;
  void SetTypingDetectionParameters(int time_window, int cost_per_typing, int reporting_threshold,
                                    int penalty_decay, int type_event_delay) override;
  bool SetOutputScaling(uint32_t ssrc, double left, double right) override;
  bool GetOutputScaling(uint32_t ssrc, double* left, double* right) override;
  bool SetRingbackTone(const char* buf, int len) override;
  bool PlayRingbackTone(uint32_t ssrc, bool play, bool loop) override;
  bool CanInsertDtmf() override;
  bool InsertDtmf(uint32_t ssrc, int event, int duration, int flags) override;
  bool GetStats(VoiceMediaInfo* info) override;
  void GetLastMediaError(uint32_t* ssrc, VoiceMediaChannel::Error* error) override;
  bool SetOptions(const AudioOptions& options) override;
  bool GetOptions(AudioOptions* options) const override;

  // ostra::Transport
  int SendPacket(int channel, const void* data, int len) override;
  int SendRTCPPacket(int channel, const void* data, int len) override;

  // For the engine.
  bool FindSsrc(int channel_num, uint32_t* ssrc);
  int GetReceiveChannelNum(uint32_t ssrc);
  uint32_t send_ssrc() const { return send_ssrc_; }
  void OnError(uint32_t ssrc, int error);
  // What the channel is doing now (for tests and monitors).
  bool playout() const { return playout_; }
  SendFlags send() const { return send_.load(); }
  const ostra::CodecInst* send_codec() const { return send_codec_.get(); }
  size_t receive_channel_count();

 private:
  bool ChangePlayout(bool playout);
  bool ChangeSend(SendFlags send);
  bool SetPlayout(int channel, bool playout);
  bool SetSendCodec(const ostra::CodecInst& codec);
  bool FindRedPrimary(const AudioCodec& red_codec, const std::vector<AudioCodec>& codecs,
                      ostra::CodecInst* primary);
  void ResetRecvCodecs(int channel);
  void RestoreSequenceNumber();
  bool InConferenceMode() const;

  std::atomic<int> sequence_number_;
  std::unique_ptr<OstraSoundclipStream> ringback_tone_;
  std::set<int> ringback_channels_;
  std::vector<AudioCodec> recv_codecs_;
  std::unique_ptr<ostra::CodecInst> send_codec_;
  AudioOptions options_;
  bool dtmf_allowed_;
  bool desired_playout_;
  bool playout_;
  SendFlags desired_send_;
  std::atomic<SendFlags> send_;
  uint32_t send_ssrc_;
  uint32_t default_receive_ssrc_;
  bool transport_registered_;
  std::map<uint32_t, int> mux_channels_;
  drell_base::CriticalSection mux_channels_cs_;
};

}  // namespace corvid
