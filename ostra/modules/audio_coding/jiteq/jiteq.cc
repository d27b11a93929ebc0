// The public functions: argument checks, error recording, and the calls into
// the packet side and the signal side.
#include "ostra/modules/audio_coding/jiteq/jiteq.h"

#include <algorithm>
#include <cstring>

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

using namespace jiteq;

namespace {

// Checks arguments, records failures in the instance and passes the work to the packet side and
// the signal side. The instance lives in caller memory: OstraJitEQ_Assign clears it and
// OstraJitEQ_AssignBuffer attaches packet storage, after which OstraJitEQ_Init links both sides
// and sets the rate. Packets then enter through OstraJitEQ_RecInRTPStruct, and audio leaves
// through the two RecOut functions, which share RecOutCommon. Most failures return -1 and leave
// the reason for OstraJitEQ_GetErrorCode; a null instance has nowhere to record one.
MainInst* Main(void* inst) { return static_cast<MainInst*>(inst); }

// Accepts a code of either sign and stores its magnitude, because the inner functions return
// negated codes while the checks here pass plain ones.
int Fail(MainInst* m, int code) {
  m->ErrorCode = static_cast<int16_t>(code < 0 ? -code : code);
  return -1;
}

// Corrupt-instance and master-slave failures are stored negated.
int FailNegated(MainInst* m, int code) {
  m->ErrorCode = static_cast<int16_t>(-code);
  return -1;
}

// The instance stores its own address, so a block that was copied or moved to another place, or
// not yet assigned, fails this test.
bool Intact(const MainInst* m) { return m->self == m; }


// The master-slave record is lent to the signal side for one call. It is detached before any
// result is examined, because OstraJitEQ_RecOut passes a record from its own stack.
int RecOutCommon(MainInst* m, int16_t* out, int16_t* len, MasterSlaveInfo* ms) {
  m->DSPinst.msInfo = ms;
  const int r = RecOutInternal(m, out, len, 0);
  m->DSPinst.msInfo = nullptr;
  if (r == -kCorruptInstance) return FailNegated(m, kCorruptInstance);
  if (r < 0) return Fail(m, r);
  return 0;
}

}  // namespace

int OstraJitEQ_AssignSize(int* sizeinbytes) {
  // The records hold 64-bit pointers and whole payload blocks, so the
  // instance is larger than the 8228 bytes of a 32-bit build.
  *sizeinbytes = static_cast<int>(std::max<size_t>(8228, sizeof(MainInst)));
  return 0;
}

// Uses the caller's memory, which must have at least the size given by OstraJitEQ_AssignSize and
// must outlive the instance. Everything in it is wiped, including an attached packet buffer and
// registered codecs.
int OstraJitEQ_Assign(void** inst, void* inst_addr) {
  if (!inst || !inst_addr) return -1;
  OstraSpl_Init();
  MainInst* m = static_cast<MainInst*>(inst_addr);
  std::memset(m, 0, sizeof(*m));
  McuReset(&m->MCUinst);
  m->self = m;
  *inst = m;
  return 0;
}

int OstraJitEQ_GetRecommendedBufferSize(void* inst, const OstraJitEQDecoder* codec, int noOfCodecs, int netType,
                                        int* MaxNoOfPackets, int* sizeinbytes, int* per_packet_overhead_bytes) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  const int r = PacketBufferGetRecommendedSize(codec, noOfCodecs, netType, MaxNoOfPackets, sizeinbytes,
                                               per_packet_overhead_bytes);
  if (r < 0) return Fail(m, r);
  return 0;
}

// The storage stays the caller's. The packet buffer counts in 16-bit words, so the byte size is
// halved and an odd byte goes unused.
int OstraJitEQ_AssignBuffer(void* inst, int MaxNoOfPackets, void* addr, int sizeinbytes) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  const int r = PacketBufferInit(&m->MCUinst.PacketBuffer_inst, MaxNoOfPackets, static_cast<int16_t*>(addr),
                                 sizeinbytes / 2);
  if (r < 0) return Fail(m, r);
  return 0;
}

// Prepares both sides for a new stream at the given rate. The codec database and the playout mode
// are left alone, whereas voice detection, extra delay, background noise mode and statistics go
// back to their defaults and have to be set again afterwards.
int OstraJitEQ_Init(void* inst, uint16_t fs) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  m->self = m;
  DSPInst* dsp = &m->DSPinst;
  MCUInst* mcu = &m->MCUinst;
  // The detector is detached before DspInit runs, so callbacks from an earlier session are not
  // carried over.
  dsp->VADInst.VADState = nullptr;
  dsp->VADInst.initFunction = nullptr;
  dsp->VADInst.setmodeFunction = nullptr;
  dsp->VADInst.VADFunction = nullptr;
  dsp->shared = &m->shared;
  dsp->main_inst = m;
  mcu->main_inst = m;
  if (dsp->millisecondsPerCall == 0) dsp->millisecondsPerCall = 10;
  dsp->codec_ptr_inst = CodecFuncs{};
  int r = DspInit(dsp, fs);
  if (r < 0) return Fail(m, r);
  dsp->BGNInst.bgnMode = kBGNOn;
  dsp->statInst = DSPStats{};
  PacketBufferFlush(&mcu->PacketBuffer_inst);
  mcu->current_Codec = -1;
  mcu->current_Payload = -1;
  mcu->first_packet = 1;
  // Zeroed separately because AutomodeReset further down would preserve it.
  mcu->BufferStat_inst.Automode_inst.extraDelayMs = 0;
  mcu->NoOfExpandCalls = 0;
  // Has to precede McuSetFs, which derives the samples per call from it.
  mcu->millisecondsPerCall = 10;
  r = McuSetFs(mcu, fs);
  if (r < 0) return Fail(m, r ? r : -kOtherError);
  mcu->BufferStat_inst.w16_cngOn = 0;
  mcu->BufferStat_inst.w16_noExpand = 0;
  mcu->BufferStat_inst.uw32_CNGplayedTS = 0;
  McuResetInCallStats(mcu);
  mcu->numWaitingTimes = 0;
  mcu->nextWaitingTime = 0;
  AutomodeReset(&mcu->BufferStat_inst.Automode_inst, mcu->PacketBuffer_inst.maxInsertPositions);
  m->ErrorCode = 0;
  // Releases the master or slave role, so that the instance can take the other one after a new
  // initialisation.
  m->masterSlave = 0;
  return 0;
}

int OstraJitEQ_CodecDbAdd(void* inst, const OstraJitEQ_CodecDef* def) {
  if (!inst || !def) return -1;
  MainInst* m = Main(inst);
  const int r = CodecDbAdd(&m->MCUinst.codec_DB_inst, def);
  if (r < 0) return Fail(m, r);
  return 0;
}

int OstraJitEQ_CodecDbRemove(void* inst, OstraJitEQDecoder codec) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  // If the codec is in use, the signal side's copy of its functions is cleared first, so that it
  // cannot call a decoder that is being removed. This happens even if the removal then fails.
  if (m->MCUinst.current_Codec == codec) {
    m->DSPinst.codec_ptr_inst = CodecFuncs{};
    m->MCUinst.current_Codec = -1;
  }
  const int r = CodecDbRemove(&m->MCUinst.codec_DB_inst, codec);
  if (r < 0) return Fail(m, r);
  return 0;
}

// Builds a packet record that points at the caller's payload without copying it here. Empty or
// negative lengths are refused before the packet side sees them.
int OstraJitEQ_RecInRTPStruct(void* inst, const OstraJitEQ_RTPInfo* rtpInfo, const uint8_t* payloadPtr,
                              int16_t payloadLenBytes, uint32_t timeRec) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  if (!Intact(m)) return FailNegated(m, kCorruptInstance);
  if (!rtpInfo || !payloadPtr || payloadLenBytes <= 0) return Fail(m, kRecinBufferInsertError);
  RTPPacket p;
  p.payloadType = rtpInfo->payloadType;
  p.seqNumber = rtpInfo->sequenceNumber;
  p.timeStamp = rtpInfo->timeStamp;
  p.ssrc = rtpInfo->SSRC;
  p.payload = payloadPtr;
  p.payloadLen = payloadLenBytes;
  const int r = RecInInternal(&m->MCUinst, &p, timeRec);
  if (r < 0) return Fail(m, r);
  return 0;
}

int OstraJitEQ_RecOut(void* inst, int16_t* out, int16_t* len) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  if (!Intact(m)) return FailNegated(m, kCorruptInstance);
  MasterSlaveInfo local{};
  local.msMode = kMasterSlaveMono;
  return RecOutCommon(m, out, len, &local);
}

int OstraJitEQ_RecOutMasterSlave(void* inst, int16_t* out, int16_t* len, void* msInfo, int16_t isMaster) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  if (!Intact(m)) return FailNegated(m, kCorruptInstance);
  if (!msInfo) return FailNegated(m, kOtherError);
  const int16_t role = isMaster ? 1 : 2;
  // The first call fixes the role, and calling with the other role is an error until the next
  // OstraJitEQ_Init.
  if (m->masterSlave == 0) m->masterSlave = role;
  else if (m->masterSlave != role) return FailNegated(m, kIllegalMasterSlaveSwitch);
  MasterSlaveInfo* ms = static_cast<MasterSlaveInfo*>(msInfo);
  // A slave accepts only a record that a master or another slave has already been through, so the
  // master must be called first for each block.
  if (isMaster) ms->msMode = kMasterSlaveMaster;
  else if (ms->msMode != kMasterSlaveMaster && ms->msMode != kMasterSlaveSlave) return FailNegated(m, kOtherError);
  else ms->msMode = kMasterSlaveSlave;
  const int r = RecOutCommon(m, out, len, ms);
  // Set again after the call, whatever it returned, so that a further slave can use the same
  // record.
  if (!isMaster) ms->msMode = kMasterSlaveSlave;
  return r;
}

// Drops waiting packets as well as decoded speech, and treats the next packet as the first of a
// stream. Codecs, rate and delay statistics are not reset here.
int OstraJitEQ_FlushBuffers(void* inst) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  PacketBufferFlush(&m->MCUinst.PacketBuffer_inst);
  m->MCUinst.first_packet = 1;
  DspClearSpeechBuffer(&m->DSPinst);
  return 0;
}

int OstraJitEQ_SetAVTPlayout(void* inst, int on) {
  if (!inst) return -1;
  Main(inst)->MCUinst.AVT_PlayoutOn = on ? 1 : 0;
  return 0;
}

// Takes 0 to 10000 ms. The value survives the statistics resets at codec changes but not
// OstraJitEQ_Init. It reduces the slots available to the optimal level and is added to the
// reported preferred size.
int OstraJitEQ_SetExtraDelay(void* inst, int ms) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  if (ms < 0 || ms > 10000) return Fail(m, kFaultyDelayValue);
  m->MCUinst.BufferStat_inst.Automode_inst.extraDelayMs = static_cast<int16_t>(ms);
  return 0;
}

int OstraJitEQ_SetPlayoutMode(void* inst, OstraJitEQPlayoutMode mode) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  // The range check depends on kPlayoutOn and kPlayoutStreaming being the first and last
  // enumerators.
  if (mode < kPlayoutOn || mode > kPlayoutStreaming) return Fail(m, kFaultyPlayoutMode);
  m->MCUinst.NetEqPlayoutMode = mode;
  return 0;
}

int OstraJitEQ_SetBGNMode(void* inst, OstraJitEQBGNMode mode) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  if (!Intact(m)) return FailNegated(m, kCorruptInstance);
  m->DSPinst.BGNInst.bgnMode = mode;
  return 0;
}

int OstraJitEQ_GetBGNMode(const void* inst, OstraJitEQBGNMode* mode) {
  if (!inst || !mode) return -1;
  *mode = static_cast<OstraJitEQBGNMode>(static_cast<const MainInst*>(inst)->DSPinst.BGNInst.bgnMode);
  return 0;
}

int OstraJitEQ_SetVADInstance(void* inst, void* vad, OstraJitEQ_VADInitFunction init,
                              OstraJitEQ_VADSetmodeFunction setmode, OstraJitEQ_VADFunction fn) {
  if (!inst) return -1;
  MainInst* m = Main(inst);
  PostDecodeVAD* v = &m->DSPinst.VADInst;
  v->VADState = vad;
  v->initFunction = init;
  v->setmodeFunction = setmode;
  v->VADFunction = fn;
  // Runs last because the state and all three callbacks must be in place before the detector is
  // started.
  DspVadInit(&m->DSPinst);
  return 0;
}

int OstraJitEQ_SetVADMode(void* inst, int mode) {
  if (!inst) return -1;
  PostDecodeVAD* v = &Main(inst)->DSPinst.VADInst;
  // The mode is kept even with no detector attached. If the detector refuses it, the call returns
  // -1 but leaves the error code as it was.
  v->VADMode = static_cast<int16_t>(mode);
  if (v->VADState && v->setmodeFunction && v->setmodeFunction(v->VADState, mode) < 0) return -1;
  return 0;
}

// The timestamp is kept in internal units and converted back only when scaling is set up and in
// effect for the stream.
int OstraJitEQ_GetSpeechTimeStamp(void* inst, uint32_t* timestamp) {
  if (!inst || !timestamp) return -1;
  MainInst* m = Main(inst);
  *timestamp = m->MCUinst.TSscalingInitialized && m->MCUinst.scalingFactor != kTSnoScaling
                   ? ScaleTimestampInternalToExternal(&m->MCUinst, m->DSPinst.videoSyncTimestamp)
                   : m->DSPinst.videoSyncTimestamp;
  return 0;
}

int OstraJitEQ_GetSpeechOutputType(void* inst, OstraJitEQOutputType* type) {
  if (!inst || !type) return -1;
  const DSPInst* dsp = &Main(inst)->DSPinst;
  const uint16_t mode = dsp->w16_mode & 0xFF;
  // The order of the tests matters. The background-noise flag overrides the mode, and noise modes
  // come before the detector's verdict. Expansion that has faded to a mute factor of zero is
  // reported as noise rather than concealment.
  if (dsp->w16_mode & kModeBGNOnly) *type = kOutputPLCtoCNG;
  else if (mode == kModeRFC3389CNG || mode == kModeCodecInternalCNG) *type = kOutputCNG;
  else if (dsp->lastDecodedVADPassive) *type = kOutputVADPassive;
  else if (mode == kModeExpand) *type = dsp->ExpandInst.w16_expandMuteFactor == 0 ? kOutputPLCtoCNG : kOutputPLC;
  else *type = kOutputNormal;
  return 0;
}

// Reading is destructive: the interval counters are cleared at the end, so a second reader would
// see just the time since the first. Sizes are in milliseconds, and the rates relate sample counts
// to the output since the last clearing.
int OstraJitEQ_GetNetworkStatistics(void* inst, OstraJitEQ_NetworkStatistics* stats) {
  if (!inst || !stats) return -1;
  MainInst* m = Main(inst);
  MCUInst* mcu = &m->MCUinst;
  DSPInst* dsp = &m->DSPinst;
  const Automode* am = &mcu->BufferStat_inst.Automode_inst;
  *stats = OstraJitEQ_NetworkStatistics{};
  if (dsp->fs > 0) {
    const int32_t content = PacketBufferGetSize(&mcu->PacketBuffer_inst, &mcu->codec_DB_inst);
    const int32_t inSb = std::max(0, dsp->endPosition - dsp->curPosition);
    // Undecoded and decoded audio are added: 480 samples in packets and 160 in the speech buffer
    // at 16 kHz give 40 ms. The 64-bit sum and the cap keep large values from wrapping.
    stats->currentBufferSize = static_cast<uint16_t>(
        std::min<int64_t>(65535, (int64_t{content} * 1000 + int64_t{inSb} * 1000) / dsp->fs));
    if (am->packetSpeechLenSamp > 0) {
      // The Q8 level is cut to whole packets and multiplied by their length: a level of 1024 with
      // 160-sample packets at 8 kHz is 4 * 20 = 80 ms.
      int32_t pref = (am->optBufLevel >> 8) * (am->packetSpeechLenSamp / (dsp->fs / 1000));
      if (am->extraDelayMs > 0) pref += am->extraDelayMs;
      stats->preferredBufferSize = static_cast<uint16_t>(std::clamp(pref, 0, 65535));
    }
  }
  stats->jitterPeaksFound = am->peakFound ? 1 : 0;
  const uint64_t elapsed = mcu->lastReportTS;
  stats->currentPacketLossRate = jiteq::Q14Rate(mcu->lostTS, elapsed);
  // Discards are counted in packets, so they are converted to samples first to match the elapsed
  // time: 3 packets of 160 count as 480.
  stats->currentDiscardRate =
      jiteq::Q14Rate(uint64_t{mcu->PacketBuffer_inst.discardedPackets} * mcu->PacketBuffer_inst.packSizeSamples, elapsed);
  stats->currentExpandRate = jiteq::Q14Rate(dsp->statInst.expandLength, elapsed);
  stats->currentPreemptiveRate = jiteq::Q14Rate(dsp->statInst.preemptiveLength, elapsed);
  stats->currentAccelerateRate = jiteq::Q14Rate(dsp->statInst.accelerateLength, elapsed);
  stats->clockDriftPPM = AutomodeMeanIatPPM(am);
  // Not cleared below, so this total keeps running until OstraJitEQ_Init.
  stats->addedSamples = static_cast<int32_t>(dsp->statInst.addedSamples);
  McuResetInCallStats(mcu);
  dsp->statInst.expandLength = 0;
  dsp->statInst.preemptiveLength = 0;
  dsp->statInst.accelerateLength = 0;
  return 0;
}

// Converts waiting times from output calls to milliseconds, so 3 calls of 10 ms give 30, and
// returns how many were written. The record is emptied afterwards, and entries beyond max_length
// are lost.
int OstraJitEQ_GetRawFrameWaitingTimes(void* inst, int max_length, int* waiting_times_ms) {
  if (!inst || !waiting_times_ms) return -1;
  MCUInst* mcu = &Main(inst)->MCUinst;
  const int n = std::min<int>(max_length, mcu->numWaitingTimes);
  // Oldest first: the ring starts after the newest entry once it is full.
  const int first = mcu->numWaitingTimes < kWaitingTimes ? 0 : mcu->nextWaitingTime;
  for (int i = 0; i < n; ++i)
    waiting_times_ms[i] = mcu->waitingTimes[(first + i) % kWaitingTimes] * mcu->millisecondsPerCall;
  mcu->numWaitingTimes = 0;
  mcu->nextWaitingTime = 0;
  return n;
}

// Lets callers reserve memory for the record without knowing its layout.
int OstraJitEQ_GetMasterSlaveInfoSize() { return static_cast<int>(sizeof(MasterSlaveInfo)); }

// Returns the last recorded failure. Successful calls do not clear it, apart from OstraJitEQ_Init,
// so it means something only right after a -1.
int OstraJitEQ_GetErrorCode(void* inst) {
  if (!inst) return -1;
  return Main(inst)->ErrorCode;
}

int OstraJitEQ_GetErrorName(int errorCode, char* errorName, int maxStrLen) {
  if (!errorName || maxStrLen <= 0) return -1;
  const char* name = ErrorNameOf(errorCode);
  const char* text = name ? name : "UNKNOWN_ERROR";
  // One byte is kept for the terminator, so a size of 5 yields at most 4 characters. An unknown
  // code still produces text, but the result is -1.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(maxStrLen - 1));
  std::memcpy(errorName, text, n);
  errorName[n] = '\0';
  return name ? 0 : -1;
}
