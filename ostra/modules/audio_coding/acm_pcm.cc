// PCM16B and G.711 wrappers: stateless codecs, one frame of frame length x
// channels samples per encode call.
#include <cstring>

#include "ostra/codecs/g711/g711_interface.h"
#include "ostra/codecs/pcm16b/pcm16b.h"
#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/acm_codecs.h"

namespace ostra {

// Turns interleaved stereo into all left samples followed by all right samples, keeping the
// length. With 2-byte samples, 8 bytes hold two pairs, and L0 R0 L1 R1 becomes L0 L1 R0 R1. A
// length of zero or less, or above the buffer size, leaves the payload unchanged.
void AcmSplitBySample(uint8_t* payload, int32_t length, int bytes_per_sample) {
  if (length <= 0 || length > kAcmStereoSplitBufferBytes) return;
  // Reordering in place would overwrite samples not yet read, so the result is built here and
  // copied back.
  uint8_t scratch[kAcmStereoSplitBufferBytes];
  const int pair = 2 * bytes_per_sample;
  // The division drops an incomplete last pair: 10 bytes of 2-byte samples give two pairs, so 8
  // bytes are reordered and the last 2 stay where they were.
  const int pairs = length / pair;
  for (int k = 0; k < pairs; ++k) {
    std::memcpy(scratch + k * bytes_per_sample, payload + k * pair, bytes_per_sample);
    std::memcpy(scratch + (pairs + k) * bytes_per_sample, payload + k * pair + bytes_per_sample,
                bytes_per_sample);
  }
  std::memcpy(payload, scratch, pairs * pair);
}

// The rate is looked up by codec id, and CodecDef later picks the decoder type from it.
ACMPCM16B::ACMPCM16B(int16_t codec_id) : sampling_freq_hz_(ACMCodecDB::CodecFreq(codec_id)) {
  codec_id_ = codec_id;
}

// The encoder takes the total over all channels, so 160 samples per channel in stereo means 320
// samples in and, at two bytes each, 640 bytes out.
int16_t ACMPCM16B::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte =
      OstraPcm16b_Encode(in_audio_.get() + in_audio_ix_read_, frame_len_smpl_ * num_channels_, bitstream);
  in_audio_ix_read_ += frame_len_smpl_ * num_channels_;
  return *bitstream_len_byte;
}

int32_t ACMPCM16B::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  const bool stereo = codec_inst.channels == 2;
  switch (sampling_freq_hz_) {
    case 8000: codec_def.codec = stereo ? kDecoderPCM16B_2ch : kDecoderPCM16B; break;
    case 16000: codec_def.codec = stereo ? kDecoderPCM16Bwb_2ch : kDecoderPCM16Bwb; break;
    case 32000: codec_def.codec = stereo ? kDecoderPCM16Bswb32kHz_2ch : kDecoderPCM16Bswb32kHz; break;
    // Another rate has no decoder type; this returns before the remaining fields are written.
    default: return -1;
  }
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = OstraPcm16b_Decode;
  // There is no state to hand over, which is why CodecDef needs no decoder initialized beforehand.
  codec_def.codec_state = nullptr;
  codec_def.codec_fs = static_cast<uint16_t>(sampling_freq_hz_);
  return 0;
}

void ACMPCM16B::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  // Only the order of the bytes changes, so the length is passed by value and the caller's count
  // stays valid, unlike for the codecs that duplicate the payload.
  AcmSplitBySample(payload, *payload_length, 2);
}

ACMPCMU::ACMPCMU(int16_t codec_id) { codec_id_ = codec_id; }

// G.711 makes one byte per sample, so 160 samples per channel in stereo give 320 bytes. The codec
// keeps no state, hence the null instance.
int16_t ACMPCMU::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = OstraG711_EncodeU(nullptr, in_audio_.get() + in_audio_ix_read_,
                                          frame_len_smpl_ * num_channels_, bitstream);
  in_audio_ix_read_ += frame_len_smpl_ * num_channels_;
  return *bitstream_len_byte;
}

int32_t ACMPCMU::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  codec_def.codec = codec_inst.channels == 2 ? kDecoderPCMu_2ch : kDecoderPCMu;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = OstraG711_DecodeU;
  codec_def.funcDurationEst = OstraG711_DurationEst;
  codec_def.codec_state = nullptr;
  codec_def.codec_fs = 8000;
  return 0;
}

void ACMPCMU::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  // With one-byte samples, the first half of the payload ends up as the left channel and the
  // second half as the right.
  AcmSplitBySample(payload, *payload_length, 1);
}

ACMPCMA::ACMPCMA(int16_t codec_id) { codec_id_ = codec_id; }

int16_t ACMPCMA::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  *bitstream_len_byte = OstraG711_EncodeA(nullptr, in_audio_.get() + in_audio_ix_read_,
                                          frame_len_smpl_ * num_channels_, bitstream);
  in_audio_ix_read_ += frame_len_smpl_ * num_channels_;
  return *bitstream_len_byte;
}

// Same as for PCMU except for the A-law decoder and its ids; both must agree, or the audio is
// expanded with the wrong law.
int32_t ACMPCMA::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  codec_def.codec = codec_inst.channels == 2 ? kDecoderPCMa_2ch : kDecoderPCMa;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = OstraG711_DecodeA;
  codec_def.funcDurationEst = OstraG711_DurationEst;
  codec_def.codec_state = nullptr;
  codec_def.codec_fs = 8000;
  return 0;
}

void ACMPCMA::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  AcmSplitBySample(payload, *payload_length, 1);
}

ACMDTMFPlayout::ACMDTMFPlayout(int16_t codec_id) { codec_id_ = codec_id; }

// Registers the payload type only: there is no decode function or state to supply.
int32_t ACMDTMFPlayout::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  codec_def.codec = kDecoderAVT;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.codec_state = nullptr;
  codec_def.codec_fs = 8000;
  return 0;
}

ACMRED::ACMRED(int16_t codec_id) { codec_id_ = codec_id; }

int32_t ACMRED::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  // Although no state is handed over, registration still waits until the decoder is marked
  // initialized.
  if (!decoder_initialized_) return -1;
  codec_def.codec = kDecoderRED;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.codec_state = nullptr;
  codec_def.codec_fs = 8000;
  return 0;
}

}  // namespace ostra
