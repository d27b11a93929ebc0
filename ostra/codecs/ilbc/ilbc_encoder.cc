// The iLBC encoder: one block of block_length samples into one frame. Runs on
// the thread of the encoder record's caller.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostra/codecs/codec_tables.h"
#include "ostra/codecs/ilbc/ilbc_encoder.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"
#include "ostra/common_audio/signal_processing/signal_processing_library.h"

namespace ostra_ilbc {
namespace {

// Lag-windowed autocorrelation, Levinson-Durbin and bandwidth expansion of one
// 240-sample window, ending in LSFs.
void AnalyzeWindow(const int16_t* buffer, const int16_t* window, int16_t* lsf) {
  int16_t windowed[240];
  for (int i = 0; i < 240; ++i) windowed[i] = static_cast<int16_t>((int32_t{buffer[i]} * window[i]) >> 15);
  int32_t r[kLpcOrder + 1];
  int scale = 0;
  OstraSpl_AutoCorrelation(windowed, 240, kLpcOrder, r, &scale);
  // No lag is larger in magnitude than r[0], so the headroom of r[0] gives one shift that fits
  // them all.
  const int norm = r[0] > 0 ? OstraSpl_NormW32(r[0]) : 0;
  for (int i = 0; i <= kLpcOrder; ++i) {
    // Normalized first so that the Q31 product keeps its precision.
    const int64_t product = (int64_t{OstraSpl_Shl32(r[i], norm)} * OstraIlbcfix_kLpcLagWindow[i]) >> 31;
    r[i] = OstraSpl_SatW64ToW32(product >> norm);
  }
  int16_t a[kLpcOrder + 1], k[kLpcOrder];
  // Silence, or a recursion that returns 0, falls back to 1.0 (4096 in Q12) followed by zeros, so
  // the conversion below still gets a defined polynomial.
  if (r[0] <= 0 || OstraSpl_LevinsonDurbin(r, a, k, kLpcOrder) == 0) {
    a[0] = 4096;
    std::fill(a + 1, a + kLpcOrder + 1, int16_t{0});
  }
  int16_t expanded[kLpcOrder + 1];
  BandwidthExpand(a, OstraIlbcfix_kChirpSyntDenum, expanded);
  int16_t lsp[kLpcOrder];
  PolyToLsp(expanded, lsp, OstraIlbcfix_kLspMean);
  LspToLsf(lsp, lsf, kLpcOrder);
}

int64_t Energy(const int16_t* x, int length, int shift) {
  int64_t sum = 0;
  for (int i = 0; i < length; ++i) sum += (int64_t{x[i]} * x[i]) >> shift;
  return sum;
}

// The start block: the pair of subframes with the most weighted energy.
int16_t ChooseStart(const int16_t* residual, const ModeParameters& m) {
  const int16_t max_abs = OstraSpl_MaxAbsValueW16(residual, m.block_length);
  const int square_norm = OstraSpl_NormW32(int32_t{max_abs} * max_abs);
  // A square with norm n is below 2^(31 - n), so this shift brings each below 2^23 and a sum of 76
  // below 2^30. A peak of 16384 has the square 2^28, norm 2 and shift 6.
  const int shift = std::max(0, 8 - square_norm);
  int64_t energy[kMaxSubframes - 1];
  int64_t largest = 0;
  for (int p = 0; p < m.subframes - 1; ++p) {
    // Two samples at either end of the 80-sample pair are left out: offsets 2 to 77 count.
    energy[p] = Energy(residual + p * kSubLength + 2, 76, shift);
    largest = std::max(largest, energy[p]);
  }
  const int energy_norm = OstraSpl_NormW32(OstraSpl_SatW64ToW32(largest));
  const int down = std::max(0, 12 - energy_norm);
  const int16_t* weights = m.mode == 30 ? OstraIlbcfix_kStartWeights30 : OstraIlbcfix_kStartWeights20;
  int best = 0;
  // Starting below zero lets the first pair win a silent block; the strict comparison keeps the
  // earlier pair on a tie.
  int64_t best_value = -1;
  for (int p = 0; p < m.subframes - 1; ++p) {
    const int64_t weighted = (energy[p] >> down) * weights[p];
    if (weighted > best_value) {
      best_value = weighted;
      best = p;
    }
  }
  // 1-based: four subframes give 1 to 3, the range DecodeFrame accepts. It conceals a frame with
  // any other start.
  return static_cast<int16_t>(best + 1);
}

}  // namespace

void EncodeFrame(OstraIlbcfix_EncoderState* enc, const int16_t* block, uint8_t* out) {
  const ModeParameters& m = *ModeFor(enc->mode);
  const int bl = m.block_length;
  int16_t data[kMaxBlock];
  HighPass(block, bl, OstraIlbcfix_kHpInCoefficients, 13, enc->hp_in_x, enc->hp_in_y, data);

  // LPC analysis over the look-back buffer.
  std::memcpy(enc->lpc_buffer + 300 - bl, data, sizeof(int16_t) * bl);
  int16_t lsf[2 * kLpcOrder];
  // Two analyses cover samples 0 to 239 and 60 to 299 of the buffer; a single one takes just the
  // later window, whose LSFs go into the last set.
  if (m.lpc_analyses == 2) AnalyzeWindow(enc->lpc_buffer, OstraIlbcfix_kLpcWindow, lsf);
  AnalyzeWindow(enc->lpc_buffer + 60, OstraIlbcfix_kLpcAsymWindow, lsf + kLpcOrder * (m.lpc_analyses - 1));
  std::memmove(enc->lpc_buffer, enc->lpc_buffer + bl, sizeof(int16_t) * (300 - bl));

  FrameParameters p;
  std::memset(&p, 0, sizeof(p));
  QuantizeLsf(lsf, m.lpc_analyses, p.lsf);
  int16_t lsf_dequant[2 * kLpcOrder];
  // The filters come from the quantized indices, through the same calls as in DecodeFrame, because
  // the unquantized LSFs would give filters the decoder cannot reproduce.
  DequantizeLsf(p.lsf, m.lpc_analyses, lsf_dequant);
  for (int s = 0; s < m.lpc_analyses; ++s) StabilizeLsf(lsf_dequant + kLpcOrder * s, kLpcOrder);
  int16_t filters[kMaxSubframes][kLpcOrder + 1];
  InterpolateSynthesis(lsf_dequant, enc->lsf_dequant_old, m, filters);
  std::memcpy(enc->lsf_old, lsf + kLpcOrder * (m.lpc_analyses - 1), sizeof(enc->lsf_old));

  // Residual through each subframe's analysis filter.
  int16_t history[kLpcOrder + kMaxBlock];
  std::memcpy(history, enc->analysis_memory, sizeof(enc->analysis_memory));
  std::memcpy(history + kLpcOrder, data, sizeof(int16_t) * bl);
  int16_t residual[kMaxBlock];
  for (int s = 0; s < m.subframes; ++s)
    OstraSpl_FilterMAFastQ12(history + kLpcOrder + s * kSubLength, residual + s * kSubLength, filters[s],
                             kLpcOrder + 1, kSubLength);
  // history holds ten old samples and then the block, so its last ten, the next frame's filter
  // memory, begin at bl.
  std::memcpy(enc->analysis_memory, history + bl, sizeof(enc->analysis_memory));

  p.start = ChooseStart(residual, m);
  const int block_start = (p.start - 1) * kSubLength;
  const int sl = m.state_short_length;
  // Compares the first sl samples of the start block with its last sl; equal energies give 0.
  p.state_first = Energy(residual + block_start, sl, 0) > Energy(residual + block_start + kStateLength - sl, sl, 0);

  int16_t decoded[kMaxBlock];
  WalkResidual(&p, m, filters, residual, decoded);
  // Must follow the walk, which works on unconverted indices; DecodeFrame converts them back
  // before its own walk.
  ConvertIndicesForPacking(p.cb);
  p.empty = 0;
  PackFrame(p, m, out);
}

}  // namespace ostra_ilbc
