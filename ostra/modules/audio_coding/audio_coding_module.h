// One per voice channel, between the audio paths and RTP: captured 10 ms
// blocks go out as encoded payloads through the packetization callback, and
// received payloads go through the jitter buffer back to 10 ms blocks for
// the speaker.
//
// Threads: capture (Add10MsData, Process), receive (IncomingPacket),
// playout (PlayoutData10Ms) and the API thread all meet here, so one module
// lock covers them; callbacks are made after it is released, so a callback
// may call back in.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_coding/acm_common.h"
#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/utility/module.h"

namespace ostra {

class AudioPacketizationCallback {
 public:
  // Negative means failure.
  virtual int32_t SendData(FrameType frame_type, uint8_t payload_type, uint32_t timestamp,
                           const uint8_t* payload_data, uint16_t payload_len_bytes,
                           const RTPFragmentationHeader* fragmentation) = 0;

 protected:
  virtual ~AudioPacketizationCallback() = default;
};

class ACMVADCallback {
 public:
  virtual int32_t InFrameType(int16_t frame_type) = 0;

 protected:
  virtual ~ACMVADCallback() = default;
};

class AudioCodingModule : public Module {
 public:
  static AudioCodingModule* Create(int32_t id);
  static void Destroy(AudioCodingModule* module);

  // The codec listing of the database.
  static uint8_t NumberOfCodecs();
  static int32_t Codec(uint8_t list_id, CodecInst& codec);
  static int32_t Codec(const char* payload_name, CodecInst& codec, int sampling_freq_hz, int channels);
  static bool IsCodecValid(const CodecInst& codec);

  ~AudioCodingModule() override = default;

  // Send side.
  virtual int32_t InitializeSender() = 0;
  virtual int32_t ResetEncoder() = 0;
  virtual int32_t RegisterSendCodec(const CodecInst& send_codec) = 0;
  virtual int RegisterSecondarySendCodec(const CodecInst& send_codec) = 0;
  virtual void UnregisterSecondarySendCodec() = 0;
  virtual int32_t SendCodec(CodecInst& current_send_codec) const = 0;
  virtual int SecondarySendCodec(CodecInst* secondary_codec) const = 0;
  virtual int32_t SendFrequency() const = 0;
  virtual int32_t SendBitrate() const = 0;
  virtual int32_t SetReceivedEstimatedBandwidth(int32_t bw) = 0;
  virtual int32_t RegisterTransportCallback(AudioPacketizationCallback* transport) = 0;
  virtual int32_t Add10MsData(const AudioFrame& audio_frame) = 0;
  virtual int32_t SetFECStatus(bool enable_fec) = 0;
  virtual bool FECStatus() const = 0;
  virtual int32_t SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode) = 0;
  virtual int32_t VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& mode) const = 0;
  virtual int32_t ReplaceInternalDTXWithOstra(bool use_ostra_dtx) = 0;
  virtual int32_t IsInternalDTXReplacedWithOstra(bool& uses_ostra_dtx) = 0;
  virtual int32_t RegisterVADCallback(ACMVADCallback* vad_callback) = 0;
  virtual int32_t SetISACMaxRate(uint32_t max_rate_bps) = 0;
  virtual int32_t SetISACMaxPayloadSize(uint16_t max_payload_len_bytes) = 0;
  virtual int32_t ConfigISACBandwidthEstimator(uint8_t init_frame_size_ms, uint16_t init_rate_bps,
                                               bool enforce_frame_size) = 0;

  // Receive side.
  virtual int32_t InitializeReceiver() = 0;
  virtual int32_t ResetDecoder() = 0;
  virtual int32_t ReceiveFrequency() const = 0;
  virtual int32_t PlayoutFrequency() const = 0;
  virtual int32_t RegisterReceiveCodec(const CodecInst& receive_codec) = 0;
  virtual int32_t UnregisterReceiveCodec(int16_t payload_type) = 0;
  virtual int32_t ReceiveCodec(CodecInst& current_receive_codec) const = 0;
  virtual int32_t IncomingPacket(const uint8_t* incoming_payload, int32_t payload_length,
                                 const OstraRTPHeader& rtp_info) = 0;
  virtual int32_t IncomingPayload(const uint8_t* incoming_payload, int32_t payload_length, uint8_t payload_type,
                                  uint32_t timestamp) = 0;
  virtual int32_t SetMinimumPlayoutDelay(int32_t time_ms) = 0;
  virtual int SetInitialPlayoutDelay(int delay_ms) = 0;
  virtual int32_t SetDtmfPlayoutStatus(bool enable) = 0;
  virtual bool DtmfPlayoutStatus() const = 0;
  virtual int32_t DecoderEstimatedBandwidth() const = 0;
  virtual int32_t SetPlayoutMode(AudioPlayoutMode mode) = 0;
  virtual AudioPlayoutMode PlayoutMode() const = 0;
  virtual int32_t PlayoutTimestamp(uint32_t& timestamp) = 0;
  virtual int32_t PlayoutData10Ms(int32_t desired_freq_hz, AudioFrame& audio_frame) = 0;
  virtual int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) = 0;
  virtual int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) = 0;
  virtual int32_t SetReceiveVADMode(ACMVADMode mode) = 0;
  virtual ACMVADMode ReceiveVADMode() const = 0;
  virtual int32_t NetworkStatistics(ACMNetworkStatistics& network_statistics) const = 0;
  virtual int32_t RegisterIncomingMessagesCallback(void* callback, int cpt) = 0;
};

}  // namespace ostra
