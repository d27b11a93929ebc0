// Statistics records of the media channels, sampled by the media and audio
// monitors and read by the call and the call model.
//
// Plain values; no thread affinity.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

struct VoiceSenderStats {
  uint32_t ssrc = 0;
  std::string codec_name;
  int64_t bytes_sent = 0;
  int packets_sent = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int ext_seqnum = 0;
  int rtt_ms = 0;
  int jitter_ms = 0;
  int audio_level = 0;
  float aec_quality_min = 0.0f;
  int echo_delay_median_ms = 0;
  int echo_delay_std_ms = 0;
  int echo_return_loss = 0;
  int echo_return_loss_enhancement = 0;
};

struct VoiceReceiverStats {
  uint32_t ssrc = 0;
  int64_t bytes_rcvd = 0;
  int packets_rcvd = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int ext_seqnum = 0;
  int jitter_ms = 0;
  int jitter_buffer_ms = 0;
  int jitter_buffer_preferred_ms = 0;
  int delay_estimate_ms = 0;
  int audio_level = 0;
  float expand_rate = 0.0f;
};

struct VoiceMediaInfo {
  void Clear() {
    senders.clear();
    receivers.clear();
  }
  std::vector<VoiceSenderStats> senders;
  std::vector<VoiceReceiverStats> receivers;
};

struct VideoSenderInfo {
  uint32_t ssrc = 0;
  std::string codec_name;
  int64_t bytes_sent = 0;
  int packets_sent = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int rtt_ms = 0;
  int frame_width = 0;
  int frame_height = 0;
  // Frames offered to the encoder and frames sent, over the last second.
  int framerate_input = 0;
  int framerate_sent = 0;
  // What the encoder's settings aim at and allow, in bit/s (0 and -1
  // without an encoder).
  int nominal_bitrate = 0;
  int preferred_bitrate = 0;
};

struct VideoReceiverInfo {
  uint32_t ssrc = 0;
  int64_t bytes_rcvd = 0;
  int packets_rcvd = 0;
  int packets_lost = 0;
  float fraction_lost = 0.0f;
  int frame_width = 0;
  int frame_height = 0;
  int framerate_rcvd = 0;
  int framerate_decoded = 0;
};

struct BandwidthEstimationInfo {
  int available_send_bandwidth = 0;
  int available_recv_bandwidth = 0;
  int target_enc_bitrate = 0;
  int actual_enc_bitrate = 0;
  int retransmit_bitrate = 0;
  int transmit_bitrate = 0;
  // How long the sender's pacing queue holds a packet now, in ms.
  int64_t bucket_delay = 0;
};

struct VideoMediaInfo {
  void Clear() {
    senders.clear();
    receivers.clear();
    bw_estimations.clear();
  }
  std::vector<VideoSenderInfo> senders;
  std::vector<VideoReceiverInfo> receivers;
  std::vector<BandwidthEstimationInfo> bw_estimations;
};

struct DataSenderInfo {
  uint32_t ssrc = 0;
  int64_t bytes_sent = 0;
  int packets_sent = 0;
};

struct DataReceiverInfo {
  uint32_t ssrc = 0;
  int64_t bytes_rcvd = 0;
  int packets_rcvd = 0;
};

struct DataMediaInfo {
  void Clear() {
    senders.clear();
    receivers.clear();
  }
  std::vector<DataSenderInfo> senders;
  std::vector<DataReceiverInfo> receivers;
};

// One received audio stream and its level (1 to 9; streams at 0 are left
// out).
typedef std::vector<std::pair<uint32_t, int> > AudioStreamLevels;

// The audio monitor's sample.
struct AudioInfo {
  int input_level = 0;
  int output_level = 0;
  AudioStreamLevels active_streams;
};

}  // namespace corvid
