// The iLBC decoder: parameter decoding, excitation, enhancer and synthesis of
// one frame, or concealment of a frame that cannot be decoded.
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_decoder.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra_ilbc {
namespace {

void Synthesize(OstraIlbcfix_DecoderState* dec, const ModeParameters& m, const int16_t* excitation,
                const int16_t filters[kMaxSubframes][kLpcOrder + 1], int16_t* out) {
  // The enhancer delays the excitation by one (20 ms) or two (30 ms)
  // subframes, which still belong to the previous frame's filters.
  const int delayed = m.mode == 30 ? 2 : 1;
  int16_t synthesis[kLpcOrder + kMaxBlock];
  std::memcpy(synthesis, dec->synthesis_memory, sizeof(dec->synthesis_memory));
  for (int s = 0; s < m.subframes; ++s) {
    const int16_t* a = s < delayed ? dec->old_synthesis_filters[m.subframes - delayed + s] : filters[s - delayed];
    OstraSpl_FilterARFastQ12(excitation + s * kSubLength, synthesis + kLpcOrder + s * kSubLength, a, kLpcOrder + 1,
                             kSubLength);
  }
  std::memcpy(dec->synthesis_memory, synthesis + m.block_length, sizeof(dec->synthesis_memory));
  HighPass(synthesis + kLpcOrder, m.block_length, OstraIlbcfix_kHpOutCoefficients, 11, dec->hp_out_x, dec->hp_out_y,
           out);
  for (int s = 0; s < m.subframes; ++s)
    std::memcpy(dec->old_synthesis_filters[s], filters[s], sizeof(dec->old_synthesis_filters[s]));
}

}  // namespace

void DecodeFrame(OstraIlbcfix_DecoderState* dec, const uint8_t* frame, int16_t* out) {
  const ModeParameters& m = *ModeFor(dec->mode);
  FrameParameters p;
  UnpackFrame(frame, m, &p);
  const bool decodable = p.empty == 0 && p.start >= 1 && p.start <= m.subframes - 1;

  int16_t excitation[kMaxBlock];
  int16_t filters[kMaxSubframes][kLpcOrder + 1];
  if (decodable) {
    ConvertIndicesFromPacking(p.cb);
    int16_t lsf[2 * kLpcOrder];
    DequantizeLsf(p.lsf, m.lpc_analyses, lsf);
    for (int s = 0; s < m.lpc_analyses; ++s) StabilizeLsf(lsf + kLpcOrder * s, kLpcOrder);
    InterpolateSynthesis(lsf, dec->lsf_dequant_old, m, filters);
    WalkResidual(&p, m, filters, nullptr, excitation);
    std::memcpy(dec->previous_residual, excitation, sizeof(int16_t) * m.block_length);
    std::memcpy(dec->previous_lpc, filters[m.subframes - 1], sizeof(dec->previous_lpc));
    dec->concealed_count = 0;
    dec->previous_lost = 0;
  } else {
    Conceal(dec, excitation);
    for (int s = 0; s < m.subframes; ++s) std::memcpy(filters[s], dec->previous_lpc, sizeof(filters[s]));
  }

  if (dec->previous_frame_state == 2) {
    // The jitter buffer filled the gap: the delayed subframes join from this
    // frame's own first filter, not from filters of before the gap.
    for (int s = 0; s < m.subframes; ++s)
      std::memcpy(dec->old_synthesis_filters[s], filters[0], sizeof(dec->old_synthesis_filters[s]));
  }
  int16_t delayed[kMaxBlock];
  Enhance(dec, excitation, filters, delayed);
  Synthesize(dec, m, delayed, filters, out);
  dec->previous_frame_state = decodable ? 0 : 1;
}

}  // namespace ostra_ilbc
