// G.722 wrapper. Stereo frames are coded per channel and the two streams
// interleaved by nibbles, left in the high half of each byte; the RTP clock
// of G.722 runs at 8 kHz while the audio is 16 kHz.
#include <cstring>

#include "ostra/codecs/g722/g722_interface.h"
#include "ostra/modules/audio_coding/acm_codecs.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
// The jitter buffer calls decoders through function pointers with an untyped state. These two
// adapters restore the type, so the state passed in must be the decoder_ set in CodecDef.
int16_t DecodeG722(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded, int16_t* speech_type) {
  return OstraG722_Decode(static_cast<G722DecInst*>(state), encoded, len, decoded, speech_type);
}
int16_t InitG722(void* state) { return OstraG722_DecoderInit(static_cast<G722DecInst*>(state)); }
}  // namespace

ACMG722::ACMG722(int16_t codec_id) { codec_id_ = codec_id; }

ACMG722::~ACMG722() {
  if (encoder_left_) OstraG722_FreeEncoder(encoder_left_);
  if (encoder_right_) OstraG722_FreeEncoder(encoder_right_);
  if (decoder_) OstraG722_FreeDecoder(decoder_);
}

int16_t ACMG722::Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                 uint8_t audio_channel) {
  // Halves the 16 kHz time line to the 8 kHz RTP clock: blocks of 160 samples advance the stored
  // time stamp by 80. The base class then compares and stores the halved value.
  return ACMGenericCodec::Add10MsDataSafe(timestamp >> 1, data, length_per_channel, audio_channel);
}

int16_t ACMG722::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  const int16_t* audio = in_audio_.get() + in_audio_ix_read_;
  if (num_channels_ == 2) {
    int16_t left[960];
    int16_t right[960];
    // 960 samples per channel is the largest G722 packet in the codec table. Two samples make one
    // byte at 64 kbit/s, hence the 480-byte buffers below.
    if (frame_len_smpl_ > 960) return -1;
    for (int i = 0; i < frame_len_smpl_; ++i) {
      left[i] = audio[2 * i];
      right[i] = audio[2 * i + 1];
    }
    uint8_t enc_left[480];
    uint8_t enc_right[480];
    int16_t n = OstraG722_Encode(encoder_left_, left, frame_len_smpl_, enc_left);
    // Both channels must give the same number of bytes, as the loop below pairs them one to one.
    if (OstraG722_Encode(encoder_right_, right, frame_len_smpl_, enc_right) != n || n < 0) {
      *bitstream_len_byte = 0;
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      // Left 0xAB and right 0xCD become 0xAC and 0xBD, so the high halves read in order give the
      // left byte and the low halves the right one.
      bitstream[2 * k] = static_cast<uint8_t>((enc_left[k] & 0xF0) | (enc_right[k] >> 4));
      bitstream[2 * k + 1] = static_cast<uint8_t>(((enc_left[k] & 0x0F) << 4) | (enc_right[k] & 0x0F));
    }
    *bitstream_len_byte = static_cast<int16_t>(2 * n);
  } else {
    *bitstream_len_byte = OstraG722_Encode(encoder_left_, const_cast<int16_t*>(audio), frame_len_smpl_, bitstream);
  }
  // The read index counts interleaved samples, so a stereo frame of 320 per channel moves it by
  // 640.
  in_audio_ix_read_ += frame_len_smpl_ * num_channels_;
  return *bitstream_len_byte;
}

int16_t ACMG722::InternalInitEncoder(OstraACMCodecParams* codec_params) {
  if (codec_params->codecInstant.channels == 2) {
    // The right encoder is made at this point because the channel count is not known in
    // InternalCreateEncoder. The null test keeps a repeated initialisation from leaking the first
    // instance.
    if (encoder_right_ == nullptr && OstraG722_CreateEncoder(&encoder_right_) < 0) return -1;
    if (OstraG722_EncoderInit(encoder_right_) < 0) return -1;
  }
  return OstraG722_EncoderInit(encoder_left_);
}

int16_t ACMG722::InternalInitDecoder(OstraACMCodecParams*) { return OstraG722_DecoderInit(decoder_); }

int32_t ACMG722::CodecDef(OstraJitEQ_CodecDef& codec_def, const CodecInst& codec_inst) {
  // Registration needs an initialised decoder, so InitDecoder has to come before RegisterInJitEq.
  if (!decoder_initialized_) return -1;
  codec_def.codec = codec_inst.channels == 2 ? kDecoderG722_2ch : kDecoderG722;
  codec_def.payloadType = static_cast<int16_t>(codec_inst.pltype);
  codec_def.funcDecode = DecodeG722;
  codec_def.funcDecodeInit = InitG722;
  codec_def.codec_state = decoder_;
  // This is the rate of the decoded audio, not the 8 kHz RTP clock.
  codec_def.codec_fs = 16000;
  return 0;
}

int16_t ACMG722::InternalCreateEncoder() {
  if (encoder_left_ == nullptr && OstraG722_CreateEncoder(&encoder_left_) < 0) return -1;
  return 0;
}

int16_t ACMG722::InternalCreateDecoder() {
  if (decoder_ == nullptr && OstraG722_CreateDecoder(&decoder_) < 0) return -1;
  return 0;
}

void ACMG722::DestructEncoderSafe() {
  if (encoder_left_) OstraG722_FreeEncoder(encoder_left_);
  if (encoder_right_) OstraG722_FreeEncoder(encoder_right_);
  // Cleared so that neither the destructor nor a second call frees the encoders again, and so that
  // InternalCreateEncoder makes a new one.
  encoder_left_ = encoder_right_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMG722::DestructDecoderSafe() {
  if (decoder_) OstraG722_FreeDecoder(decoder_);
  decoder_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

void ACMG722::InternalDestructEncoderInst(void* ptr_inst) {
  if (ptr_inst) OstraG722_FreeEncoder(static_cast<G722EncInst*>(ptr_inst));
}

void ACMG722::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  const int32_t n = *payload_length;
  // Tested before the nibbles are touched. AcmSplitBySample leaves longer payloads alone, and a
  // payload changed by one step and not the other would be in neither layout.
  if (n <= 0 || n > kAcmStereoSplitBufferBytes) return;
  // Undo the nibble interleaving, then left bytes first, right bytes after.
  for (int32_t k = 0; k + 1 < n; k += 2) {
    const uint8_t b0 = payload[k];
    const uint8_t b1 = payload[k + 1];
    payload[k] = static_cast<uint8_t>((b0 & 0xF0) | (b1 >> 4));
    payload[k + 1] = static_cast<uint8_t>(((b0 & 0x0F) << 4) | (b1 & 0x0F));
  }
  // The loop has turned 0xAC 0xBD back into 0xAB 0xCD, left byte then right byte. This step
  // gathers them, so L0 R0 L1 R1 becomes L0 L1 R0 R1.
  AcmSplitBySample(payload, n, 1);
}

}  // namespace ostra
