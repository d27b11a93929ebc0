// State of the fixed-point noise suppressor (see noise_suppression_x.h).
#pragma once

#include <cstdint>

struct RealFFT;

#define ANAL_BLOCKL_MAX 256
// Half the largest block plus one, 256 / 2 + 1 = 129. The per-bin arrays have this size, so
// magnLen must not exceed it.
#define HALF_ANAL_BLOCKL 129
#define SIMULT 3
#define HIST_PAR_EST 1000

// The feature functions pass results to each other through this state: smoothed flatness and
// difference are stored here, FeatureParameterExtraction turns their histograms into thresholds
// and weights, and SpeechNoiseProb combines them all.
struct NsxInst_t_ {
  uint32_t fs;
  const int16_t* window;
  int16_t analysisBuffer[ANAL_BLOCKL_MAX];
  int16_t synthesisBuffer[ANAL_BLOCKL_MAX];
  uint16_t noiseSupFilter[HALF_ANAL_BLOCKL];
  uint16_t overdrive;
  uint16_t denoiseBound;
  const uint16_t* factor2Table;
  int16_t noiseEstLogQuantile[SIMULT * HALF_ANAL_BLOCKL];
  int16_t noiseEstDensity[SIMULT * HALF_ANAL_BLOCKL];
  int16_t noiseEstCounter[SIMULT];
  int16_t noiseEstQuantile[HALF_ANAL_BLOCKL];
  int anaLen;
  int anaLen2;
  int magnLen;
  int aggrMode;
  int stages;
  int initFlag;
  int gainMap;
  int32_t maxLrt;
  int32_t minLrt;
  // Smoothed natural-log likelihood ratio per bin in Q12, carried from block to block; 4096 means
  // 1.0.
  int32_t logLrtTimeAvgW32[HALF_ANAL_BLOCKL];
  int32_t featureLogLrt;
  int32_t thresholdLogLrt;
  int16_t weightLogLrt;
  uint32_t featureSpecDiff;
  uint32_t thresholdSpecDiff;
  int16_t weightSpecDiff;
  uint32_t featureSpecFlat;
  uint32_t thresholdSpecFlat;
  int16_t weightSpecFlat;
  int32_t avgMagnPause[HALF_ANAL_BLOCKL];
  uint32_t magnEnergy;
  uint32_t sumMagn;
  uint32_t curAvgMagnEnergy;
  uint32_t timeAvgMagnEnergy;
  uint32_t timeAvgMagnEnergyTmp;
  uint32_t whiteNoiseLevel;
  uint32_t initMagnEst[HALF_ANAL_BLOCKL];
  int32_t pinkNoiseNumerator;
  int32_t pinkNoiseExp;
  int minNorm;
  int zeroInputSignal;
  uint32_t prevNoiseU32[HALF_ANAL_BLOCKL];
  uint16_t prevMagnU16[HALF_ANAL_BLOCKL];
  // Q14, so 16384 is certainty of noise.
  int16_t priorNonSpeechProb;
  int blockIndex;
  int modelUpdate;
  int cntThresUpdate;
  // Counts are 16-bit, so fewer than 32768 samples may land in one bin between two clears.
  int16_t histLrt[HIST_PAR_EST];
  int16_t histSpecFlat[HIST_PAR_EST];
  int16_t histSpecDiff[HIST_PAR_EST];
  int16_t dataBufHBFX[ANAL_BLOCKL_MAX];
  int qNoise;
  int prevQNoise;
  int prevQMagn;
  int blockLen10ms;
  int16_t real[ANAL_BLOCKL_MAX];
  int16_t imag[ANAL_BLOCKL_MAX];
  int32_t energyIn;
  int scaleEnergyIn;
  int normData;
  struct RealFFT* real_fft;
};
