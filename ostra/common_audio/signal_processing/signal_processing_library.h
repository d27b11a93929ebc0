// Fixed-point signal processing routines shared by every audio module: vector
// helpers, division and roots, correlation, linear prediction, filters, the
// rate converters, the band splitter and the complex transform object.
//
// Every routine works on buffers and filter states its caller owns and keeps
// no state of its own, so calls on different states may run on any threads at
// once; one state is used by one thread at a time. Arithmetic wraps at 32 bits
// except where a routine is said to saturate.
#pragma once

#include <cstdint>

#include "ostra/common_audio/signal_processing/spl_inl.h"

// Runs the one-time set-up (the routine slots below) once per process.
void OstraSpl_Init();
// The slots are plain pointers without lock or atomic access, so this has to finish before another
// thread calls through one.
void OstraSpl_InitFunctionPointers();

// --- Routine slots -------------------------------------------------------
typedef void (*OstraSpl_CrossCorrelationFn)(int32_t* cross_correlation, const int16_t* seq1,
                                               const int16_t* seq2, int16_t dim_seq,
                                               int16_t dim_cross_correlation, int16_t right_shifts,
                                               int16_t step_seq2);
// Each slot type must keep exactly the signature of the routine installed in it. A parameter
// changed here has to change in the portable version too, or the assignment will not compile.
typedef int (*OstraSpl_DownsampleFastFn)(const int16_t* data_in, int data_in_length, int16_t* data_out,
                                         int data_out_length, const int16_t* coefficients,
                                         int coefficients_length, int factor, int delay);
// The magnitude of -32768 is 32768, which int16_t cannot hold, so this one input has no exact
// answer.
typedef int16_t (*OstraSpl_MaxAbsValueW16Fn)(const int16_t* vector, int length);
// The same limit applies at 32 bits: -2147483648 has no positive counterpart.
typedef int32_t (*OstraSpl_MaxAbsValueW32Fn)(const int32_t* vector, int length);
// Any int16_t is a possible maximum, so the return value alone cannot tell a caller that length
// was unusable. Check it before the call.
typedef int16_t (*OstraSpl_MaxValueW16Fn)(const int16_t* vector, int length);
typedef int32_t (*OstraSpl_MaxValueW32Fn)(const int32_t* vector, int length);
typedef int16_t (*OstraSpl_MinValueW16Fn)(const int16_t* vector, int length);
typedef int32_t (*OstraSpl_MinValueW32Fn)(const int32_t* vector, int length);
// Declared but not defined here, so callers can hold only pointers to it and must get the object
// from OstraSpl_CreateRealFFT.
struct RealFFT;
typedef int (*OstraSpl_RealForwardFFTFn)(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
typedef int (*OstraSpl_RealInverseFFTFn)(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
typedef void (*OstraSpl_ScaleAndAddVectorsWithRoundFn)(const int16_t* in_vector1, int16_t in_vector1_scale,
                                                       const int16_t* in_vector2, int16_t in_vector2_scale,
                                                       int right_shifts, int16_t* out_vector, int length);

// These are variables, though calls through them look like ordinary function calls. Run
// OstraSpl_Init before the first such call. A name ending in C bypasses the slot and calls the
// portable routine directly.
extern OstraSpl_CrossCorrelationFn OstraSpl_CrossCorrelation;
extern OstraSpl_DownsampleFastFn OstraSpl_DownsampleFast;
extern OstraSpl_MaxAbsValueW16Fn OstraSpl_MaxAbsValueW16;
extern OstraSpl_MaxAbsValueW32Fn OstraSpl_MaxAbsValueW32;
extern OstraSpl_MaxValueW16Fn OstraSpl_MaxValueW16;
extern OstraSpl_MaxValueW32Fn OstraSpl_MaxValueW32;
extern OstraSpl_MinValueW16Fn OstraSpl_MinValueW16;
extern OstraSpl_MinValueW32Fn OstraSpl_MinValueW32;
// The transform pair is chosen by processor. All choices give the same results, so code using the
// slots need not know which one is installed.
extern OstraSpl_RealForwardFFTFn OstraSpl_RealForwardFFT;
extern OstraSpl_RealInverseFFTFn OstraSpl_RealInverseFFT;
extern OstraSpl_ScaleAndAddVectorsWithRoundFn OstraSpl_ScaleAndAddVectorsWithRound;

// The portable routines installed in the slots (also callable directly).
void OstraSpl_CrossCorrelationC(int32_t* cross_correlation, const int16_t* seq1, const int16_t* seq2,
                                   int16_t dim_seq, int16_t dim_cross_correlation, int16_t right_shifts,
                                   int16_t step_seq2);
int OstraSpl_DownsampleFastC(const int16_t* data_in, int data_in_length, int16_t* data_out,
                             int data_out_length, const int16_t* coefficients, int coefficients_length,
                             int factor, int delay);
int16_t OstraSpl_MaxAbsValueW16C(const int16_t* vector, int length);
int32_t OstraSpl_MaxAbsValueW32C(const int32_t* vector, int length);
int16_t OstraSpl_MaxValueW16C(const int16_t* vector, int length);
int32_t OstraSpl_MaxValueW32C(const int32_t* vector, int length);
int16_t OstraSpl_MinValueW16C(const int16_t* vector, int length);
int32_t OstraSpl_MinValueW32C(const int32_t* vector, int length);
void OstraSpl_ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1, int16_t in_vector1_scale,
                                           const int16_t* in_vector2, int16_t in_vector2_scale,
                                           int right_shifts, int16_t* out_vector, int length);

// --- Vector utilities ----------------------------------------------------
void OstraSpl_MemSetW16(int16_t* vector, int16_t set_value, int length);
void OstraSpl_MemSetW32(int32_t* vector, int32_t set_value, int length);
void OstraSpl_MemCpyReversedOrder(int16_t* destination_end, const int16_t* source, int length);
// Lengths here are 16 bits wide, so one call can cover at most 32767 elements; a longer int length
// would be cut when passed.
int16_t OstraSpl_CopyFromEndW16(const int16_t* in_vector, int16_t in_vector_length, int16_t samples,
                                int16_t* out_vector);
int16_t OstraSpl_ZerosArrayW16(int16_t* vector, int16_t vector_length);
int16_t OstraSpl_ZerosArrayW32(int32_t* vector, int16_t vector_length);

// --- Division and roots --------------------------------------------------
uint32_t OstraSpl_DivU32U16(uint32_t num, uint16_t den);
int32_t OstraSpl_DivW32W16(int32_t num, int16_t den);
// The quotient comes back in 16 bits, so the caller has to know that it fits: 100000 / 2 = 50000
// would not. OstraSpl_DivW32W16 returns 32 bits.
int16_t OstraSpl_DivW32W16ResW16(int32_t num, int16_t den);
int32_t OstraSpl_DivResultInQ31(int32_t num, int32_t den);
int32_t OstraSpl_DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low);
int32_t OstraSpl_SqrtLocal(int32_t in);
int32_t OstraSpl_Sqrt(int32_t value);
int32_t OstraSpl_SqrtFloor(int32_t value);
void OstraSpl_SqrtOfOneMinusXSquared(const int16_t* in_vector, int vector_length, int16_t* out_vector);

// --- Minimum and maximum (beyond the slots) ------------------------------
int16_t OstraSpl_MaxAbsIndexW16(const int16_t* vector, int length);
// Positions are returned as int16_t while length is an int, so an element beyond index 32767
// cannot be reported.
int16_t OstraSpl_MaxIndexW16(const int16_t* vector, int length);
int16_t OstraSpl_MaxIndexW32(const int32_t* vector, int length);
int16_t OstraSpl_MinIndexW32(const int32_t* vector, int length);

// --- Vector arithmetic ---------------------------------------------------
void OstraSpl_VectorBitShiftW16(int16_t* out_vector, int16_t vector_length, const int16_t* in_vector,
                                int16_t right_shifts);
void OstraSpl_VectorBitShiftW32(int32_t* out_vector, int16_t vector_length, const int32_t* in_vector,
                                int16_t right_shifts);
// The shift must bring the largest value into 16 bits: 65536 >> 1 is 32768, one too many, while
// 65536 >> 2 is 16384 and fits.
void OstraSpl_VectorBitShiftW32ToW16(int16_t* out_vector, int vector_length, const int32_t* in_vector,
                                     int right_shifts);
void OstraSpl_ScaleVector(const int16_t* in_vector, int16_t* out_vector, int16_t gain, int16_t vector_length,
                          int16_t right_shifts);
// Takes the same parameters as OstraSpl_ScaleVector, for products that may leave the 16-bit range.
// 20000 * 2 without a shift is 40000, which becomes -25536 when simply cut to 16 bits, whereas
// saturation ends at 32767.
void OstraSpl_ScaleVectorWithSat(const int16_t* in_vector, int16_t* out_vector, int16_t gain,
                                 int16_t vector_length, int16_t right_shifts);
// Each input has its own gain and its own shift, so vectors held at different scales can be
// brought to a common one while they are summed.
void OstraSpl_ScaleAndAddVectors(const int16_t* in_vector1, int16_t gain1, int right_shifts1,
                                 const int16_t* in_vector2, int16_t gain2, int right_shifts2,
                                 int16_t* out_vector, int vector_length);
void OstraSpl_ElementwiseVectorMult(int16_t* out_vector, const int16_t* in_vector, const int16_t* window,
                                    int16_t vector_length, int16_t right_shifts);
void OstraSpl_ReverseOrderMultArrayElements(int16_t* out_vector, const int16_t* in_vector,
                                            const int16_t* window_end, int16_t vector_length,
                                            int16_t right_shifts);
// The sum of two 16-bit samples needs 17 bits: 30000 + 30000 = 60000, and only the shift by 1
// brings it back to 30000.
void OstraSpl_AddVectorsAndShift(int16_t* out_vector, const int16_t* in_vector1, const int16_t* in_vector2,
                                 int16_t vector_length, int16_t right_shifts);
void OstraSpl_AffineTransformVector(int16_t* out_vector, const int16_t* in_vector, int16_t gain,
                                    int32_t add_constant, int16_t right_shifts, int vector_length);
// Adds to what out_vector already holds, unlike OstraSpl_AffineTransformVector, so the buffer must
// be filled before the call.
void OstraSpl_AddAffineVectorToVector(int16_t* out_vector, const int16_t* in_vector, int16_t gain,
                                      int32_t add_constant, int16_t right_shifts, int vector_length);

// --- Correlation and energy ----------------------------------------------
int32_t OstraSpl_DotProductWithScale(const int16_t* vector1, const int16_t* vector2, int length, int scaling);
int16_t OstraSpl_GetScalingSquare(const int16_t* in_vector, int in_vector_length, int times);
// The return value is only half of the result. The scaling applied comes back through
// scale_factor, and energies of two vectors can be compared only once both scalings are taken into
// account.
int32_t OstraSpl_Energy(const int16_t* vector, int vector_length, int* scale_factor);
// Lags 0 to order make order + 1 results, so result needs one entry more than order says.
int OstraSpl_AutoCorrelation(const int16_t* in_vector, int in_vector_length, int order, int32_t* result,
                             int* scale);

// --- Linear prediction ---------------------------------------------------
// Orders up to this are accepted; a larger order is refused as unstable.
constexpr int kOstraSplMaxLpcOrder = 20;
// A recursion of order p uses the correlations at lags 0 to p, so R must hold order + 1 values: 11
// for order 10.
int16_t OstraSpl_LevinsonDurbin(const int32_t* R, int16_t* A, int16_t* K, int16_t order);
void OstraSpl_AutoCorrToReflCoef(const int32_t* R, int use_order, int16_t* K);
void OstraSpl_ReflCoefToLpc(const int16_t* K, int use_order, int16_t* A);
// A is not const here, unlike the inputs of the two routines above. Keep a copy if the
// coefficients are needed after the call.
void OstraSpl_LpcToReflCoef(int16_t* A, int use_order, int16_t* K);

// --- Filters -------------------------------------------------------------
int OstraSpl_FilterAR(const int16_t* a, int a_length, const int16_t* x, int x_length, int16_t* state,
                      int state_length, int16_t* state_low, int state_low_length, int16_t* filtered,
                      int16_t* filtered_low, int filtered_low_length);
// Q12 means that 4096 stands for 1.0. There is no state parameter, and the library keeps no state,
// so the past samples the filter needs can only come from the caller's own buffers.
void OstraSpl_FilterARFastQ12(const int16_t* data_in, int16_t* data_out, const int16_t* coefficients,
                              int coefficients_length, int data_length);
// As with the recursive filter above, nothing is remembered between calls, so the caller has to
// carry the history from block to block.
void OstraSpl_FilterMAFastQ12(const int16_t* in_ptr, int16_t* out_ptr, const int16_t* B, int16_t B_length,
                              int16_t length);

// --- Random numbers and windows ------------------------------------------
int16_t OstraSpl_RandN(uint32_t* seed);
// The seed is read and updated through the pointer. Carry the same variable from call to call to
// continue the sequence; starting again from an equal seed repeats it. Threads need a seed each.
int16_t OstraSpl_RandUArray(int16_t* vector, int16_t vector_length, uint32_t* seed);
void OstraSpl_GetHanningWindow(int16_t* window, int16_t size);

// --- Sample-rate conversion ----------------------------------------------
void OstraSpl_DownsampleBy2(const int16_t* in, int len, int16_t* out, int32_t* filtState);
// len counts input samples, so out must hold 2 * len. filtState is 8 words, zeroed before the
// first block and then passed unchanged with each following one; Resampler keeps one such state
// per stage.
void OstraSpl_UpsampleBy2(const int16_t* in, int len, int16_t* out, int32_t* filtState);

// The input is not const, so treat its contents as lost after the call. The other by-two routines
// in this group leave theirs alone.
void OstraSpl_DownBy2IntToShort(int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_DownBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_UpBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_UpBy2IntToShort(const int32_t* in, int32_t len, int16_t* out, int32_t* state);
void OstraSpl_LPBy2ShortToInt(const int16_t* in, int32_t len, int32_t* out, int32_t* state);
void OstraSpl_LPBy2IntToInt(const int32_t* in, int32_t len, int32_t* out, int32_t* state);

// This group takes no filter state. The output depends on In alone, so a caller converting a
// stream must place the samples kept from the previous block in In itself.
void OstraSpl_Resample48khzTo32khz(const int32_t* In, int32_t* Out, int32_t K);
void OstraSpl_Resample32khzTo24khz(const int32_t* In, int32_t* Out, int32_t K);
void OstraSpl_Resample44khzTo32khz(const int32_t* In, int32_t* Out, int32_t K);
void OstraSpl_Resample32khzTo22khzIntToInt(const int32_t* In, int32_t* Out, int32_t K);
// Differs from the version above in the output type: this one ends a chain with 16-bit samples,
// while the other keeps 32 bits for a further stage.
void OstraSpl_Resample32khzTo22khzIntToShort(const int32_t* In, int16_t* Out, int32_t K);
void OstraSpl_DotProdIntToInt(const int32_t* in1, const int32_t* in2, const int16_t* coef, int32_t* out1,
                              int32_t* out2);
void OstraSpl_DotProdIntToShort(const int32_t* in1, const int32_t* in2, const int16_t* coef, int16_t* out1,
                                int16_t* out2);

// Each of these state structs consists of int32_t arrays only, so it has no padding and its size
// is a whole number of words. Resampler relies on this when it keeps them in word vectors; a
// member of another type would break that. This one is 32 words.
struct OstraSpl_State48khzTo16khz {
  int32_t S_48_48[16];
  int32_t S_48_32[8];
  int32_t S_32_16[8];
};
// The stages multiply up to the overall ratio: 16 to 32 to 24 to 48 is 2 * 3/4 * 2 = 3, matching
// 160 samples in and 480 out.
struct OstraSpl_State16khzTo48khz {
  int32_t S_16_32[8];
  int32_t S_32_24[8];
  int32_t S_24_48[8];
};
struct OstraSpl_State48khzTo8khz {
  int32_t S_48_24[8];
  int32_t S_24_24[16];
  int32_t S_24_16[8];
  int32_t S_16_8[8];
};
// 22 to 44 to 32 to 16 is 2 * 8/11 * 1/2 = 8/11, so 220 samples become 160.
struct OstraSpl_State22khzTo16khz {
  int32_t S_22_44[8];
  int32_t S_44_32[8];
  int32_t S_32_16[8];
};
struct OstraSpl_State16khzTo22khz {
  int32_t S_16_32[8];
  int32_t S_32_22[8];
};
// 22 to 16 to 8 is 8/11 * 1/2 = 4/11, so 220 samples become 80. The first array has 16 words,
// twice the size of the others.
struct OstraSpl_State22khzTo8khz {
  int32_t S_22_22[16];
  int32_t S_22_16[8];
  int32_t S_16_8[8];
};
// 8 to 16 to 11 to 22 is 2 * 11/16 * 2 = 11/4, so 80 samples become 220.
struct OstraSpl_State8khzTo22khz {
  int32_t S_8_16[8];
  int32_t S_16_11[8];
  int32_t S_11_22[8];
};

// Work buffer sizes (32-bit words) of the composed converters.
constexpr int kOstraSplWork48To16 = 496;
// The converters receive no buffer size, so passing fewer words than their constant lets them
// write past the end. Resampler grows one shared buffer to the largest value it has needed, which
// works because the contents do not matter between calls.
constexpr int kOstraSplWork16To48 = 336;
constexpr int kOstraSplWork48To8 = 496;
// Smaller than the 220 samples of one input block, so the size cannot be worked out from the block
// length; use the constant.
constexpr int kOstraSplWork22To16 = 104;
constexpr int kOstraSplWork16To22 = 88;
constexpr int kOstraSplWork22To8 = 126;
constexpr int kOstraSplWork8To22 = 98;

void OstraSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out, OstraSpl_State48khzTo16khz* state,
                                   int32_t* tmpmem);
// Has the same effect as filling the struct with zeros, which is what Resampler does when it
// allocates. Call it when a stream restarts, not between blocks of one stream.
void OstraSpl_ResetResample48khzTo16khz(OstraSpl_State48khzTo16khz* state);
// Takes exactly 160 samples and writes 480. These converters have no length parameter, so the
// caller must cut the stream into whole blocks, as Blocks does in the resampler.
void OstraSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out, OstraSpl_State16khzTo48khz* state,
                                   int32_t* tmpmem);
void OstraSpl_ResetResample16khzTo48khz(OstraSpl_State16khzTo48khz* state);
// Resampler does not use this one; it reaches 6 to 1 through the 48 to 16 converter and a halving.
void OstraSpl_Resample48khzTo8khz(const int16_t* in, int16_t* out, OstraSpl_State48khzTo8khz* state,
                                  int32_t* tmpmem);
void OstraSpl_ResetResample48khzTo8khz(OstraSpl_State48khzTo8khz* state);
// 220 samples in, 160 out per call.
void OstraSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out, OstraSpl_State22khzTo16khz* state,
                                   int32_t* tmpmem);
void OstraSpl_ResetResample22khzTo16khz(OstraSpl_State22khzTo16khz* state);
// 160 samples in, 220 out per call.
void OstraSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out, OstraSpl_State16khzTo22khz* state,
                                   int32_t* tmpmem);
void OstraSpl_ResetResample16khzTo22khz(OstraSpl_State16khzTo22khz* state);
// 220 samples in, 80 out per call.
void OstraSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out, OstraSpl_State22khzTo8khz* state,
                                  int32_t* tmpmem);
void OstraSpl_ResetResample22khzTo8khz(OstraSpl_State22khzTo8khz* state);
// 80 samples in, 220 out per call.
void OstraSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out, OstraSpl_State8khzTo22khz* state,
                                  int32_t* tmpmem);
void OstraSpl_ResetResample8khzTo22khz(OstraSpl_State8khzTo22khz* state);

// --- Band splitting (320 samples <-> 160 low + 160 high) ------------------
void OstraSpl_AllPassQMF(int32_t* in_data, int data_length, int32_t* out_data,
                         const uint16_t* filter_coefficients, int32_t* filter_state);
// The block size is fixed, so there is no length to pass: in_data must hold 320 samples and each
// band 160. Both filter states have to be kept from block to block.
void OstraSpl_AnalysisQMF(const int16_t* in_data, int16_t* low_band, int16_t* high_band,
                          int32_t* filter_state1, int32_t* filter_state2);
// Writes 320 samples. Its two filter states are separate from those of the analysis, because each
// direction filters a different signal.
void OstraSpl_SynthesisQMF(const int16_t* low_band, const int16_t* high_band, int16_t* out_data,
                           int32_t* filter_state1, int32_t* filter_state2);

// --- Transform object (complex transforms of 2^order points) ---------------
struct RealFFT;
// order is an exponent: 7 gives 128 complex points, which is 256 int16_t values for input and for
// output. The caller owns the object and hands it back to OstraSpl_FreeRealFFT.
struct RealFFT* OstraSpl_CreateRealFFT(int order);
void OstraSpl_FreeRealFFT(struct RealFFT* self);
// Has the signature of the forward slot, so it can be installed there or called directly, for
// instance to compare a vector version against it.
int OstraSpl_RealForwardFFTC(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
int OstraSpl_RealInverseFFTC(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
// The same on the vector kernels, with the same results; the init routine
// installs the AVX2 pair where the processor has it, else the SSE2 pair on x86.
int OstraSpl_RealForwardFFTSSE2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
int OstraSpl_RealInverseFFTSSE2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
// Needs a processor with AVX2; calling it directly skips the check made when the slots are filled.
int OstraSpl_RealForwardFFTAVX2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
int OstraSpl_RealInverseFFTAVX2(struct RealFFT* self, const int16_t* data_in, int16_t* data_out);
