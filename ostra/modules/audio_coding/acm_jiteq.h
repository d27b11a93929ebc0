// The audio coding module's handle on JitEq: a master instance and, while a
// stereo codec is registered, one slave, kept in step; payloads in, 10 ms of
// audio out, with the output type turned into speech type and voice
// activity. Called by the module from the receive and playout paths under its
// lock; the wrapper lock (recursive) guards the instances, the decode lock
// (handed to every codec wrapper) keeps decoder re-initialization and
// encoding apart from decoding.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/common_audio/vad/vad.h"
#include "ostra/modules/audio_coding/acm_common.h"
#include "ostra/modules/audio_coding/jiteq/jiteq.h"
#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {

class ACMJitEQ {
 public:
  explicit ACMJitEQ(int32_t id);
  ~ACMJitEQ();
  ACMJitEQ(const ACMJitEQ&) = delete;
  ACMJitEQ& operator=(const ACMJitEQ&) = delete;

  int32_t Init();
  int32_t AllocatePacketBuffer(const OstraJitEQDecoder* used_codecs, int16_t num_codecs);
  int32_t SetExtraDelay(int32_t delay_in_ms);
  int32_t SetAVTPlayout(bool enable);
  bool AVTPlayout() const;
  int32_t SetPlayoutMode(AudioPlayoutMode mode);
  AudioPlayoutMode PlayoutMode() const;
  int32_t SetVADMode(int16_t mode);
  int16_t VADMode() const;
  int32_t EnableVAD();
  bool VADStatus() const { return vad_status_; }
  int16_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode);
  int16_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode);
  int32_t FlushBuffers();
  int32_t CurrentSampFreqHz() const;
  int16_t AddCodec(OstraJitEQ_CodecDef* codec_def, bool to_master = true);
  int16_t RemoveCodec(OstraJitEQDecoder codec_idx, bool is_stereo = false);
  int32_t PlayoutTimestamp(uint32_t& timestamp);
  void SetReceivedStereo(bool received_stereo);
  int16_t AddSlave(const OstraJitEQDecoder* used_codecs, int16_t num_codecs);
  void RemoveSlaves();
  int32_t NetworkStatistics(ACMNetworkStatistics* statistics);
  int32_t RecIn(const uint8_t* incoming_payload, int32_t payload_length, const OstraRTPHeader& rtp_info);
  int32_t RecOut(AudioFrame& audio_frame);
  RWLockWrapper* DecodeLock() const { return decode_lock_.get(); }
  void SetUniqueId(int32_t id) { id_ = id; }
  int16_t NumSlaves() const { return num_slaves_; }
  int32_t MaxNumPackets() const { return min_of_max_num_packets_; }
  int32_t BufferSizeBytes() const { return min_of_buffer_size_bytes_; }
  int32_t PerPacketOverheadBytes() const { return per_packet_overhead_bytes_; }

 private:
  int16_t InitByIdxSafe(int16_t idx);
  int16_t EnableVADByIdxSafe(int16_t idx);
  int16_t AllocatePacketBufferByIdxSafe(const OstraJitEQDecoder* used_codecs, int16_t num_codecs, int16_t idx);
  void LogError(const char* jiteq_func_name, int16_t idx) const;
  void RemoveSlavesSafe();
  int16_t Instances() const { return static_cast<int16_t>(1 + num_slaves_); }

  void* inst_[2] = {nullptr, nullptr};
  std::unique_ptr<uint8_t[]> inst_mem_[2];
  std::unique_ptr<uint8_t[]> packet_buffer_[2];
  int32_t id_;
  float current_samp_freq_khz_ = 8.0f;
  bool avt_playout_ = false;
  AudioPlayoutMode playout_mode_ = voice;
  std::unique_ptr<CriticalSectionWrapper> jiteq_crit_sect_;
  VadInst* ptr_vad_inst_[2] = {nullptr, nullptr};
  bool vad_status_ = false;
  int16_t vad_mode_ = 0;
  std::unique_ptr<RWLockWrapper> decode_lock_;
  bool is_initialized_[2] = {false, false};
  int16_t num_slaves_ = 0;
  bool received_stereo_ = false;
  std::unique_ptr<uint8_t[]> master_slave_info_;
  AudioFrame::VADActivity previous_audio_activity_ = AudioFrame::kVadUnknown;
  int32_t extra_delay_ = 0;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;
  int32_t min_of_max_num_packets_ = 0;
  int32_t min_of_buffer_size_bytes_ = 0;
  int32_t per_packet_overhead_bytes_ = 0;
  // Scratch for the two channels of a stereo pull (fixed, so no block allocates).
  int16_t master_out_[AudioFrame::kMaxDataSizeSamples / 2];
  int16_t slave_out_[AudioFrame::kMaxDataSizeSamples / 2];
};

}  // namespace ostra
