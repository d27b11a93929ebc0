// The voice engine's codec vocabulary: one fixed table of the codecs it can
// send and receive (payload type, clock rate, packet sizes, channels, rate,
// jitter-buffer decoder), the validation of codec records against it and the
// factory of codec wrappers. Static data built once, pure functions; no lock.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_coding/acm_common.h"
#include "ostra/modules/audio_coding/jiteq/jiteq.h"

namespace ostra {

class ACMGenericCodec;

class ACMCodecDB {
 public:
  static constexpr int kMaxNumCodecs = kAcmMaxCodecs;
  static constexpr int kMaxNumPacketSize = 6;
  static constexpr int kNumCodecs = kAcmNumCodecs;

  // Validation codes of CodecNumber.
  static constexpr int kInvalidCodec = -10;
  static constexpr int kInvalidPayloadtype = -30;
  static constexpr int kInvalidPacketSize = -40;
  static constexpr int kInvalidRate = -50;

  struct CodecSettings {
    int num_packet_sizes = 0;
    int packet_sizes_samples[kMaxNumPacketSize] = {0};
    int basic_block_samples = 0;
    int channel_support = 0;
  };

  static int Codec(int codec_id, CodecInst* codec_inst);
  static int CodecNumber(const CodecInst* codec_inst, int* mirror_id);
  static int CodecId(const char* payload_name, int frequency, int channels);
  static int ReceiverCodecNumber(const CodecInst* codec_inst, int* mirror_id);
  static int CodecFreq(int codec_id);
  static int BasicCodingBlock(int codec_id);
  static const OstraJitEQDecoder* JitEQDecoders();
  static int MirrorID(int codec_id);
  static ACMGenericCodec* CreateCodecInstance(const CodecInst* codec_inst);
  static int ChannelSupport(int codec_id);

  // The rows, settings and decoders (50 rows; 23 codecs and the end marker).
  static const CodecInst* database();
  static const CodecSettings* codec_settings();
};

}  // namespace ostra
