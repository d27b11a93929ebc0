// The mobile echo control instance: far-end buffering, start-up and
// sound-card delay handling around the core. BufferFarend (render path) and
// Process (capture path) share the instance; the caller serializes them.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
  AECM_UNSPECIFIED_ERROR = 12000,
  AECM_UNSUPPORTED_FUNCTION_ERROR = 12001,
  AECM_UNINITIALIZED_ERROR = 12002,
  AECM_NULL_POINTER_ERROR = 12003,
  AECM_BAD_PARAMETER_ERROR = 12004,
  AECM_BAD_PARAMETER_WARNING = 12100,
};

struct AecmConfig {
  int16_t cngMode;   // 0 off, 1 on
  int16_t echoMode;  // 0..4
};

int32_t OstraAecm_Create(void** aecmInst);
int32_t OstraAecm_Free(void* aecmInst);
int32_t OstraAecm_Init(void* aecmInst, int32_t sampFreq);
int32_t OstraAecm_BufferFarend(void* aecmInst, const int16_t* farend, int16_t nrOfSamples);
int32_t OstraAecm_Process(void* aecmInst, const int16_t* nearendNoisy, const int16_t* nearendClean, int16_t* out,
                          int16_t nrOfSamples, int16_t msInSndCardBuf);
int32_t OstraAecm_set_config(void* aecmInst, AecmConfig config);
int32_t OstraAecm_InitEchoPath(void* aecmInst, const void* echo_path, size_t size_bytes);
int32_t OstraAecm_GetEchoPath(void* aecmInst, void* echo_path, size_t size_bytes);
size_t OstraAecm_echo_path_size_bytes();
int32_t OstraAecm_get_error_code(void* aecmInst);
