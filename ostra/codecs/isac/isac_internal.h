// The iSAC instance's records and the codec's internal routines. Every record
// lives inside one IsacfixInstance, which belongs to one thread at a time
// (the caller serializes encoding and decoding); nothing here locks or
// allocates.
#pragma once

#include <cstdint>

constexpr int kIsacFrameSamples = 480;     // one 30-ms block at 16 kHz
constexpr int kIsacBandSamples = 240;      // one block of one band at 8 kHz
constexpr int kIsacLookAhead = 24;         // band samples of look-ahead
constexpr int kIsacStreamBytes = 400;      // the stream writer's buffer
constexpr int kIsacMaxPayloadBytes = 600;  // the decoder's limit
constexpr int kIsacPitchHistory = 190;
constexpr int kIsacLowOrder = 12;
constexpr int kIsacHighOrder = 6;
constexpr int kIsacSubframes = 6;          // LPC subframes per block
constexpr int kIsacPitchSubframes = 4;

struct IsacfixStreamWriter {
  uint16_t stream[kIsacStreamBytes / 2];
  uint32_t W;
  uint32_t V;
  uint16_t position;  // word being written
  int16_t half;       // 1: the next byte starts a new word
};

// The reader never looks past `length` bytes of `payload`: bytes beyond it
// read as zero, so a 1-3 byte packet cannot pull in what follows it.
struct IsacfixStreamReader {
  const uint8_t* payload;
  int length;
  uint32_t W;
  uint32_t V;
  uint16_t position;
  int16_t half;
};

struct IsacfixBandwidthEstimator {
  int16_t prev_frame_size;
  uint16_t prev_sequence;
  uint32_t prev_send_time;
  uint32_t prev_arrival;
  int16_t prev_packet_rate;
  uint32_t last_update;
  uint32_t last_reduction;
  int32_t update_count;
  int32_t receive_bandwidth;
  uint32_t inverse_bandwidth;
  int32_t average_bandwidth;
  int32_t quantized_average;
  uint32_t inverse_limit_high;
  uint32_t inverse_limit_low;
  int32_t jitter;
  int32_t short_jitter;
  int32_t short_abs_jitter;
  int32_t max_delay;
  int32_t average_max_delay;
  int16_t header_rate;
  uint32_t send_bandwidth_average;
  int32_t send_delay_average;
  int16_t packets_received;
  int16_t high_speed_receive;
  int16_t high_speed_receive_count;
  int16_t in_wait;
  uint32_t wait_start;
  int16_t high_speed_send;
  int16_t high_speed_send_count;
};

struct IsacfixRateModel {
  int16_t previous_exceed;
  int16_t exceed_time;
  int16_t burst_counter;
  int16_t initial_counter;
  int16_t still_buffered;
};

struct IsacfixPitchFilterState {
  int16_t history[kIsacPitchHistory];
  int16_t damper[5];
  int16_t lag;   // Q7
  int16_t gain;  // Q12
};

struct IsacfixSplitState {
  int32_t highpass[2];
  int32_t allpass_p[2];
  int32_t allpass_q[2];
  int16_t delay_p[kIsacLookAhead];
  int16_t delay_q[kIsacLookAhead];
};

struct IsacfixJoinState {
  int32_t allpass_low[2];
  int32_t allpass_high[2];
  int32_t section1[2];
  int32_t section2[2];
};

struct IsacfixPitchAnalysisState {
  int16_t decimated_history[72];
  int32_t decimator_p[2];
  int32_t decimator_q[2];
  int16_t decimator_last;
  int16_t previous_lag;   // Q7
  int16_t previous_peak;  // correlation strength of the last peak, Q12
  int16_t lookahead_history[kIsacLookAhead];  // low band before the look-ahead window
  IsacfixPitchFilterState gain_filter;
  IsacfixPitchFilterState lookahead_filter;
};

struct IsacfixLpcAnalysisState {
  int16_t low_history[256];
  int16_t high_history[256];
  // Long-term correlations per lag, each lag with its own Q domain (the
  // value is the correlation times 2^q).
  int32_t low_average[kIsacLowOrder + 1];
  int16_t low_average_q[kIsacLowOrder + 1];
  int32_t high_average[kIsacHighOrder + 1];
  int16_t high_average_q[kIsacHighOrder + 1];
  int32_t previous_energy;  // log2, Q8
};

struct IsacfixLatticeState {
  int32_t backward[kIsacLowOrder + 1];
};

// What the rate control needs to code the LPC gains again.
struct IsacfixRateSnapshot {
  uint32_t W;
  uint32_t V;
  uint16_t position;
  int16_t half;
  uint16_t word_at;
  uint16_t word_before;
};

struct IsacfixEncoderState {
  IsacfixStreamWriter writer;
  int16_t buffer[kIsacFrameSamples];
  int16_t fill;
  int16_t current_frame_length;
  int16_t new_frame_length;
  int16_t half_flag;
  int32_t bottleneck;
  int16_t max_delay;
  int16_t lpc_target_level;
  int32_t padding_seed;
  int16_t payload_limit_30;
  int16_t payload_limit_60;
  int16_t max_payload;
  int16_t max_rate;
  int16_t fixed_frame_length;
  IsacfixSplitState split;
  IsacfixPitchAnalysisState pitch;
  IsacfixPitchFilterState prefilter;
  IsacfixLpcAnalysisState lpc;
  IsacfixLatticeState low_lattice;
  IsacfixLatticeState high_lattice;
  IsacfixRateSnapshot snapshot;
  IsacfixRateModel rate_model;
};

struct IsacfixDecoderState {
  int32_t low_lattice[kIsacLowOrder + 1];
  int32_t high_lattice[kIsacHighOrder + 1];
  IsacfixJoinState join;
  IsacfixPitchFilterState postfilter;
  int16_t first_frame;
  int16_t overlap[80];
};

struct IsacfixInstance {
  IsacfixEncoderState encoder;
  IsacfixDecoderState decoder;
  IsacfixBandwidthEstimator estimator;
  int16_t coding_mode;
  int16_t error_code;
  int16_t init_flags;  // bit 1 encoder, bit 0 decoder
};

// --- Arithmetic coder and packet layout ------------------------------------
void OstraIsacfix_ResetWriter(IsacfixStreamWriter* writer);
void OstraIsacfix_ResetReader(IsacfixStreamReader* reader, const uint8_t* payload, int length);
int OstraIsacfix_EncodeCdfSymbols(IsacfixStreamWriter* writer, const int16_t* symbols,
                                  const uint16_t* const* tables, int count);
int OstraIsacfix_DecodeCdfSymbolsBisect(int16_t* symbols, IsacfixStreamReader* reader,
                                        const uint16_t* const* tables, const int16_t* lengths, int count);
int OstraIsacfix_DecodeCdfSymbolsStep(int16_t* symbols, IsacfixStreamReader* reader,
                                      const uint16_t* const* tables, const int16_t* starts, int count);
int OstraIsacfix_EncodeLogisticSymbols(IsacfixStreamWriter* writer, int16_t* coefficients,
                                       const uint16_t* roots, int count);
int OstraIsacfix_DecodeLogisticSymbols(int16_t* coefficients, IsacfixStreamReader* reader,
                                       const int32_t* powers, int count);
void OstraIsacfix_EnvelopeRoots(const int32_t* powers, uint16_t* roots, int groups);
int OstraIsacfix_FinishStream(IsacfixStreamWriter* writer);
int OstraIsacfix_EncodeFrameLength(int16_t length, IsacfixStreamWriter* writer);
int OstraIsacfix_DecodeFrameLength(IsacfixStreamReader* reader, int16_t* length);
int OstraIsacfix_EncodeBandwidthIndex(int16_t index, IsacfixStreamWriter* writer);
int OstraIsacfix_DecodeBandwidthIndex(IsacfixStreamReader* reader, int16_t* index);
void OstraIsacfix_GenerateDither(int16_t* out, uint32_t seed, int16_t average_gain);
// Pads the terminated stream of `length` bytes up to `target` (at most 255
// more, within the buffer); returns the new length.
int OstraIsacfix_Pad(IsacfixStreamWriter* writer, int length, int target, int32_t* seed);
// The byte at `index` of the writer's stream, in wire order.
uint8_t OstraIsacfix_StreamByte(const IsacfixStreamWriter* writer, int index);
uint32_t OstraIsacfix_ScaledCdf(uint32_t W, uint32_t c);
int OstraIsacfix_LogisticModel(int32_t x);

// --- Bandwidth estimator and rate model ------------------------------------
void OstraIsacfix_InitBandwidthEstimator(IsacfixBandwidthEstimator* estimator);
int OstraIsacfix_UpdateBandwidthEstimator(IsacfixBandwidthEstimator* estimator, uint16_t sequence,
                                          int16_t frame_ms, uint32_t send_time, uint32_t arrival,
                                          int16_t size, int16_t index);
int OstraIsacfix_UpdateSendEstimate(IsacfixBandwidthEstimator* estimator, int16_t index);
int16_t OstraIsacfix_GetDownlinkIndex(IsacfixBandwidthEstimator* estimator);
int32_t OstraIsacfix_GetDownlinkBandwidth(const IsacfixBandwidthEstimator* estimator);
int32_t OstraIsacfix_GetSendBandwidth(const IsacfixBandwidthEstimator* estimator);
int16_t OstraIsacfix_GetSendMaxDelay(const IsacfixBandwidthEstimator* estimator);
void OstraIsacfix_InitRateModel(IsacfixRateModel* model);
int16_t OstraIsacfix_GetMinBytes(IsacfixRateModel* model, int stream_bytes, int16_t frame_samples,
                                 int32_t bottleneck, int16_t max_delay);
void OstraIsacfix_UpdateRateModel(IsacfixRateModel* model, int stream_bytes, int16_t frame_samples,
                                  int32_t bottleneck);
int16_t OstraIsacfix_GetNewFrameLength(int32_t bottleneck, int16_t current);
int16_t OstraIsacfix_GetLpcTargetLevel(int32_t rate, int16_t frame_samples);

// --- Transforms, filters and kernels ---------------------------------------
int OstraIsacfix_Fft240(int16_t* real, int16_t* imaginary, int direction);
void OstraIsacfix_TimeToSpectrum(int16_t* low, int16_t* high, int16_t* real, int16_t* imaginary);
void OstraIsacfix_SpectrumToTime(int16_t* real, int16_t* imaginary, int32_t* low, int32_t* high);
void OstraIsacfix_SecondOrderSection(int16_t* samples, int count, const int32_t* coefficients, int32_t* state);
void OstraIsacfix_AllpassBranches(int16_t* p, int16_t* q, const int16_t* p_coefficients,
                                  const int16_t* q_coefficients, int count, int32_t* p_state,
                                  int32_t* q_state);
void OstraIsacfix_SplitBands(int16_t* input, int16_t* low, int16_t* high, IsacfixSplitState* state);
void OstraIsacfix_JoinBands(const int16_t* low, const int16_t* high, int16_t* output, IsacfixJoinState* state);
// band: 0 low, 1 high (they differ in the scaling of the residual).
void OstraIsacfix_LatticeSynthesis(int order, int32_t* state, const int32_t* input, const int16_t* reflection,
                                   const int32_t* gains, int band, int16_t* output);
void OstraIsacfix_LatticeAnalysis(int order, int32_t* state, const int16_t* input, int16_t* output,
                                  const int16_t* reflection, const int32_t* gains, int band);
void OstraIsacfix_InitPitchFilter(IsacfixPitchFilterState* state);
// mode 1 and 2: encoder pre-filter (2 also filters the look-ahead on copies
// of the state, writing 240 + 24 samples); 4: decoder post-filter.
void OstraIsacfix_PitchFilter(const int16_t* input, int16_t* output, IsacfixPitchFilterState* state,
                              const int16_t* lags, const int16_t* gains, int mode);
void OstraIsacfix_DecimateForPitch(const int16_t* input, IsacfixPitchAnalysisState* state, int count,
                                   int16_t* output);
int OstraIsacfix_AutoCorrelationKernel(int32_t* out, const int16_t* samples, int count, int highest_lag,
                                       int* shift);

// --- Pitch and LPC parameters ----------------------------------------------
int OstraIsacfix_EncodePitchGains(int16_t* gains, IsacfixStreamWriter* writer);
int OstraIsacfix_DecodePitchGains(IsacfixStreamReader* reader, int16_t* gains);
int OstraIsacfix_EncodePitchLags(int16_t* lags, const int16_t* gains, IsacfixStreamWriter* writer);
int OstraIsacfix_DecodePitchLags(IsacfixStreamReader* reader, const int16_t* gains, int16_t* lags);
int OstraIsacfix_EncodeLpc(int32_t* gains, int16_t* low_reflection, int16_t* high_reflection, int16_t* model,
                           IsacfixStreamWriter* writer, IsacfixRateSnapshot* snapshot);
int OstraIsacfix_DecodeLpc(IsacfixStreamReader* reader, int32_t* gains, int16_t* low_reflection,
                           int16_t* high_reflection, int16_t* model);
int OstraIsacfix_RequantizeLpcGains(int32_t* gains, IsacfixStreamWriter* writer);
int32_t OstraIsacfix_ReflectionToLar(int16_t k);
int16_t OstraIsacfix_LarToReflection(int32_t x);
int16_t OstraIsacfix_LogApprox(uint32_t x);
int32_t OstraIsacfix_ExpApprox(int16_t a);

// --- Spectrum ----------------------------------------------------------------
int OstraIsacfix_EncodeSpectrum(const int16_t* real, const int16_t* imaginary, IsacfixStreamWriter* writer,
                                int16_t average_gain);
int OstraIsacfix_DecodeSpectrum(IsacfixStreamReader* reader, int16_t* real, int16_t* imaginary,
                                int16_t average_gain);
void OstraIsacfix_EnvelopePowers(const int16_t* a, int32_t gain, int32_t* powers);

// --- Encoder and decoder -----------------------------------------------------
void OstraIsacfix_InitEncoderState(IsacfixEncoderState* encoder);
int OstraIsacfix_EncodeBlock(const int16_t* samples, IsacfixInstance* instance, int16_t coding_mode);
// Re-encoding a stored frame at another rate needs a record of its coded
// parameters, which the instance never keeps: always -1.
int OstraIsacfix_EncodeNewBitStream(IsacfixInstance* instance, int16_t bandwidth_index, int16_t scale,
                                    uint8_t* encoded);
void OstraIsacfix_InitDecoderState(IsacfixDecoderState* decoder);
int OstraIsacfix_DecodeFrame(IsacfixDecoderState* decoder, int16_t* samples, IsacfixStreamReader* reader,
                             int16_t* frame_length);
int OstraIsacfix_DecodeForBandwidthEstimate(IsacfixBandwidthEstimator* estimator, IsacfixStreamReader* reader,
                                            int16_t length, uint16_t sequence, uint32_t send_time,
                                            uint32_t arrival);
