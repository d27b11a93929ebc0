// One voice channel's audio coding module: codec table shared by send and
// receive, the send path with RED and dual streams, and the receive path
// over the master and slave jitter buffers. Threads as in
// audio_coding_module.h; lock order: module lock, then a codec wrapper's
// lock, then the jitter buffer's decode lock. Callbacks run under the
// callback lock only, never under the module lock.
#pragma once

#include <cstdint>
#include <memory>

#include "ostra/modules/audio_coding/acm_generic_codec.h"
#include "ostra/modules/audio_coding/acm_jiteq.h"
#include "ostra/modules/audio_coding/acm_resampler.h"
#include "ostra/modules/audio_coding/audio_coding_module.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

// Receive-side state is kept as parallel arrays indexed by codec database row: codecs_,
// slave_codecs_, registered_pltypes_, stereo_receive_ and mirror_codec_idx_ describe the same row
// at the same index and must change together. Registration fills them, and each arriving packet
// uses them to go from payload type to row and from row to codec object. Calls on the jitter
// buffer that touch none of these fields may run without the module lock.
class AudioCodingModuleImpl : public AudioCodingModule {
 public:
  explicit AudioCodingModuleImpl(int32_t id);
  ~AudioCodingModuleImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t InitializeSender() override;
  int32_t ResetEncoder() override;
  int32_t RegisterSendCodec(const CodecInst& send_codec) override;
  int RegisterSecondarySendCodec(const CodecInst& send_codec) override;
  void UnregisterSecondarySendCodec() override;
  int32_t SendCodec(CodecInst& current_send_codec) const override;
  int SecondarySendCodec(CodecInst* secondary_codec) const override;
  int32_t SendFrequency() const override;
  int32_t SendBitrate() const override;
  int32_t SetReceivedEstimatedBandwidth(int32_t bw) override;
  int32_t RegisterTransportCallback(AudioPacketizationCallback* transport) override;
  int32_t Add10MsData(const AudioFrame& audio_frame) override;
  int32_t SetFECStatus(bool enable_fec) override;
  bool FECStatus() const override;
  int32_t SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode) override;
  int32_t VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& mode) const override;
  int32_t ReplaceInternalDTXWithOstra(bool use_ostra_dtx) override;
  int32_t IsInternalDTXReplacedWithOstra(bool& uses_ostra_dtx) override;
  int32_t RegisterVADCallback(ACMVADCallback* vad_callback) override;
  int32_t SetISACMaxRate(uint32_t max_rate_bps) override;
  int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) override;
  int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_ms, uint16_t init_rate_bps,
                                       bool enforce_frame_size) override;

  int32_t InitializeReceiver() override;
  int32_t ResetDecoder() override;
  int32_t ReceiveFrequency() const override;
  int32_t PlayoutFrequency() const override;
  int32_t RegisterReceiveCodec(const CodecInst& receive_codec) override;
  int32_t UnregisterReceiveCodec(int16_t payload_type) override;
  int32_t ReceiveCodec(CodecInst& current_receive_codec) const override;
  int32_t IncomingPacket(const uint8_t* incoming_payload, int32_t payload_length,
                         const OstraRTPHeader& rtp_info) override;
  int32_t IncomingPayload(const uint8_t* incoming_payload, int32_t payload_length, uint8_t payload_type,
                          uint32_t timestamp) override;
  int32_t SetMinimumPlayoutDelay(int32_t time_ms) override;
  int SetInitialPlayoutDelay(int delay_ms) override;
  int32_t SetDtmfPlayoutStatus(bool enable) override;
  bool DtmfPlayoutStatus() const override;
  int32_t DecoderEstimatedBandwidth() const override;
  int32_t SetPlayoutMode(AudioPlayoutMode mode) override;
  AudioPlayoutMode PlayoutMode() const override;
  int32_t PlayoutTimestamp(uint32_t& timestamp) override;
  int32_t PlayoutData10Ms(int32_t desired_freq_hz, AudioFrame& audio_frame) override;
  int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) override;
  int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) override;
  int32_t SetReceiveVADMode(ACMVADMode mode) override;
  ACMVADMode ReceiveVADMode() const override;
  int32_t NetworkStatistics(ACMNetworkStatistics& network_statistics) const override;
  int32_t RegisterIncomingMessagesCallback(void* callback, int cpt) override;

  // For tests: whether a slave jitter buffer runs.
  bool HasSlaveJitterBuffer() const { return jitter_buffer_.NumSlaves() > 0; }

 private:
  int ProcessSingleStream();
  int ProcessDualStream();
  bool HaveValidEncoder(const char* caller_name) const;
  int PreprocessToAddData(const AudioFrame& in_frame, const AudioFrame** ptr_out);
  void ResetFragmentation(int vector_size);
  // Moves the fragments of stream_ together; gives their total length.
  int16_t CompactFragments(RTPFragmentationHeader& header);
  int SendCodecValidation(const CodecInst& send_codec, bool is_primary, int* mirror_id) const;
  ACMGenericCodec* CreateCodec(const CodecInst& codec);
  // The caller holds the module lock. codec_id is the row being registered, mirror_id the row
  // whose codec object it uses; the two are equal for a row with its own object.
  int RegisterRecCodecMSSafe(const CodecInst& receive_codec, int16_t codec_id, int16_t mirror_id, bool to_master);
  // The caller holds the module lock. A row that has no codec or no payload type counts as
  // success, so this can be run over the whole table.
  int32_t UnregisterReceiveCodecSafe(int16_t codec_id);
  int32_t InitializeReceiverSafe();
  // The caller holds the module lock and passes a row whose payload type is registered; the row's
  // stereo flag decides whether one or two channels are expected from here on.
  int UpdateUponReceivingCodec(int index);
  bool IsCodecRED(int index) const;
  bool IsCodecCN(int index) const;
  int InitStereoSlave();
  // Takes the module lock itself. True means the frame has been filled with 10 ms of silence and
  // the jitter buffer must not be read for this block.
  bool GetSilence(int desired_freq_hz, AudioFrame* frame);
  // The caller holds the module lock and has checked that current_receive_codec_idx_ names a row
  // with a codec, because the method uses that codec without a test.
  int StereoSplitAndPush(const uint8_t* payload, int32_t length, const OstraRTPHeader& rtp_info);

  AudioPacketizationCallback* packetization_callback_ = nullptr;  // the channel's; outlives the module
  int32_t id_;
  uint32_t last_timestamp_ = 0xD87F3F9F;
  uint32_t last_in_timestamp_ = 0xD87F3F9F;
  CodecInst send_codec_inst_;
  // Payload types in RTP have 7 bits, 0 to 127, so 255 in this and the other payload type fields
  // can match no packet and means none.
  uint8_t cng_nb_pltype_ = 255;
  uint8_t cng_wb_pltype_ = 255;
  uint8_t cng_swb_pltype_ = 255;
  uint8_t cng_fb_pltype_ = 255;
  uint8_t red_pltype_ = 255;
  bool vad_enabled_ = false;
  bool dtx_enabled_ = false;
  ACMVADMode vad_mode_ = VADNormal;
  // Several slots may hold the same pointer, since a mirrored row shares the object of its mirror
  // row. Code that frees these objects must free each one once.
  ACMGenericCodec* codecs_[kAcmMaxCodecs] = {nullptr};
  // For a true-stereo codec the slot repeats the pointer held in codecs_, so the two arrays must
  // not be treated as separate owners.
  ACMGenericCodec* slave_codecs_[kAcmMaxCodecs] = {nullptr};
  // Gives the row whose slot the codec object was created in; a row that equals its own entry is
  // the one that may tear the decoder down.
  int16_t mirror_codec_idx_[kAcmMaxCodecs];
  bool stereo_receive_[kAcmMaxCodecs] = {false};
  // True while the slave jitter buffer is kept for at least one stereo audio codec; RED and
  // comfort noise alone do not set it.
  bool stereo_receive_registered_ = false;
  bool stereo_send_ = false;
  int prev_received_channel_ = 0;
  // Either 1 or 2 and changed only after a codec switch has flushed the buffers, so that the old
  // value can still be compared with the new codec.
  int expected_channels_ = 1;
  int current_send_codec_idx_ = -1;
  // Stays -1 until a packet of a registered audio codec arrives; users must test it before
  // indexing with it.
  int current_receive_codec_idx_ = -1;
  bool send_codec_registered_ = false;
  ACMResampler input_resampler_;
  ACMResampler output_resampler_;
  ACMJitEQ jitter_buffer_;
  std::unique_ptr<CriticalSectionWrapper> acm_crit_sect_;
  ACMVADCallback* vad_callback_ = nullptr;  // the channel's; outlives the module
  // Comfort noise packets do not change this. Setting it back to 255 makes the next audio packet
  // count as a codec change and so run the full switch.
  uint8_t last_recv_audio_codec_pltype_ = 255;
  bool is_first_red_ = true;
  bool fec_enabled_ = false;
  std::unique_ptr<uint8_t[]> red_buffer_;
  RTPFragmentationHeader fragmentation_;
  uint32_t last_fec_timestamp_ = 0;
  // Must follow the payload type registered for RED, because IncomingPacket compares against it to
  // find the payload type inside a RED packet.
  uint8_t receive_red_pltype_ = 255;
  uint8_t previous_pltype_ = 255;
  // Signed and wider than a payload type, so that -1 can mark a free row without ever being equal
  // to a received 8-bit value.
  int16_t registered_pltypes_[kAcmMaxCodecs];
  bool receiver_initialized_ = false;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;
  // Takes the jitter buffer's output at its own rate; PlayoutData10Ms then copies or resamples it
  // into the caller's frame.
  AudioFrame audio_frame_;
  AudioFrame preprocess_frame_;
  CodecInst secondary_send_codec_inst_;
  std::unique_ptr<ACMGenericCodec> secondary_encoder_;
  // Payloads without an RTP header get a made-up one.
  std::unique_ptr<OstraRTPHeader> aux_rtp_header_;
  // Timestamp step for payloads that come without an RTP header, taken from the packet size of the
  // codec in use.
  int receiver_frame_size_samples_ = 0;
  // Initial playout delay: silence until enough audio is buffered.
  int initial_delay_ms_ = 0;
  // This and the next two fields are counted only while track_jiteq_buffer_ is set; they show how
  // much is waiting during the initial delay.
  int num_packets_accumulated_ = 0;
  int num_bytes_accumulated_ = 0;
  int accumulated_audio_ms_ = 0;
  bool first_payload_received_ = false;
  uint32_t last_incoming_send_timestamp_ = 0;
  // True from SetInitialPlayoutDelay until the delay is reached or the buffer is nearly full.
  // While it is set, playout gives silence for a non-zero delay, and timestamps come from
  // playout_ts_.
  bool track_jiteq_buffer_ = false;
  uint32_t playout_ts_ = 0;
  // Working buffers of the send and receive paths (sized once, so that no
  // 10 ms block allocates).
  int16_t resample_scratch_[AudioFrame::kMaxDataSizeSamples];
  uint8_t stream_[3 * kMaxPayloadSizeByte];
  uint8_t stereo_split_buffer_[kAcmStereoSplitBufferBytes];
};

}  // namespace ostra
