// The fixed-point mobile echo suppressor's core: 64-sample blocks, a 65-bin
// echo channel adapted by NLMS, a Wiener-style gain and comfort noise. Owned
// by one mobile echo control instance (echo_control_mobile.h).
#pragma once

#include <cstdint>

struct RealFFT;
#include "ostra/common_audio/utility/ring_buffer.h"
struct DelayEstimatorFarend;
struct DelayEstimator;

#define FRAME_LEN 80
#define PART_LEN 64
#define PART_LEN1 65
#define PART_LEN2 128
#define FAR_BUF_LEN 256
#define MAX_DELAY 100
#define MAX_BUF_LEN 64

struct AecmCore {
  int farBufWritePos;
  int farBufReadPos;
  int knownDelay;
  int lastKnownDelay;
  int firstVAD;
  RingBuffer* farFrameBuf;
  RingBuffer* nearNoisyFrameBuf;
  RingBuffer* nearCleanFrameBuf;
  RingBuffer* outFrameBuf;
  int16_t farBuf[FAR_BUF_LEN];
  int16_t mult;
  uint32_t seed;
  DelayEstimatorFarend* delay_estimator_farend;
  DelayEstimator* delay_estimator;
  uint16_t far_history[PART_LEN1 * MAX_DELAY];
  int far_history_pos;
  int far_q_domains[MAX_DELAY];
  int16_t nlpFlag;
  int16_t fixedDelay;
  uint32_t totCount;
  int16_t dfaCleanQDomain;
  int16_t dfaCleanQDomainOld;
  int16_t dfaNoisyQDomain;
  int16_t dfaNoisyQDomainOld;
  int16_t nearLogEnergy[MAX_BUF_LEN];
  int16_t farLogEnergy;
  int16_t echoAdaptLogEnergy[MAX_BUF_LEN];
  int16_t echoStoredLogEnergy[MAX_BUF_LEN];
  int16_t channelStored[PART_LEN1];
  int16_t channelAdapt16[PART_LEN1];
  int32_t channelAdapt32[PART_LEN1];
  int16_t xBuf[PART_LEN2];
  int16_t dBufClean[PART_LEN2];
  int16_t dBufNoisy[PART_LEN2];
  int16_t outBuf[PART_LEN];
  int32_t echoFilt[PART_LEN1];
  int16_t nearFilt[PART_LEN1];
  int32_t noiseEst[PART_LEN1];
  int noiseEstTooLowCtr[PART_LEN1];
  int noiseEstTooHighCtr[PART_LEN1];
  int16_t noiseEstCtr;
  int16_t cngMode;
  int32_t mseAdaptOld;
  int32_t mseStoredOld;
  int32_t mseThreshold;
  int16_t farEnergyMin;
  int16_t farEnergyMax;
  int16_t farEnergyMaxMin;
  int16_t farEnergyVAD;
  int16_t farEnergyMSE;
  int currentVADValue;
  int16_t vadUpdateCount;
  int16_t startupState;
  int16_t mseChannelCount;
  int16_t supGain;
  int16_t supGainOld;
  int16_t supGainErrParamA;
  int16_t supGainErrParamD;
  int16_t supGainErrParamDiffAB;
  int16_t supGainErrParamDiffBD;
  RealFFT* real_fft;
};

int OstraAecm_CreateCore(AecmCore** aecm);
int OstraAecm_FreeCore(AecmCore* aecm);
int OstraAecm_InitCore(AecmCore* aecm, int samplingFreq);
void OstraAecm_InitEchoPathCore(AecmCore* aecm, const int16_t* echo_path);
// Loads the suppression gains of an echo mode (0..4).
void OstraAecm_SetModeGains(AecmCore* aecm, int echo_mode);
// The steps of one block, in the order the block runs them. The far
// spectrum is the delay-aligned one with its Q domain far_q.
// Spectrum (65 real, imaginary pairs) and magnitudes of a 128-sample
// analysis buffer, normalised to its loudest sample; returns that Q domain
// and the magnitudes' sum in sum.
int OstraAecm_TimeToFrequency(AecmCore* aecm, const int16_t* time, int16_t* freq, uint16_t* magn, uint32_t* sum);
// Log energies, far-end activity and the echo estimate through the stored
// channel.
void OstraAecm_CalcEnergies(AecmCore* aecm, const uint16_t* far, int far_q, uint32_t near_ener, int32_t* echo_est);
// The NLMS step exponent: 0 (no adaptation) to 10.
int16_t OstraAecm_CalcStepSize(AecmCore* aecm);
// Adapts the channel towards the noisy near-end magnitudes dfa, then keeps
// the better of the stored and the adaptive channel.
void OstraAecm_UpdateChannel(AecmCore* aecm, const uint16_t* far, int far_q, const uint16_t* dfa, int16_t mu,
                             int32_t* echo_est);
// Smoothed suppression gain from how far the echo estimate is off the near
// end; returns the new supGain.
int16_t OstraAecm_CalcSuppressionGain(AecmCore* aecm);
// Per-bin Q14 gains (hnl, 65 of them) from the smoothed echo and near-end
// magnitudes; returns how many bins had a non-zero gain before the
// non-linear processing.
int OstraAecm_CalcWienerGain(AecmCore* aecm, const int32_t* echo_est, const uint16_t* dfa_clean, int far_q,
                             int16_t* hnl);
// Tracks the near end's noise floor per bin and adds noise of that level,
// with random phases, where the gains removed the signal. efw: the output
// spectrum as 65 (real, imaginary) pairs.
void OstraAecm_ComfortNoise(AecmCore* aecm, const uint16_t* dfa_clean, const int16_t* hnl, int16_t* efw);
int OstraAecm_ProcessFrame(AecmCore* aecm, const int16_t* farend, const int16_t* nearendNoisy,
                           const int16_t* nearendClean, int16_t* out);
