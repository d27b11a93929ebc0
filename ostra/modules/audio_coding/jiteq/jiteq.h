// JitEq, the receive-side jitter buffer of the voice engine: packets go in as
// they arrive, exactly one 10 ms block of audio comes out per output call.
// A C-style interface on instance memory the caller provides. An instance has
// no lock of its own: its owner serializes every call (reception and output
// under one lock), on whatever thread it likes.
#pragma once

#include <cstdint>

// Decoder ids; 0 and 42 bound the valid range.
enum OstraJitEQDecoder : int16_t {
  // Ids index the position array of CodecDb, which has 42 elements, so 0 to 41 fit and
  // kDecoderReservedEnd is the first value that would not. The numbering has gaps (24 to 33, 35
  // and 36), so a loop over the range meets values with no enumerator.
  kDecoderReservedStart = 0,
  kDecoderPCMu = 1,
  kDecoderPCMa = 2,
  kDecoderPCMu_2ch = 3,
  kDecoderPCMa_2ch = 4,
  kDecoderILBC = 5,
  kDecoderISAC = 6,
  kDecoderISACswb = 7,
  kDecoder48kHzClock = 8,
  kDecoderPCM16B = 9,
  kDecoderPCM16Bwb = 10,
  kDecoderPCM16Bswb32kHz = 11,
  kDecoderPCM16Bswb48kHz = 12,
  kDecoderPCM16B_2ch = 13,
  kDecoderPCM16Bwb_2ch = 14,
  kDecoderPCM16Bswb32kHz_2ch = 15,
  kDecoderG722 = 16,
  kDecoderG722_2ch = 17,
  kDecoderRED = 18,
  kDecoderAVT = 19,
  kDecoderCNG = 20,
  kDecoderArbitrary = 21,
  kDecoderFixed10Bytes8k = 22,
  kDecoderWideband16k = 23,
  kDecoderOpus = 34,
  kDecoderCELT_32 = 37,
  kDecoderCELT_32_2ch = 38,
  kDecoderFixed33Bytes8k = 39,
  kDecoderReservedEnd = 42,
};

enum OstraJitEQPlayoutMode : int16_t { kPlayoutOn = 0, kPlayoutOff = 1, kPlayoutFax = 2, kPlayoutStreaming = 3 };
enum OstraJitEQBGNMode : int16_t { kBGNOn = 0, kBGNFade = 1, kBGNOff = 2 };
enum OstraJitEQOutputType : int16_t {
  kOutputNormal = 0,
  kOutputPLC = 1,
  kOutputCNG = 2,
  kOutputPLCtoCNG = 3,
  kOutputVADPassive = 4,
};
// 32 bits wide, unlike the 16-bit enums above, which agrees with the msMode field of the
// master-slave block.
enum OstraJitEQMasterSlaveMode : int32_t { kMasterSlaveMono = 0, kMasterSlaveMaster = 1, kMasterSlaveSlave = 2 };

// The sequence number wraps from 65535 to 0 and the time stamp wraps at 2^32, so age has to be
// judged by a modular difference and not by a plain comparison. RTPPacket, the internal form of a
// packet, has no field for the marker bit.
struct OstraJitEQ_RTPInfo {
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t timeStamp;
  uint32_t SSRC;
  uint8_t markerBit;
};

// Codec functions; any may be null. Decoders return the sample count or a
// negative error and set the speech type (1 speech, 2 codec-internal CNG).
typedef int16_t (*OstraJitEQ_FuncDecode)(void* state, const uint8_t* encoded, int16_t len, int16_t* decoded,
                                         int16_t* speech_type);
typedef int16_t (*OstraJitEQ_FuncDecodePLC)(void* state, int16_t* decoded, int16_t frames);
typedef int16_t (*OstraJitEQ_FuncDecodeInit)(void* state);
typedef int16_t (*OstraJitEQ_FuncAddLatePkt)(void* state, const uint8_t* encoded, int16_t len);
typedef int16_t (*OstraJitEQ_FuncGetMDinfo)(void* state);
typedef int16_t (*OstraJitEQ_FuncGetPitchInfo)(void* state, const uint8_t* encoded, int16_t* length);
typedef int16_t (*OstraJitEQ_FuncUpdBWEst)(void* state, const uint8_t* encoded, int32_t len, uint16_t seq,
                                           uint32_t ts, uint32_t arrival_ts);
typedef int (*OstraJitEQ_FuncDurationEst)(void* state, const uint8_t* payload, int len);
typedef int16_t (*OstraJitEQ_FuncGetErrorCode)(void* state);

// funcGetPitch and funcDurationEst have no counterpart in CodecFuncs, the record given to the
// signal side, so they can serve the packet side alone.
struct OstraJitEQ_CodecDef {
  OstraJitEQDecoder codec;
  int16_t payloadType;
  OstraJitEQ_FuncDecode funcDecode;
  OstraJitEQ_FuncDecode funcDecodeRCU;
  OstraJitEQ_FuncDecodePLC funcDecodePLC;
  OstraJitEQ_FuncDecodeInit funcDecodeInit;
  OstraJitEQ_FuncAddLatePkt funcAddLatePkt;
  OstraJitEQ_FuncGetMDinfo funcGetMDinfo;
  OstraJitEQ_FuncGetPitchInfo funcGetPitch;
  OstraJitEQ_FuncUpdBWEst funcUpdBWEst;
  OstraJitEQ_FuncDurationEst funcDurationEst;
  OstraJitEQ_FuncGetErrorCode funcGetErrorCode;
  // Goes with the state argument that the function types take first. There is no callback to
  // release it, so its owner frees it, after the codec has gone out of use on both sides.
  void* codec_state;
  // Unsigned because 48000 does not fit in an int16_t.
  uint16_t codec_fs;
};

struct OstraJitEQ_NetworkStatistics {
  uint16_t currentBufferSize;    // ms
  uint16_t preferredBufferSize;  // ms
  uint16_t jitterPeaksFound;
  // In Q14, 16384 stands for the whole and 4096 for a quarter, so a full rate still fits the
  // 16-bit field.
  uint16_t currentPacketLossRate;  // Q14
  uint16_t currentDiscardRate;     // Q14
  uint16_t currentExpandRate;      // Q14
  uint16_t currentPreemptiveRate;  // Q14
  uint16_t currentAccelerateRate;  // Q14
  int32_t clockDriftPPM;
  int32_t addedSamples;
};

// The post-decode VAD's functions (those of the voice activity detector).
typedef int (*OstraJitEQ_VADInitFunction)(void* vad_inst);
typedef int (*OstraJitEQ_VADSetmodeFunction)(void* vad_inst, int mode);
typedef int (*OstraJitEQ_VADFunction)(void* vad_inst, int fs, const int16_t* frame, int frame_len);

// Memory is set up in two rounds of asking and placing. This call gives the byte count for the
// instance, and OstraJitEQ_Assign then places it at the caller's address.
// OstraJitEQ_GetRecommendedBufferSize gives slots and bytes for a set of codecs, and
// OstraJitEQ_AssignBuffer takes the packet memory with both numbers.
int OstraJitEQ_AssignSize(int* sizeinbytes);
int OstraJitEQ_Assign(void** inst, void* inst_addr);
int OstraJitEQ_GetRecommendedBufferSize(void* inst, const OstraJitEQDecoder* codec, int noOfCodecs,
                                        int netType, int* MaxNoOfPackets, int* sizeinbytes,
                                        int* per_packet_overhead_bytes);
int OstraJitEQ_AssignBuffer(void* inst, int MaxNoOfPackets, void* JitEQ_Buffer_Addr, int sizeinbytes);
int OstraJitEQ_Init(void* inst, uint16_t fs);
int OstraJitEQ_CodecDbAdd(void* inst, const OstraJitEQ_CodecDef* codecInst);
int OstraJitEQ_CodecDbRemove(void* inst, OstraJitEQDecoder codec);
// The length is a signed 16-bit count, so a payload can have at most 32767 bytes.
int OstraJitEQ_RecInRTPStruct(void* inst, const OstraJitEQ_RTPInfo* rtpInfo, const uint8_t* payloadPtr,
                              int16_t payloadLenBytes, uint32_t timeRec);
// No capacity is passed, so the caller must provide room for a full 10 ms block: 80 samples at 8
// kHz and 480 at 48 kHz for one channel.
int OstraJitEQ_RecOut(void* inst, int16_t* pw16_outData, int16_t* pw16_len);
// msInfo is untyped here and must point to at least OstraJitEQ_GetMasterSlaveInfoSize() bytes.
int OstraJitEQ_RecOutMasterSlave(void* inst, int16_t* pw16_outData, int16_t* pw16_len, void* msInfo,
                                 int16_t isMaster);
int OstraJitEQ_FlushBuffers(void* inst);
int OstraJitEQ_SetAVTPlayout(void* inst, int PlayoutAVTon);
int OstraJitEQ_SetExtraDelay(void* inst, int DelayInMs);
int OstraJitEQ_SetPlayoutMode(void* inst, OstraJitEQPlayoutMode playoutMode);
int OstraJitEQ_SetBGNMode(void* inst, OstraJitEQBGNMode bgnMode);
int OstraJitEQ_GetBGNMode(const void* inst, OstraJitEQBGNMode* bgnMode);
// State and functions are replaced together because the functions receive VAD_inst untyped and
// cannot tell a state of another kind.
int OstraJitEQ_SetVADInstance(void* inst, void* VAD_inst, OstraJitEQ_VADInitFunction initFunction,
                              OstraJitEQ_VADSetmodeFunction setmodeFunction, OstraJitEQ_VADFunction VADfunction);
int OstraJitEQ_SetVADMode(void* inst, int mode);
int OstraJitEQ_GetSpeechTimeStamp(void* inst, uint32_t* timestamp);
int OstraJitEQ_GetSpeechOutputType(void* inst, OstraJitEQOutputType* outputType);
int OstraJitEQ_GetNetworkStatistics(void* inst, OstraJitEQ_NetworkStatistics* stats);
// An instance stores at most 100 waiting times (kWaitingTimes), so an array of that many ints can
// take them in one call.
int OstraJitEQ_GetRawFrameWaitingTimes(void* inst, int max_length, int* waiting_times_ms);
int OstraJitEQ_GetMasterSlaveInfoSize();
int OstraJitEQ_GetErrorCode(void* inst);
// The longest name ErrorNameOf returns has 29 characters, so 30 bytes hold any of them with the
// terminator.
int OstraJitEQ_GetErrorName(int errorCode, char* errorName, int maxStrLen);
