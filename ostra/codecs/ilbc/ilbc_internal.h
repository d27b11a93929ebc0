// Shared steps of the iLBC encoder and decoder: number formats, the LSF and
// filter conversions, the start-state and codebook reconstruction that both
// sides must do identically, and the frame's parameter layout. Called on the
// thread of the record's caller; nothing here keeps state of its own.
#pragma once

#include <cstdint>

#include "ostra/codecs/ilbc/ilbc_interface.h"

namespace ostra_ilbc {

constexpr int kLpcOrder = 10;
constexpr int kSubLength = 40;
constexpr int kStateLength = 80;  // the two subframes of the start block
constexpr int kCbMemory = 147;
constexpr int kCbMemoryStart = 85;
constexpr int kStages = 3;
constexpr int kMaxSubframes = 6;
constexpr int kMaxBlock = 240;
constexpr int kEnhancerHistory = 640;
constexpr int kMaxIndices = 15;  // three per codebook-coded part, five parts at most

// Every parameter of one frame, in the order it is packed.
struct FrameParameters {
  int16_t lsf[6];
  int16_t start;        // 1-based start block
  int16_t state_first;  // 1: the start state opens the start block
  int16_t scale_index;
  int16_t state[58];
  int16_t cb[kMaxIndices];
  int16_t gain[kMaxIndices];
  int16_t empty;  // the empty-frame indicator (last bit)
};

struct ModeParameters {
  int16_t mode, block_length, subframes, analysis_subframes, bytes_per_frame, words_per_frame,
      lpc_analyses, state_short_length;
};
// nullptr for a mode other than 20 and 30.
const ModeParameters* ModeFor(int mode);

// Second-order high-pass filter of the encoder's input (shift 13) and the
// decoder's output (shift 11); y holds two 32-bit outputs as high and low halves.
void HighPass(const int16_t* in, int length, const int16_t* coefficients, int out_shift, int16_t* x, int16_t* y,
              int16_t* out);

void LsfToLsp(const int16_t* lsf, int16_t* lsp, int n);
void LspToLsf(const int16_t* lsp, int16_t* lsf, int n);
void LspToPoly(const int16_t* lsp, int16_t* a);  // Q15 LSPs to Q12, a[0] = 4096
void LsfToPoly(const int16_t* lsf, int16_t* a);
void PolyToLsp(const int16_t* a, int16_t* lsp, const int16_t* fallback_lsp);
void BandwidthExpand(const int16_t* in, const int16_t* factors, int16_t* out);
void StabilizeLsf(int16_t* lsf, int n);
void DequantizeLsf(const int16_t* index, int sets, int16_t* lsf);
// Split vector quantization: the least squared distance, the first entry on a tie.
void QuantizeLsf(const int16_t* lsf, int sets, int16_t* index);
void InterpolateFilters(const int16_t* lsf, int16_t* lsf_old, const ModeParameters& m, const int16_t* chirp,
                        int16_t filters[kMaxSubframes][kLpcOrder + 1]);
// Per-subframe synthesis filters (0.9025 expanded) from the previous and the
// present quantized sets; lsf_old becomes the last present set.
void InterpolateSynthesis(const int16_t* lsf, int16_t* lsf_old, const ModeParameters& m,
                          int16_t filters[kMaxSubframes][kLpcOrder + 1]);
void InterpolateLsf(const int16_t* older, const int16_t* newer, int16_t weight_q14, int16_t* out);

// Start-state reconstruction: dequantize and undo the all-pass filtering.
void StateConstruct(int16_t scale_index, const int16_t* levels, const int16_t* a, int16_t* out, int length);
// The all-pass filter the encoder applies before quantizing (and the decoder
// undoes, time-reversed): doubled length with the tail folded back.
void AllPassFold(const int16_t* in, const int16_t* a, int length, int16_t* out);

// The codebook of one memory: base vectors, augmented vectors (40-sample
// targets only) and the same again from the filtered memory.
struct Codebook {
  int16_t memory[kCbMemory];
  int16_t filtered[kCbMemory];
  int memory_length;
  int vector_length;
  int base_size;     // memory_length - vector_length + 1
  int half_size;     // base_size plus 20 augmented vectors for 40-sample targets
  void Build(const int16_t* mem, int mem_length, int vec_length);
  void Vector(int index, int16_t* out) const;
};
int16_t DequantizeGain(int16_t index, int16_t scale_q14, int stage);
// The decoded excitation of one part: sum of the three gained vectors.
void CodebookConstruct(const Codebook& cb, const int16_t* index, const int16_t* gain_index, int16_t* out);

// Pack and unpack one frame; bytes_per_frame bytes, most significant bit first.
void PackFrame(const FrameParameters& p, const ModeParameters& m, uint8_t* out);
void UnpackFrame(const uint8_t* in, const ModeParameters& m, FrameParameters* p);
// The codebook sizes of each index, for packing and for validation.
int CodebookBits(const ModeParameters& m, int index);

// Decoded-residual reconstruction, one walk for both sides so that the
// encoder's codebook memory is the decoder's: with a target residual the walk
// first chooses the state and codebook parameters (encoding), without one it
// only rebuilds from them (decoding). Writes block_length samples.
void WalkResidual(FrameParameters* p, const ModeParameters& m, const int16_t filters[kMaxSubframes][kLpcOrder + 1],
                  const int16_t* target, int16_t* decoded);
// Encoder side of the start state: scale index and 3-bit levels of a segment.
void StateSearch(const int16_t* segment, const int16_t* a, int length, int16_t* scale_index, int16_t* levels);
// Encoder side of one codebook-coded part: three stages over the search range.
void CodebookSearch(const Codebook& cb, const int16_t* target, const int16_t* ranges, int16_t* index,
                    int16_t* gain_index);

void ConvertIndicesForPacking(int16_t* cb);
void ConvertIndicesFromPacking(int16_t* cb);

}  // namespace ostra_ilbc
