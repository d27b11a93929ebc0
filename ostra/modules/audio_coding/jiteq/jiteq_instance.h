// The records of one JitEq instance: the packet side (codec database, packet
// buffer, telephone-event queue, playout decision and delay statistics) and
// the signal side (speech buffer, decoding, signal operations). Both live in
// the caller's instance memory and are used by the instance's owner only.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_coding/jiteq/jiteq.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_errors.h"

namespace jiteq {

constexpr int kMaxSlots = 600;
// There are more entries than decoder ids; position, with one element for each id, can refer to 42
// of them at most.
constexpr int kCodecDbEntries = 47;
constexpr int kDecoderIds = 42;
// At 48 kHz this comes to 80 ms of one channel.
constexpr int kMaxDecodedSamples = 3840;
// Room for 3840 decoded samples plus what a time stretch may borrow or add.
constexpr int kAlgorithmBufferSamples = 4320 + 2 * 240 * 4;
constexpr int kSpeechBufferSamples = 565 * 4;
constexpr int kWaitingTimes = 100;
// Enough for the largest single payload: 32767 bytes pad to 16384 words, and the length word and
// the closing 0 make 16386, which leaves 62 words. Several blocks share this room, so a writer has
// to count the length words and the end mark too.
constexpr int kSharedWords = 16448;

// The decoder's function record handed from the packet side to the signal side.
struct CodecFuncs {
  OstraJitEQ_FuncDecode funcDecode;
  OstraJitEQ_FuncDecode funcDecodeRCU;
  OstraJitEQ_FuncDecodePLC funcDecodePLC;
  OstraJitEQ_FuncDecodeInit funcDecodeInit;
  OstraJitEQ_FuncAddLatePkt funcAddLatePkt;
  OstraJitEQ_FuncGetMDinfo funcGetMDinfo;
  OstraJitEQ_FuncUpdBWEst funcUpdBWEst;
  OstraJitEQ_FuncGetErrorCode funcGetErrorCode;
  void* codec_state;
  uint16_t codec_fs;
  uint32_t timeStamp;
};

// The packet side's copy of a registration. It keeps the pitch and duration functions, which
// CodecFuncs lacks, and leaves out the decoder id, since the id is what leads to the entry through
// CodecDb's position.
struct CodecDbEntry {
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
  void* codec_state;
  uint16_t codec_fs;
};

// Lookup runs both ways: from decoder id through position, and from payload type as in
// CodecDbGetCodec. An id must be checked against 0 to 41 before it indexes position.
struct CodecDb {
  int16_t position[kDecoderIds];
  int16_t noOfCodecs;
  CodecDbEntry entries[kCodecDbEntries];
  int16_t CNGpayloadType[3];
};

// One packet as the packet side handles it; payload bytes are not owned.
struct RTPPacket {
  uint16_t seqNumber = 0;
  uint32_t timeStamp = 0;
  uint32_t ssrc = 0;
  // -1 cannot be mistaken for a real type, since RTP payload types run from 0 to 127 and 0 is in
  // use for PCMu.
  int16_t payloadType = -1;
  const uint8_t* payload = nullptr;
  int16_t payloadLen = 0;
  int16_t rcuPlCntr = 0;
};

// The per-slot arrays are parallel: the same index in timeStamp, payloadLocation, seqNumber and
// the others describes one packet, so they must be written and cleared together. Units differ:
// locations and memory size count 16-bit words, lengths count bytes. A 161-byte payload therefore
// takes up 81 words.
struct PacketBuf {
  uint16_t packSizeSamples;
  int16_t* startPayloadMemory;
  int memorySizeW16;
  int currentMemoryPos;  // word offset of the write position
  int numPacketsInBuffer;
  int insertPosition;
  int maxInsertPositions;
  uint32_t* timeStamp;
  int32_t* payloadLocation;  // word offset in the payload memory
  uint16_t* seqNumber;
  int16_t* payloadType;
  int16_t* payloadLengthBytes;
  int16_t* rcuPlCntr;
  int32_t* waitingTime;
  uint16_t discardedPackets;
};

// start and end are 32-bit time stamps that may wrap, so a duration comes from unsigned
// subtraction: start 0xFFFFFF60 and end 0 give 160.
struct DtmfEvent {
  int16_t event;
  int16_t volume;
  int16_t ended;
  uint32_t start;
  uint32_t end;
};

struct DtmfQueue {
  uint16_t maxConcealTime;
  int16_t concealTime;
  DtmfEvent entries[4];
  // Ranges from 0 to 4, the size of entries.
  int16_t count;
  int16_t frameLen;
};

struct Automode {
  uint16_t levelFiltFact;
  int32_t buffLevelFilt;
  // The last valid index is 64, so a longer inter-arrival time has to be limited to 64 before it
  // selects an element.
  int32_t iatProb[65];
  int32_t iatProbFact;
  uint32_t packetIatCountSamp;
  int32_t optBufLevel;
  int16_t packetSpeechLenSamp;
  int16_t lastPackCNGorDTMF;
  uint16_t lastSeqNo;
  uint32_t lastTimeStamp;
  int32_t sampleMemory;
  int16_t prevTimeScale;
  int32_t timescaleHoldOff;
  int16_t extraDelayMs;
  // Parallel to peakHeightPkt: one index gives a peak's period in samples and its height in
  // packets. Used as an index, peakIndex must stay within 0 to 7.
  uint32_t peakPeriodSamp[8];
  int16_t peakHeightPkt[8];
  int16_t peakIndex;
  uint16_t peakThresholdPkt;
  uint32_t peakIatCountSamp;
  uint32_t curPeakPeriod;
  int16_t curPeakHeight;
  int16_t peakModeDisabled;
  uint16_t peakFound;
  // In Q8, 256 stands for 1, so the 16-bit field reaches just under 128.
  int16_t cSumIatQ8;
  int16_t maxCSumIatQ8;
  uint32_t maxCSumUpdateTimer;
};

struct Bufstats {
  int16_t w16_cngOn;  // 0 off, 1 SID comfort noise, 2 codec-internal
  int16_t w16_noExpand;
  // Signed in spite of its prefix, so values from 2^31 up read as negative.
  int32_t uw32_CNGplayedTS;
  Automode Automode_inst;
};

// Time-stamp scaling of the packet side.
enum TsScaling : int16_t { kTSnoScaling = 0, kTSscalingTwo = 1, kTSscalingTwoThirds = 2 };

struct MCUInst {
  CodecDb codec_DB_inst;
  PacketBuf PacketBuffer_inst;
  DtmfQueue DTMF_inst;
  Bufstats BufferStat_inst;
  int16_t current_Codec;
  int16_t current_Payload;
  uint32_t timeStamp;
  // Three fields describe one setting: at 48000 Hz, 10 ms per call gives 480 time stamps per call.
  // DSPInst holds the same three, so a change of rate must reach both sides or they disagree on
  // how far a call advances.
  int16_t millisecondsPerCall;
  uint16_t timestampsPerCall;
  uint16_t fs;
  uint32_t ssrc;
  int16_t new_codec;
  int16_t first_packet;
  int16_t NetEqPlayoutMode;
  int16_t AVT_PlayoutOn;
  uint16_t NoOfExpandCalls;
  int16_t usingStereo;
  uint32_t lostTS;
  uint32_t lastReportTS;
  // Used with nextWaitingTime and numWaitingTimes; an index into it must stay below 100, and the
  // count cannot usefully exceed that.
  int32_t waitingTimes[kWaitingTimes];
  int16_t nextWaitingTime;
  int16_t numWaitingTimes;
  // Holds a TsScaling value. Scaling matters where the RTP clock differs from the sampling rate:
  // G.722 is sampled at 16 kHz but its RTP clock runs at 8 kHz, so 20 ms is 160 ticks and 320
  // samples.
  int16_t scalingFactor;
  uint32_t externalTS;
  uint32_t internalTS;
  int16_t TSscalingInitialized;
  int16_t splitBytes;
  int16_t splitTime;
  // Status flags the signal side passed in the last decision step.
  int16_t pw16_playDtmfRequest;
  int16_t lastBgnOnly;
  // Untyped because MainInst is defined further down and contains this record by value.
  void* main_inst;
  // For measurement only (bench_jiteq sets it to weigh the rule): 1 never
  // stretches the buffer up from below the low limit. No interface sets it.
  int16_t lowLimitOff;
};

// The typed form of the msInfo argument of OstraJitEQ_RecOutMasterSlave. It carries the
// instruction, the lags and the time stamp from one instance to the other, so both must be given
// the same block within one output round.
struct MasterSlaveInfo {
  int32_t msMode;
  int32_t extraInfo;
  uint16_t instruction;
  int16_t distLag;
  int16_t corrLag;
  int16_t bestIndex;
  uint32_t endTimestamp;
  int32_t samplesLeftWithOverlap;
};
// Two 32-bit fields, four 16-bit fields and two more 32-bit fields make 8 + 8 + 8 bytes with no
// padding. Callers hold this block as raw memory, so a new field changes the size they must ask
// for.
static_assert(sizeof(MasterSlaveInfo) == 24, "the master-slave block is 24 bytes");

// The block the two halves exchange once per output call.
struct SharedBlock {
  // Status from the signal side.
  uint32_t playedOutTS;
  uint16_t samplesLeft;
  uint16_t MD;
  // A Mode value, which may carry flag bits above the low byte.
  uint16_t lastMode;
  uint16_t frameLen;
  // Instruction from the packet side.
  uint16_t instr;
  uint32_t jump;
  int16_t toneEvent;
  int16_t toneVolume;
  int16_t hasNewCodec;
  CodecFuncs newCodec;
  void* cngState;
  // Payload blocks: a length word (bit 15 redundant), the payload padded to words; 0 ends.
  int16_t words[kSharedWords];
};

// This is one part of the expansion state. The vectors, the AR state and the AR filter lie at the
// start of the speech buffer, so these fields mean something only while that region is intact.
struct ExpandState {
  int16_t w16_consecExp;
  int16_t w16_arGain;
  int16_t w16_arGainScale;
  int16_t w16_vFraction;
  int16_t w16_currentVFraction;
  // Three candidates, so w16_lagsPosition must be 0, 1 or 2 when it selects one.
  int16_t w16_lags[3];
  int16_t w16_maxLag;
  int16_t w16_lagsDirection;
  int16_t w16_lagsPosition;
  int16_t w16_expandMuteFactor;
  int16_t w16_stopMuting;
  int16_t w16_onset;
  int16_t w16_muteSlope;
};

struct BGNState {
  int32_t w32_energy;
  int32_t w32_energyMax;
  int32_t w32_energyUpdate;
  int32_t w32_energyUpdateLow;
  // Nine coefficients and eight state values fit a filter of order 8: one leading coefficient and
  // one for each past sample. The state has to be carried over between blocks, or the noise would
  // jump at their borders.
  int16_t pw16_filter[9];
  int16_t pw16_filterState[8];
  int16_t w16_scale;
  int16_t w16_scaleShift;
  int16_t w16_initialized;
  int16_t w16_mutefactor;
  int16_t bgnMode;
};

// The functions get VADState as an untyped first argument, so the four pointers belong together
// and are set in one call of OstraJitEQ_SetVADInstance.
struct PostDecodeVAD {
  void* VADState;
  OstraJitEQ_VADInitFunction initFunction;
  OstraJitEQ_VADSetmodeFunction setmodeFunction;
  OstraJitEQ_VADFunction VADFunction;
  int16_t VADEnabled;
  int16_t VADMode;
  int16_t VADDecision;
  int16_t SIDintervalCounter;
};

// A DTMF tone is the sum of a low and a high sine. Two past outputs of each are what a
// second-order recursion needs to go on in the next block without a break in phase.
struct DTMFGenInst {
  int16_t reinit;
  int16_t oldOutputLow[2];
  int16_t oldOutputHigh[2];
};

// These 32-bit sample counts wrap after 2^32 samples, about 24.9 hours at 48 kHz.
struct DSPStats {
  uint32_t expandLength;
  uint32_t preemptiveLength;
  uint32_t accelerateLength;
  uint32_t addedSamples;
};

struct DSPInst {
  SharedBlock* shared;
  void* main_inst;
  MasterSlaveInfo* msInfo;
  int16_t millisecondsPerCall;
  int16_t timestampsPerCall;
  // The front of this buffer has a second use during expansions; see ExpandVector0 and the
  // functions after it.
  int16_t speechBuffer[kSpeechBufferSamples];
  // This and curPosition are offsets in samples, not pointers, and must stay within the 2260
  // samples of speechBuffer.
  int16_t endPosition;
  int16_t curPosition;
  int16_t sbLength;
  int16_t historyLength;
  int16_t overlap;
  uint16_t fs;
  uint16_t w16_mode;
  int16_t w16_frameLen;
  uint32_t endTimestamp;
  uint32_t videoSyncTimestamp;
  int16_t w16_muteFactor;
  int16_t w16_seedInc;
  // 32 bits wide in spite of its prefix. RandomVector takes its address and can store the advanced
  // seed, so successive blocks continue one sequence.
  uint32_t uw16_seed;
  // A copy by value. CodecDbRemove is given the packet side's database alone and cannot reach it,
  // so codec_state must stay valid until this copy has been replaced too.
  CodecFuncs codec_ptr_inst;
  void* CNG_Codec_inst;
  PostDecodeVAD VADInst;
  ExpandState ExpandInst;
  BGNState BGNInst;
  DTMFGenInst DTMFInst;
  int16_t dtmfToneEnd;  // speech-buffer position up to which a tone was written
  DSPStats statInst;
  int16_t lastDecodedVADPassive;
};

// The expansion vectors, the AR state and the AR filter live at the start of
// the speech buffer, ahead of the history: the history shifts under them
// during a run of expansions while they stay put.
inline int16_t* ExpandVector0(DSPInst* dsp) { return dsp->speechBuffer; }
// Offsets grow with the rate: at 48 kHz the factor is 6, so this vector starts at sample 756 and
// the AR state at 1512. A vector therefore has 126 samples per 8 kHz of rate before it runs into
// its neighbour. fs must be set and be at least 8000, or the division gives 0 and the regions
// coincide.
inline int16_t* ExpandVector1(DSPInst* dsp) { return dsp->speechBuffer + 126 * (dsp->fs / 8000); }
inline int16_t* ExpandArState(DSPInst* dsp) { return dsp->speechBuffer + 252 * (dsp->fs / 8000); }
// The 6 is kExpandArStateLength and must change with it. At 48 kHz the filter takes samples 1518
// to 1524, well inside the buffer's 2260.
inline int16_t* ExpandArFilter(DSPInst* dsp) { return ExpandArState(dsp) + 6; }
constexpr int kExpandArStateLength = 6;
constexpr int kExpandArFilterLength = 7;

// Both halves and the block they exchange are nested here by value, while the halves hold pointers
// such as main_inst and shared. An instance copied to another address would keep the old pointers,
// so it must stay where it was placed.
struct MainInst {
  void* self;
  DSPInst DSPinst;
  MCUInst MCUinst;
  SharedBlock shared;
  int16_t ErrorCode;
  int16_t masterSlave;  // 0 none yet, 1 master, 2 slave
};

// --- Signal-side modes and packet-side decisions --------------------------
enum Mode : uint16_t {
  kModeNormal = 0,
  kModeExpand = 1,
  kModeMerge = 2,
  kModeSuccessAccelerate = 3,
  kModeUnsuccessAccelerate = 4,
  kModeRFC3389CNG = 5,
  kModeLowEnAccelerate = 6,
  kModeDTMF = 7,
  kModeOneDescriptor = 8,
  kModeCodecInternalCNG = 9,
  kModeSuccessPreemptive = 10,
  kModeUnsuccessPreemptive = 11,
  kModeLowEnPreemptive = 12,
  kModeFadeToBGN = 13,
  kModeError = 16,
  // From here on the values are single bits added to a mode in the low byte: expansion with
  // background noise only is 0x0201. Mask the high byte off before comparing with the modes above.
  kModeAwaitingCodecPtr = 0x0100,
  kModeBGNOnly = 0x0200,
  kModeMasterDtmfSignal = 0x0400,
  kModeUsingStereo = 0x0800,
};

// The top four bits select the operation, and the values below 0x1000 are added to it. Normal
// decoding with a new codec and a tone is 0x1000 + 0x0200 + 0x0010 = 0x1210.
enum Instruction : uint16_t {
  kInstrNormal = 0x1000,
  kInstrMerge = 0x2000,
  kInstrExpand = 0x3000,
  kInstrAccelerate = 0x4000,
  kInstrDoRFC3389CNG = 0x5000,
  kInstrDoDTMF = 0x6000,
  kInstrNormalOneDesc = 0x7000,
  kInstrDoCodecInternalCNG = 0x8000,
  kInstrPreemptiveExpand = 0x9000,
  kInstrDoAlternativePLC = 0xB000,
  kInstrDoAlternativePLCIncTS = 0xC000,
  kInstrDoAudioRepetition = 0xD000,
  kInstrDoAudioRepetitionIncTS = 0xE000,
  kInstrFadeToBGN = 0xF000,
  // Bits 8 to 11 form a field to be compared as a whole. kInstrAddLatePacket (0x0300) contains the
  // bit of kInstrNewCodec, so a plain bit test for 0x0200 would match both.
  kInstrNewCodec = 0x0200,
  kInstrAddLatePacket = 0x0300,
  kInstrResetDecoder = 0x0400,
  kInstrDtmfFollows = 0x0010,
};

// Decisions, instructions and modes are numbered independently: expansion is 3 here, 0x3000 as an
// instruction and 1 as a mode. Converting between them takes an explicit mapping, not a cast.
enum Decision : int16_t {
  kBufstatsNormal = 0,
  kBufstatsAccelerate = 1,
  kBufstatsMerge = 2,
  kBufstatsExpand = 3,
  kBufstatsReinit = 4,
  kBufstatsRFC3389CNGPacket = 5,
  kBufstatsRFC3389CNGNoPacket = 6,
  kBufstatsCodecInternalCNG = 7,
  kBufstatsPreemptiveExpand = 8,
  kBufstatsResetDecoder = 9,
  kBufstatsDtmfOnly = 10,
  kBufstatsAlternativePLC = 11,
  kBufstatsAlternativePLCIncTS = 12,
  kBufstatsAudioRepetition = 13,
  kBufstatsAudioRepetitionIncTS = 14,
};

// --- Packet side ----------------------------------------------------------
// Codec database.
void CodecDbReset(CodecDb* db);
int CodecDbAdd(CodecDb* db, const OstraJitEQ_CodecDef* def);
int CodecDbRemove(CodecDb* db, int16_t codec);
int CodecDbGetCodec(const CodecDb* db, int payloadType);
int CodecDbGetPayload(const CodecDb* db, int16_t codec);
int CodecDbGetPtr(const CodecDb* db, int16_t codec, CodecFuncs* out);
bool CodecDbIsCNGPayload(const CodecDb* db, int payloadType);
uint16_t CodecDbGetSampleRate(const CodecDb* db, int payloadType);
int CodecDbGetSplitInfo(int16_t codec, int payloadLen, int16_t* bytes, int16_t* time);
int CodecDbGetSizeInfo(int16_t codec, int* bytes, int* slots);
int GetTimestampScaling(MCUInst* mcu, int payloadType);
uint32_t ScaleTimestampExternalToInternal(MCUInst* mcu, uint32_t externalTS);
// The record is const here, so converting a time stamp for a report cannot move the reference
// values that the opposite direction is free to update.
uint32_t ScaleTimestampInternalToExternal(const MCUInst* mcu, uint32_t internalTS);
const CodecDbEntry* CodecDbEntryFor(const CodecDb* db, int16_t codec);

// Packet buffer.
int PacketBufferInit(PacketBuf* buf, int maxSlots, int16_t* memory, int memorySizeW16);
int PacketBufferFlush(PacketBuf* buf);
// flushed is a separate output, so an insert can succeed and still tell the caller that the older
// packets are gone.
int PacketBufferInsert(PacketBuf* buf, const RTPPacket& packet, int16_t* flushed);
// destWords limits dest in 16-bit words, not bytes; an odd payload length needs the extra word.
int PacketBufferExtract(PacketBuf* buf, RTPPacket* packet, int slot, int32_t* waitingTime, int16_t* dest,
                        int destWords);
// The buffer is not const because eraseOld lets the search remove packets that are too old for
// currentTS.
int PacketBufferFindLowestTimestamp(PacketBuf* buf, uint32_t currentTS, uint32_t* timestamp, int* slot,
                                    int16_t* payloadType, int eraseOld);
int PacketBufferGetPacketSize(const PacketBuf* buf, int slot, const CodecDb* db);
int32_t PacketBufferGetSize(const PacketBuf* buf, const CodecDb* db);
void PacketBufferIncrementWaitingTimes(PacketBuf* buf);
int PacketBufferGetRecommendedSize(const OstraJitEQDecoder* codecs, int count, int netType, int* slots,
                                   int* bytes, int* overhead);

// Telephone-event queue.
int DtmfQueueInit(DtmfQueue* q, int fs, int16_t maxConcealTime);
int DtmfQueueInsert(DtmfQueue* q, const uint8_t* payload, int16_t len, uint32_t timeStamp);
int DtmfQueueDecode(DtmfQueue* q, int16_t* event, int16_t* volume, uint32_t currTimeStamp);

// Reception.
int RecInInternal(MCUInst* mcu, RTPPacket* packet, uint32_t timeRec);
// RTPPacket does not own its payload, so the packets put out refer to memory held elsewhere, and
// the bytes of the incoming packet must outlive them.
int RedSplit(const RTPPacket& in, RTPPacket* out, int* count, int16_t* discarded);

// Delay statistics and decision.
void AutomodeReset(Automode* am, int maxBufLen);
int AutomodeSetPacketSpeechLen(Automode* am, int16_t newLenSamp, int fs);
int AutomodeUpdate(Automode* am, int maxBufLen, uint16_t seqNumber, uint32_t timeStamp, int32_t fs,
                   int mdCodec, int streamingMode);
int AutomodeBufferLevelFilter(Automode* am, uint16_t curSizeMs8, int16_t sampPerCall, int16_t fsMult);
int32_t AutomodeCalculateOptimalLevel(Automode* am, int32_t fs, int mdCodec, uint32_t timeIatPkts,
                                      int streamingMode);
int32_t AutomodeMeanIatPPM(const Automode* am);
// Returns a Decision, which still has to be translated into an Instruction for the shared block.
int16_t BufstatsDecision(MCUInst* mcu, uint16_t curPacketSize, int32_t curSizeMs8, uint32_t curTS,
                         uint32_t availableTS, int noPacket, int cngPacket, int prevPlayMode,
                         int playoutMode, int16_t timestampsPerCall, uint16_t noOfExpandCalls,
                         int16_t fsMult, int16_t lastModeBGNonly, int playDtmf);
// Takes the whole instance because it works on both the packet side and the shared block. The
// signal side's status must be in the block before this step, and the instruction can be read
// after it.
int SignalMCU(MainInst* inst);
int McuSetFs(MCUInst* mcu, uint16_t fs);
void McuReset(MCUInst* mcu);
void McuResetInCallStats(MCUInst* mcu);

// --- Signal side ----------------------------------------------------------
int DspInit(DSPInst* dsp, uint16_t fs);
// The expansion vectors and the AR filter share this memory, so they are lost with it.
void DspClearSpeechBuffer(DSPInst* dsp);
int RecOutInternal(MainInst* inst, int16_t* out, int16_t* len, int16_t bgnOnly);
int DspVadInit(DSPInst* dsp);
int DtmfGenerate(DTMFGenInst* gen, int16_t value, int16_t volume, int16_t* signal, uint16_t fs,
                 int16_t length);
int CngGenerate(DSPInst* dsp, int16_t* out, int16_t len);

// Signal operations.
void BgnInit(BGNState* bgn);
void BgnUpdate(DSPInst* dsp);
void GenerateBgn(DSPInst* dsp, int16_t* out, int len);
void BgnNoise(DSPInst* dsp, int16_t* out, int len);
int Expand(DSPInst* dsp, int16_t* out, int16_t* len, int16_t bgnOnly);
int Normal(DSPInst* dsp, const int16_t* decoded, int len, int16_t* out, int16_t* outLen);
// decoded is not const, unlike the input of Normal, so callers must not rely on its contents
// afterwards.
int Merge(DSPInst* dsp, int16_t* decoded, int len, int16_t* out, int16_t* outLen);
int Accelerate(DSPInst* dsp, const int16_t* data, int len, int16_t* out, int16_t* outLen, int16_t bgnOnly);
int PreEmptiveExpand(DSPInst* dsp, const int16_t* data, int len, int oldDataLen, int16_t* out,
                     int16_t* outLen, int16_t bgnOnly);

// Shared kernels of the signal operations.
void RandomVector(uint32_t* seed, int16_t* out, int len, int16_t incr);
// The step is fs / 4000 input samples per output sample, 12 at 48 kHz, so 40 outputs span 480
// inputs.
int DownsampleTo4kHz(const int16_t* in, int inLen, uint16_t fs, int16_t* out, int outLen, bool compensateDelay);
// num / den in Q14 for the network statistics: 0 for nothing, 16384 when num
// reaches den, else divided on values shifted until den fits in 15 bits.
uint16_t Q14Rate(uint64_t num, uint64_t den);
// index and value need room for nPeaks elements. data is not const and may be altered by the
// search.
void PeakDetection(int16_t* data, int dataLen, int nPeaks, int16_t fsMult, int16_t* index, int16_t* value);
void MinDistortion(const int16_t* data, int minLag, int maxLag, int len, int32_t* distMin, int16_t* bestLag);
void MuteSignal(int16_t* data, int16_t muteSlope, int len);
// The returned factor can be passed as startMuteFact for the next block, so that the rise in gain
// continues without a step.
int16_t UnmuteSignal(const int16_t* in, int len, int16_t* out, int16_t startMuteFact, int16_t increment);
void CrossFade(const int16_t* x, const int16_t* y, int16_t* out, int len, int32_t startWeight, int32_t step);
// The normalized correlation is cross / sqrt(e1 * e2): 30 with energies 100 and 36 gives 0.5, or
// 8192 in Q14. The inputs have 64 bits because a product of two samples can reach 2^30, and two of
// those already exceed an int32_t.
int16_t NormalizedCorrelationQ14(int64_t cross, int64_t e1, int64_t e2);

}  // namespace jiteq
