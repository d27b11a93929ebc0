// Entry points of the iLBC codec (see ilbc_interface.h).
#include "ostra/codecs/ilbc/ilbc_interface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_decoder.h"
#include "ostra/codecs/ilbc/ilbc_encoder.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

using ostra_ilbc::ModeFor;
using ostra_ilbc::ModeParameters;

namespace {

// Works on both record types because they name these fields alike. The entry points then take
// their frame sizes from the record, so mode and sizes have to change together.
template <typename State>
void CopyMode(State* s, const ModeParameters& m) {
  s->mode = m.mode;
  s->block_length = m.block_length;
  s->subframes = m.subframes;
  s->analysis_subframes = m.analysis_subframes;
  s->bytes_per_frame = m.bytes_per_frame;
  s->words_per_frame = m.words_per_frame;
  s->lpc_analyses = m.lpc_analyses;
  s->state_short_length = m.state_short_length;
}

// Clears the whole record first, so the start values that are not zero must be set after the
// memset.
void ResetDecoder(OstraIlbcfix_DecoderState* d, const ModeParameters& m, int32_t use_enhancer) {
  std::memset(d, 0, sizeof(*d));
  CopyMode(d, m);
  std::memcpy(d->lsf_dequant_old, OstraIlbcfix_kLsfMean, sizeof(d->lsf_dequant_old));
  d->last_lag = 20;
  d->previous_lag = 120;
  d->previous_lpc[0] = 4096;
  d->seed = 777;
  // The enhancer's delay makes the first frame synthesize its opening subframes with these rows,
  // so they start as pass-through filters, 4096 being 1.0 in Q12.
  for (auto& row : d->old_synthesis_filters) row[0] = 4096;
  d->use_enhancer = use_enhancer;
  // Enhance stores eight times the down-sampled lag, so 160 stands for a lag of 20 there, or 40
  // samples at the full rate.
  for (auto& period : d->enhancer_periods) period = 160;
}

// 1, 2 or 3 whole frames of `unit`, else 0.
int FramesIn(int length, int unit) {
  // The unit test comes first to keep a zero out of the remainder. With a unit of 38, 76 gives 2,
  // while 80 and 152 (four frames) give 0.
  if (unit <= 0 || length <= 0 || length % unit) return 0;
  const int frames = length / unit;
  return frames <= 3 ? frames : 0;
}

}  // namespace

int16_t OstraIlbcfix_EncoderCreate(OstraIlbcfix_EncoderState** encoder) {
  if (!encoder) return -1;
  *encoder = new (std::nothrow) OstraIlbcfix_EncoderState();
  // The new record is zeroed, so its mode is 0 and Encode refuses it until EncoderInit has run.
  if (!*encoder) return -1;
  OstraSpl_Init();
  return 0;
}

int16_t OstraIlbcfix_DecoderCreate(OstraIlbcfix_DecoderState** decoder) {
  if (!decoder) return -1;
  *decoder = new (std::nothrow) OstraIlbcfix_DecoderState();
  if (!*decoder) return -1;
  OstraSpl_Init();
  return 0;
}

int16_t OstraIlbcfix_EncoderFree(OstraIlbcfix_EncoderState* encoder) {
  delete encoder;
  return 0;
}

int16_t OstraIlbcfix_DecoderFree(OstraIlbcfix_DecoderState* decoder) {
  delete decoder;
  return 0;
}

int16_t OstraIlbcfix_EncoderInit(OstraIlbcfix_EncoderState* encoder, int16_t mode) {
  const ModeParameters* m = ModeFor(mode);
  if (!encoder || !m) return -1;
  // Reached only with a valid mode, so a refused call leaves a running encoder's state intact.
  std::memset(encoder, 0, sizeof(*encoder));
  CopyMode(encoder, *m);
  std::memcpy(encoder->lsf_old, OstraIlbcfix_kLsfMean, sizeof(encoder->lsf_old));
  std::memcpy(encoder->lsf_dequant_old, OstraIlbcfix_kLsfMean, sizeof(encoder->lsf_dequant_old));
  return 0;
}

int16_t OstraIlbcfix_Encode(OstraIlbcfix_EncoderState* encoder, const int16_t* speech, int16_t length,
                            uint8_t* encoded) {
  if (!encoder || !speech || !encoded || !ModeFor(encoder->mode)) return -1;
  const int frames = FramesIn(length, encoder->block_length);
  if (frames == 0) return -1;
  // Frames go in order, since each one continues from the filter memories and LSFs the last one
  // left in the record.
  for (int f = 0; f < frames; ++f)
    ostra_ilbc::EncodeFrame(encoder, speech + f * encoder->block_length, encoded + f * encoder->bytes_per_frame);
  return static_cast<int16_t>(frames * encoder->bytes_per_frame);
}

int16_t OstraIlbcfix_DecoderInit(OstraIlbcfix_DecoderState* decoder, int16_t mode) {
  const ModeParameters* m = ModeFor(mode);
  if (!decoder || !m) return -1;
  ResetDecoder(decoder, *m, 1);
  return 0;
}

int16_t OstraIlbcfix_DecoderInit30Ms(OstraIlbcfix_DecoderState* decoder) {
  return OstraIlbcfix_DecoderInit(decoder, 30);
}

int16_t OstraIlbcfix_Decode(OstraIlbcfix_DecoderState* decoder, const uint8_t* encoded, int16_t length,
                            int16_t* decoded, int16_t* speech_type) {
  if (!decoder || !encoded || !decoded || !speech_type || !ModeFor(decoder->mode)) return -1;
  // The present mode is tried first, but no length fits both: 38, 76 and 114 against 50, 100 and
  // 150.
  int frames = FramesIn(length, decoder->bytes_per_frame);
  if (frames == 0) {
    // A payload of the other mode's length: follow the sender's mode.
    const ModeParameters* other = ModeFor(decoder->mode == 20 ? 30 : 20);
    frames = FramesIn(length, other->bytes_per_frame);
    if (frames == 0) return -1;
    // Comes after the length check, so a bad payload does not cost the decoder its history. 100
    // bytes in 20 ms mode give two 30 ms frames: the decoder restarts in that mode, keeping its
    // enhancer setting, and returns 480 samples.
    ResetDecoder(decoder, *other, decoder->use_enhancer);
  }
  for (int f = 0; f < frames; ++f)
    ostra_ilbc::DecodeFrame(decoder, encoded + f * decoder->bytes_per_frame, decoded + f * decoder->block_length);
  *speech_type = 1;
  return static_cast<int16_t>(frames * decoder->block_length);
}

int16_t OstraIlbcfix_JitEqPlc(OstraIlbcfix_DecoderState* decoder, int16_t* decoded, int16_t lost_frames) {
  (void)decoded;
  (void)lost_frames;
  if (!decoder) return -1;
  std::memset(decoder->enhancer_buffer, 0, sizeof(int16_t) * ostra_ilbc::kEnhancerHistory);
  // State 2 lasts for one frame: DecodeFrame replaces the old filters with the frame's first one,
  // Enhance copies the pitch continuation in without a cross-fade, and the state then returns to 0
  // or 1.
  decoder->previous_frame_state = 2;
  return 0;
}
