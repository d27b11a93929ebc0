/*
 * Runs the jitter buffer engine for received audio as one master instance, plus a slave at index 1
 * when stereo is in use. Init builds the instances, AllocatePacketBuffer gives them packet memory
 * and AddCodec registers decoders. After that RecIn pushes packets in and RecOut pulls 10 ms
 * blocks out. Each block's length sets the sample rate that RecIn uses to stamp later arrivals.
 * AddSlave brings a second instance up to the master's settings. Public calls hold
 * jiteq_crit_sect_ while they touch this state, and the helpers ending in Safe, like LogError,
 * expect the caller to hold it already.
 */
#include "ostra/modules/audio_coding/acm_jiteq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ostra/system_wrappers/tick_util.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// JitEq's "RECOUT_ERROR_SAMPLEUNDERRUN": the block still comes out.
constexpr int kSampleUnderrun = 2003;

// The default label shares the voice case, so a value outside the enum also gives kPlayoutOn.
// AddSlave uses the same mapping, which keeps both instances on one mode.
OstraJitEQPlayoutMode MapPlayoutMode(AudioPlayoutMode mode) {
  switch (mode) {
    case fax: return kPlayoutFax;
    case streaming: return kPlayoutStreaming;
    case off: return kPlayoutOff;
    case voice:
    default: return kPlayoutOn;
  }
}

// The engine stores the VAD as an opaque pointer and calls it back through these three functions.
// Each casts the pointer back to VadInst, the type EnableVADByIdxSafe handed over. Casting the
// OstraVad functions to a void* signature instead would make the calls undefined behaviour.
int VadInitTrampoline(void* inst) { return OstraVad_Init(static_cast<VadInst*>(inst)); }
int VadSetModeTrampoline(void* inst, int mode) { return OstraVad_set_mode(static_cast<VadInst*>(inst), mode); }
int VadProcessTrampoline(void* inst, int fs, const int16_t* frame, int len) {
  return OstraVad_Process(static_cast<VadInst*>(inst), fs, frame, len);
}

}  // namespace

ACMJitEQ::ACMJitEQ(int32_t id)
    : id_(id),
      // Recursive: Init enables VAD through EnableVAD, which takes it again.
      jiteq_crit_sect_(CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      decode_lock_(RWLockWrapper::CreateRWLock()),
      callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()) {}

// RemoveSlavesSafe has already freed and nulled the slave's VAD, so the loop cannot free it twice
// and is there for the master's. VAD handles need this explicit OstraVad_Free, while the instance
// and packet memory go with their owning members. The scoped lock is released at the end of the
// body, before the members are destroyed.
ACMJitEQ::~ACMJitEQ() {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  RemoveSlavesSafe();
  for (auto*& vad : ptr_vad_inst_) {
    if (vad) OstraVad_Free(vad);
    vad = nullptr;
  }
}

// Works for an instance that was never assigned: a null inst_[idx] is reported as code 0, which
// lets InitByIdxSafe log an AssignSize failure. Both buffers are zeroed and one byte longer than
// the length passed along (41 for 40, 50 for 49), so a name that fills the limit still ends in a
// zero.
void ACMJitEQ::LogError(const char* jiteq_func_name, int16_t idx) const {
  char error_name[41] = {0};
  int error_code = inst_[idx] ? OstraJitEQ_GetErrorCode(inst_[idx]) : 0;
  OstraJitEQ_GetErrorName(error_code, error_name, 40);
  char func[50] = {0};
  std::strncpy(func, jiteq_func_name, 49);
  Trace::Add(kTraceError, kTraceAudioCoding, id_, "JitEq-%d Error in function %s, error-code: %d, error-string:  %s",
             idx, func, error_code, error_name);
}

// Can be called again to rebuild the instances. On a first run vad_status_ is still false, so the
// loop skips VAD and the closing EnableVAD attaches it. On a later run the loop reattaches it,
// because the new instances know nothing of the old one, and EnableVAD returns at once. A failure
// stops the loop, leaving earlier instances set up.
int32_t ACMJitEQ::Init() {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  for (int16_t idx = 0; idx < Instances(); ++idx) {
    if (InitByIdxSafe(idx) < 0) return -1;
    // The old VAD is freed after InitByIdxSafe has replaced the instance that pointed at it, so no
    // live instance is left holding a freed handle.
    if (ptr_vad_inst_[idx]) {
      OstraVad_Free(ptr_vad_inst_[idx]);
      ptr_vad_inst_[idx] = nullptr;
    }
    if (vad_status_ && EnableVADByIdxSafe(idx) < 0) {
      // An instance without its VAD is not kept: the VAD, the memory and the pointer are dropped
      // and the flag cleared, so later calls report it as not initialized.
      if (ptr_vad_inst_[idx]) OstraVad_Free(ptr_vad_inst_[idx]);
      ptr_vad_inst_[idx] = nullptr;
      inst_mem_[idx].reset();
      inst_[idx] = nullptr;
      is_initialized_[idx] = false;
      return -1;
    }
    is_initialized_[idx] = true;
  }
  return EnableVAD() < 0 ? -1 : 0;
}

// Builds one engine instance in three steps: ask for the size, allocate, then assign and
// initialize at 8000 Hz. inst_[idx] refers to the block owned by inst_mem_[idx], so the two are
// cleared together. If the size query fails, an existing instance is left untouched; any later
// failure clears is_initialized_[idx], which the other methods test before using the instance.
int16_t ACMJitEQ::InitByIdxSafe(int16_t idx) {
  int memory_size_bytes = 0;
  if (OstraJitEQ_AssignSize(&memory_size_bytes) != 0) {
    LogError("AssignSize", idx);
    return -1;
  }
  // The old block is released before the new one is requested, so the two are not held at the same
  // time. Settings made on the old instance are lost with it.
  inst_mem_[idx].reset();
  inst_[idx] = nullptr;
  inst_mem_[idx].reset(new (std::nothrow) uint8_t[memory_size_bytes]);
  if (!inst_mem_[idx]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "InitByIdxSafe: JitEq Initialization error: could not allocate memory for JitEq");
    is_initialized_[idx] = false;
    return -1;
  }
  if (OstraJitEQ_Assign(&inst_[idx], inst_mem_[idx].get()) != 0) {
    LogError("Assign", idx);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "InitByIdxSafe: JitEq Initialization error: could not Assign");
    inst_mem_[idx].reset();
    inst_[idx] = nullptr;
    is_initialized_[idx] = false;
    return -1;
  }
  if (OstraJitEQ_Init(inst_[idx], 8000) != 0) {
    LogError("Init", idx);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "InitByIdxSafe: JitEq Initialization error: could not initialize JitEq");
    is_initialized_[idx] = false;
    return -1;
  }
  is_initialized_[idx] = true;
  return 0;
}

// The order matters: the VAD has to exist before it can be attached, and it is attached before the
// mode is set through the engine. An existing VAD is reused. One that was created but could not be
// attached or configured stays in ptr_vad_inst_[idx], where a retry, Init or the destructor picks
// it up.
int16_t ACMJitEQ::EnableVADByIdxSafe(int16_t idx) {
  if (ptr_vad_inst_[idx] == nullptr && OstraVad_Create(&ptr_vad_inst_[idx]) < 0) {
    ptr_vad_inst_[idx] = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitEq Initialization error: could not create VAD");
    return -1;
  }
  if (OstraJitEQ_SetVADInstance(inst_[idx], ptr_vad_inst_[idx], VadInitTrampoline, VadSetModeTrampoline,
                                VadProcessTrampoline) != 0) {
    LogError("setVADinstance", idx);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitEq Initialization error: could not set VAD instance");
    return -1;
  }
  if (OstraJitEQ_SetVADMode(inst_[idx], vad_mode_) != 0) {
    LogError("setVADmode", idx);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitEq Initialization error: could not set VAD mode");
    return -1;
  }
  return 0;
}

// Needs an initialized master and does nothing if VAD is already on. vad_status_ is set last, so a
// failed attempt leaves it false and can be repeated. The remembered activity restarts as passive,
// so a concealment block that comes before any decoded speech is reported as passive.
int32_t ACMJitEQ::EnableVAD() {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (vad_status_) return 0;
  // Only the master has a post-decode VAD; the slave follows its decision.
  if (!is_initialized_[0]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "SetVADStatus: JitEq is not initialized.");
    return -1;
  }
  if (EnableVADByIdxSafe(0) < 0) return -1;
  previous_audio_activity_ = AudioFrame::kVadPassive;
  vad_status_ = true;
  return 0;
}

int32_t ACMJitEQ::AllocatePacketBuffer(const OstraJitEQDecoder* used_codecs, int16_t num_codecs) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  for (int16_t idx = 0; idx < Instances(); ++idx) {
    if (AllocatePacketBufferByIdxSafe(used_codecs, num_codecs, idx) < 0) return -1;
  }
  return 0;
}

// Asks the engine how much packet memory the given decoders need, allocates it and hands it over.
// The instance must be initialized first. packet_buffer_[idx] keeps ownership, so it has to
// outlive the instance's use of it.
int16_t ACMJitEQ::AllocatePacketBufferByIdxSafe(const OstraJitEQDecoder* used_codecs, int16_t num_codecs,
                                                int16_t idx) {
  if (!is_initialized_[idx]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AllocatePacketBufferByIdxSafe: JitEq is not initialized.");
    return -1;
  }
  int max_num_packets = 0;
  int buffer_size_bytes = 0;
  int overhead = 0;
  if (OstraJitEQ_GetRecommendedBufferSize(inst_[idx], used_codecs, num_codecs, 4, &max_num_packets,
                                          &buffer_size_bytes, &overhead) != 0) {
    LogError("GetRecommendedBufferSize", idx);
    return -1;
  }
  // The master starts the minima and the slave can only lower them, so index 0 has to be handled
  // first. With 50 packets for the master and 40 for the slave, min_of_max_num_packets_ ends at
  // 40. The overhead is taken from the master alone.
  if (idx == 0) {
    min_of_max_num_packets_ = max_num_packets;
    min_of_buffer_size_bytes_ = buffer_size_bytes;
    per_packet_overhead_bytes_ = overhead;
  } else {
    min_of_max_num_packets_ = std::min(min_of_max_num_packets_, max_num_packets);
    min_of_buffer_size_bytes_ = std::min(min_of_buffer_size_bytes_, buffer_size_bytes);
  }
  packet_buffer_[idx].reset(new (std::nothrow) uint8_t[buffer_size_bytes]);
  if (!packet_buffer_[idx]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AllocatePacketBufferByIdxSafe: JitEq Initialization error: could not allocate memory for JitEq "
               "Packet Buffer");
    return -1;
  }
  if (OstraJitEQ_AssignBuffer(inst_[idx], max_num_packets, packet_buffer_[idx].get(), buffer_size_bytes) != 0) {
    LogError("AssignBuffer", idx);
    return -1;
  }
  return 0;
}

// The call expression is evaluated once per instance and must use the loop's idx to pick it. The
// macro returns -1 from the enclosing method at the first uninitialized or failing instance, so
// code after it runs only when all instances accepted the call. If the master succeeds and the
// slave fails, the master keeps the new setting while the method reports failure.
#define ACM_JITEQ_FOR_EACH(name, call)                                                              \
  for (int16_t idx = 0; idx < Instances(); ++idx) {                                                 \
    if (!is_initialized_[idx]) {                                                                    \
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s: JitEq is not initialized.", name);       \
      return -1;                                                                                    \
    }                                                                                               \
    if ((call) != 0) {                                                                              \
      LogError(name, idx);                                                                          \
      return -1;                                                                                    \
    }                                                                                               \
  }

// The delay is remembered only after all instances took it, and AddSlave later applies the
// remembered value to a new slave.
int32_t ACMJitEQ::SetExtraDelay(int32_t delay_in_ms) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  ACM_JITEQ_FOR_EACH("SetExtraDelay", OstraJitEQ_SetExtraDelay(inst_[idx], delay_in_ms));
  extra_delay_ = delay_in_ms;
  return 0;
}

// The engine is called only when the value changes, so repeating the current setting succeeds even
// before Init. A failed change returns inside the macro and leaves avt_playout_ as it was, so the
// next attempt is not mistaken for a repeat.
int32_t ACMJitEQ::SetAVTPlayout(bool enable) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (avt_playout_ != enable) {
    ACM_JITEQ_FOR_EACH("SetAVTPlayout", OstraJitEQ_SetAVTPlayout(inst_[idx], enable ? 1 : 0));
  }
  avt_playout_ = enable;
  return 0;
}

bool ACMJitEQ::AVTPlayout() const {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  return avt_playout_;
}

// Follows the same pattern as SetAVTPlayout: an unchanged mode skips the engine, and playout_mode_
// is updated only after success. It holds the caller's enum value, which is mapped again whenever
// it is applied.
int32_t ACMJitEQ::SetPlayoutMode(AudioPlayoutMode mode) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (playout_mode_ != mode) {
    ACM_JITEQ_FOR_EACH("SetPlayoutMode", OstraJitEQ_SetPlayoutMode(inst_[idx], MapPlayoutMode(mode)));
  }
  playout_mode_ = mode;
  return 0;
}

AudioPlayoutMode ACMJitEQ::PlayoutMode() const {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  return playout_mode_;
}

// Accepts 0 to 3. While VAD is off the mode is just stored, and EnableVADByIdxSafe applies it when
// VAD is turned on. While it is on, the master has to accept the mode before vad_mode_ changes.
int32_t ACMJitEQ::SetVADMode(int16_t mode) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (mode < 0 || mode > 3) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "SetVADMode: JitEq error: could not set VAD mode, mode is not supported");
    return -1;
  }
  if (vad_status_) {
    if (!is_initialized_[0]) return -1;
    if (OstraJitEQ_SetVADMode(inst_[0], mode) != 0) {
      LogError("SetVADmode", 0);
      return -1;
    }
  }
  vad_mode_ = mode;
  return 0;
}

int16_t ACMJitEQ::VADMode() const {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  return vad_mode_;
}

// The cast carries the number over unchanged, so ACMBackgroundNoiseMode and OstraJitEQBGNMode must
// keep matching values; BackgroundNoiseMode casts back the same way. The mode is not stored in
// this class, which is why AddSlave reads it from the master.
int16_t ACMJitEQ::SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  ACM_JITEQ_FOR_EACH("SetBGNMode", OstraJitEQ_SetBGNMode(inst_[idx], static_cast<OstraJitEQBGNMode>(mode)));
  return 0;
}

int16_t ACMJitEQ::BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (!is_initialized_[0]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "BackgroundNoiseMode: JitEq is not initialized.");
    return -1;
  }
  OstraJitEQBGNMode bgn = kBGNOn;
  if (OstraJitEQ_GetBGNMode(inst_[0], &bgn) != 0) {
    LogError("OstraJitEQ_GetBGNMode", 0);
    return -1;
  }
  mode = static_cast<ACMBackgroundNoiseMode>(bgn);
  return 0;
}

int32_t ACMJitEQ::FlushBuffers() {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  ACM_JITEQ_FOR_EACH("FlushBuffers", OstraJitEQ_FlushBuffers(inst_[idx]));
  return 0;
}

int32_t ACMJitEQ::CurrentSampFreqHz() const {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (!is_initialized_[0]) return -1;
  return static_cast<int32_t>(current_samp_freq_khz_ * 1000);
}

// Registers a decoder with one instance only. A stereo codec therefore takes two calls, one with
// to_master true and one with it false, the second after AddSlave has initialized index 1.
int16_t ACMJitEQ::AddCodec(OstraJitEQ_CodecDef* codec_def, bool to_master) {
  if (codec_def == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitEQ::AddCodec: error, codec_def is NULL");
    return -1;
  }
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  const int16_t idx = to_master ? 0 : 1;
  if (!is_initialized_[idx]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitEQ::AddCodec: JitEq is not initialized.");
    return -1;
  }
  if (OstraJitEQ_CodecDbAdd(inst_[idx], codec_def) != 0) {
    LogError("CodecDB_Add", idx);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitEQ::AddCodec: JitEq, error in adding codec");
    return -1;
  }
  return 0;
}

// Both range markers are exclusive, so neither kDecoderReservedStart nor kDecoderReservedEnd can
// be removed. The master's entry goes first. For stereo the slave's follows if a slave exists;
// without one the call still succeeds.
int16_t ACMJitEQ::RemoveCodec(OstraJitEQDecoder codec_idx, bool is_stereo) {
  if (codec_idx <= kDecoderReservedStart || codec_idx >= kDecoderReservedEnd) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "RemoveCodec: JitEq error: could not Remove Codec, codec index out of range");
    return -1;
  }
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (!is_initialized_[0]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RemoveCodec: JitEq is not initialized.");
    return -1;
  }
  if (OstraJitEQ_CodecDbRemove(inst_[0], codec_idx) != 0) {
    LogError("CodecDB_Remove", 0);
    return -1;
  }
  if (is_stereo && num_slaves_ > 0 && is_initialized_[1]) {
    if (OstraJitEQ_CodecDbRemove(inst_[1], codec_idx) != 0) {
      LogError("CodecDB_Remove", 1);
      return -1;
    }
  }
  return 0;
}

int32_t ACMJitEQ::PlayoutTimestamp(uint32_t& timestamp) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (!is_initialized_[0]) return -1;
  if (OstraJitEQ_GetSpeechTimeStamp(inst_[0], &timestamp) != 0) {
    LogError("GetSpeechTimeStamp", 0);
    return -1;
  }
  return 0;
}

// Chooses the branch RecOut takes. RecIn does not look at this flag but at the channel count in
// each packet's header, so the two have to agree. Setting it to true without an initialized slave
// makes RecOut return -1.
void ACMJitEQ::SetReceivedStereo(bool received_stereo) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  received_stereo_ = received_stereo;
}

// Creates the stereo partner of the master, or returns 0 at once if there is one. The master has
// to be initialized already, since its noise mode is read here. num_slaves_ is raised only after
// the instance, its packet buffer and the shared info block exist, so a failure before that point
// lets a later call start over.
int16_t ACMJitEQ::AddSlave(const OstraJitEQDecoder* used_codecs, int16_t num_codecs) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (num_slaves_ > 0) return 0;
  const int16_t slave = 1;
  if (InitByIdxSafe(slave) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not Initialize");
    return -1;
  }
  if (AllocatePacketBufferByIdxSafe(used_codecs, num_codecs, slave) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not Allocate Packet Buffer");
    return -1;
  }
  // The trailing parentheses zero the block, so the first master and slave pull does not start
  // from indeterminate bytes.
  master_slave_info_.reset(new (std::nothrow) uint8_t[OstraJitEQ_GetMasterSlaveInfoSize()]());
  if (!master_slave_info_) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AddSlave: AddSlave Failed, Could not Allocate memory for Master-Slave Info");
    return -1;
  }
  num_slaves_ = 1;
  is_initialized_[slave] = true;
  // A new instance has none of the settings made earlier, since those calls reached only the
  // instances that existed then. Delay, AVT playout and playout mode are replayed from the stored
  // members, and the noise mode is copied from the master.
  if (OstraJitEQ_SetExtraDelay(inst_[slave], extra_delay_) != 0) {
    LogError("SetExtraDelay", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set delay");
    return -1;
  }
  if (OstraJitEQ_SetAVTPlayout(inst_[slave], avt_playout_ ? 1 : 0) != 0) {
    LogError("SetAVTPlayout", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set AVT playout.");
    return -1;
  }
  OstraJitEQBGNMode bgn = kBGNOn;
  if (OstraJitEQ_GetBGNMode(inst_[0], &bgn) != 0) {
    LogError("GetBGNMode", 0);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AAddSlave: AddSlave Failed, Could not Get BGN form Master.");
    return -1;
  }
  if (OstraJitEQ_SetBGNMode(inst_[slave], bgn) != 0) {
    LogError("SetBGNMode", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set BGN mode.");
    return -1;
  }
  if (OstraJitEQ_SetPlayoutMode(inst_[slave], MapPlayoutMode(playout_mode_)) != 0) {
    LogError("SetPlayoutMode", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not Set Playout Mode.");
    return -1;
  }
  return 0;
}

void ACMJitEQ::RemoveSlaves() {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  RemoveSlavesSafe();
}

// The caller must hold jiteq_crit_sect_. The instance goes before the VAD it points to, and
// is_initialized_[1] is cleared so that stereo calls are refused. Calling it with no slave is
// harmless, as the resets and the null check then have nothing to release.
void ACMJitEQ::RemoveSlavesSafe() {
  inst_mem_[1].reset();
  inst_[1] = nullptr;
  packet_buffer_[1].reset();
  if (ptr_vad_inst_[1]) OstraVad_Free(ptr_vad_inst_[1]);
  ptr_vad_inst_[1] = nullptr;
  is_initialized_[1] = false;
  master_slave_info_.reset();
  num_slaves_ = 0;
}

// Reports the master's figures only. The engine's counters are copied before the waiting times are
// fetched, so when that second query fails the caller gets -1 with the first group of fields
// already filled in.
int32_t ACMJitEQ::NetworkStatistics(ACMNetworkStatistics* statistics) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  if (!is_initialized_[0]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "NetworkStatistics: JitEq is not initialized.");
    return -1;
  }
  OstraJitEQ_NetworkStatistics stats;
  if (OstraJitEQ_GetNetworkStatistics(inst_[0], &stats) != 0) {
    LogError("getNetworkStatistics", 0);
    return -1;
  }
  statistics->currentBufferSize = stats.currentBufferSize;
  statistics->preferredBufferSize = stats.preferredBufferSize;
  statistics->jitterPeaksFound = stats.jitterPeaksFound != 0;
  statistics->currentPacketLossRate = stats.currentPacketLossRate;
  statistics->currentDiscardRate = stats.currentDiscardRate;
  statistics->currentExpandRate = stats.currentExpandRate;
  statistics->currentPreemptiveRate = stats.currentPreemptiveRate;
  statistics->currentAccelerateRate = stats.currentAccelerateRate;
  statistics->clockDriftPPM = stats.clockDriftPPM;
  statistics->addedSamples = stats.addedSamples;
  int waiting[100];
  int count = OstraJitEQ_GetRawFrameWaitingTimes(inst_[0], 100, waiting);
  if (count < 0) {
    LogError("getRawFrameWaitingTimes", 0);
    return -1;
  }
  // Sorting gives the minimum, maximum and median directly. For waits of 10, 20, 25 and 40 ms the
  // median is (20 + 25) / 2 = 22 in integer division, and the mean is 95 / 4 = 23.75, cut to 23.
  // At most 100 values are fetched. With none, all four fields are set to -1, which keeps "no
  // data" apart from a real wait of 0 ms.
  if (count > 0) {
    std::sort(waiting, waiting + count);
    statistics->medianWaitingTimeMs =
        (count % 2 == 0) ? (waiting[count / 2 - 1] + waiting[count / 2]) / 2 : waiting[count / 2];
    statistics->minWaitingTimeMs = waiting[0];
    statistics->maxWaitingTimeMs = waiting[count - 1];
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += waiting[i];
    statistics->meanWaitingTimeMs = static_cast<int>(sum / count);
  } else {
    statistics->meanWaitingTimeMs = statistics->medianWaitingTimeMs = -1;
    statistics->minWaitingTimeMs = statistics->maxWaitingTimeMs = -1;
  }
  return 0;
}

// Copies the RTP header fields into the engine's own struct and pushes the payload with its
// arrival time. A two-channel packet is split between master and slave, and any other goes whole
// to the master.
int32_t ACMJitEQ::RecIn(const uint8_t* incoming_payload, int32_t payload_length, const OstraRTPHeader& rtp_info) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  const uint32_t now_ms = static_cast<uint32_t>(TickTime::MillisecondTimestamp());
  // Arrival time is expressed in samples at the current playout rate: at 16 kHz, 1000 ms becomes
  // 16000. Keeping the low 26 bits of the clock limits it to 67108863 ms, and even at 48 kHz the
  // product, about 3.22 billion, fits in 32 bits. Without the mask the conversion to uint32_t
  // could go out of range.
  const uint32_t arrival = static_cast<uint32_t>((now_ms & 0x03FFFFFF) * current_samp_freq_khz_);
  OstraJitEQ_RTPInfo info;
  info.payloadType = rtp_info.header.payloadType;
  info.sequenceNumber = rtp_info.header.sequenceNumber;
  info.timeStamp = rtp_info.header.timestamp;
  info.SSRC = rtp_info.header.ssrc;
  info.markerBit = rtp_info.header.markerBit ? 1 : 0;
  if (!is_initialized_[0]) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitEq is not initialized.");
    return -1;
  }
  if (rtp_info.audio.channel == 2) {
    if (!is_initialized_[1]) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitEq is not initialized.");
      return -1;
    }
    // The payload must hold two encoded channels of equal size, one after the other. Of 320 bytes,
    // the master gets 0 to 159 and the slave 160 to 319. Both pushes use the same sequence number,
    // timestamp and arrival time, so the instances see the same packet history. If the slave's
    // push fails, the master already has its half.
    const int16_t half = static_cast<int16_t>(payload_length / 2);
    if (OstraJitEQ_RecInRTPStruct(inst_[0], &info, incoming_payload, half, arrival) != 0) {
      LogError("RecInRTPStruct", 0);
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitEq, error in pushing in Master");
      return -1;
    }
    if (OstraJitEQ_RecInRTPStruct(inst_[1], &info, incoming_payload + half, half, arrival) != 0) {
      LogError("RecInRTPStruct", 1);
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitEq, error in pushing in Slave");
      return -1;
    }
  } else if (OstraJitEQ_RecInRTPStruct(inst_[0], &info, incoming_payload, static_cast<int16_t>(payload_length),
                                       arrival) != 0) {
    LogError("RecInRTPStruct", 0);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitEq, error in pushing in Master");
    return -1;
  }
  return 0;
}

// Pulls one block, interleaves it if stereo, then derives the sample rate and labels the frame
// with activity and speech type. On an error other than a sample underrun it returns -1 before the
// rate and the labels are updated.
int32_t ACMJitEQ::RecOut(AudioFrame& audio_frame) {
  CriticalSectionScoped lock(*jiteq_crit_sect_);
  int16_t payload_len = 0;
  OstraJitEQOutputType type = kOutputNormal;
  if (received_stereo_) {
    if (!is_initialized_[0] || !is_initialized_[1]) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitEq is not initialized.");
      return -1;
    }
    int16_t slave_len = 0;
    {
      // decode_lock_ is taken while jiteq_crit_sect_ is held and covers just the engine's pull.
      // Code that needs both locks has to take them in this order, or two threads could block each
      // other.
      WriteLockScoped decode(*decode_lock_);
      // The master is pulled first and the slave second, both with the same info block, which
      // links the slave's playout to the master's. The last argument is 1 for the master and 0 for
      // the slave.
      if (OstraJitEQ_RecOutMasterSlave(inst_[0], master_out_, &payload_len, master_slave_info_.get(), 1) != 0) {
        LogError("RecOutMasterSlave", 0);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitEq, error in pulling out for master");
        // An underrun is logged but not fatal, because the engine still delivers a block. The
        // absolute value is compared, so the sign of the reported code does not matter.
        if (std::abs(OstraJitEQ_GetErrorCode(inst_[0])) != kSampleUnderrun) return -1;
      }
      if (OstraJitEQ_RecOutMasterSlave(inst_[1], slave_out_, &slave_len, master_slave_info_.get(), 0) != 0) {
        LogError("RecOutMasterSlave", 1);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitEq, error in pulling out for slave");
        if (std::abs(OstraJitEQ_GetErrorCode(inst_[1])) != kSampleUnderrun) return -1;
      }
    }
    // Interleaving writes two samples for each one in the block, so a channel may fill at most
    // half of the frame's data array. The check must come before the padding and the copy, which
    // both rely on payload_len.
    if (payload_len < 0 || payload_len > AudioFrame::kMaxDataSizeSamples / 2) return -1;
    if (slave_len != payload_len) {
      Trace::Add(kTraceWarning, kTraceAudioCoding, id_,
                 "RecOut: mismatch between the lenght of the decoded audio by Master (%d samples) and Slave (%d "
                 "samples).",
                 payload_len, slave_len);
      // The master's length decides the block. If it gave 160 samples and the slave 80, slave
      // positions 80 to 159 are zeroed so that old samples are not played. A negative slave length
      // counts as 0, and extra slave samples are ignored by the copy below.
      if (slave_len < payload_len) {
        std::memset(slave_out_ + std::max<int16_t>(slave_len, 0), 0,
                    (payload_len - std::max<int16_t>(slave_len, 0)) * sizeof(int16_t));
      }
    }
    for (int i = 0; i < payload_len; ++i) {
      audio_frame.data_[2 * i] = master_out_[i];
      audio_frame.data_[2 * i + 1] = slave_out_[i];
    }
    audio_frame.num_channels_ = 2;
    OstraJitEQOutputType master_type = kOutputNormal;
    OstraJitEQOutputType slave_type = kOutputNormal;
    OstraJitEQ_GetSpeechOutputType(inst_[0], &master_type);
    OstraJitEQ_GetSpeechOutputType(inst_[1], &slave_type);
    // Normal output on either channel marks the whole frame as normal, so speech on one side is
    // not labelled as noise or concealment. Otherwise the master's type stands for both.
    type = (master_type == kOutputNormal || slave_type == kOutputNormal) ? kOutputNormal : master_type;
  } else {
    if (!is_initialized_[0]) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitEq is not initialized.");
      return -1;
    }
    {
      WriteLockScoped decode(*decode_lock_);
      if (OstraJitEQ_RecOut(inst_[0], audio_frame.data_, &payload_len) != 0) {
        LogError("RecOut", 0);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitEq, error in pulling out for mono case");
        if (std::abs(OstraJitEQ_GetErrorCode(inst_[0])) != kSampleUnderrun) return -1;
      }
    }
    OstraJitEQ_GetSpeechOutputType(inst_[0], &type);
    audio_frame.num_channels_ = 1;
  }
  // A block lasts 10 ms, so its length gives the rate: 160 samples become 16.0 kHz and 16000 Hz.
  // RecIn uses the stored kHz value for the next arrival times, so a change of decoder rate takes
  // effect there after the first block at the new rate.
  audio_frame.samples_per_channel_ = payload_len;
  current_samp_freq_khz_ = payload_len / 10.0f;
  audio_frame.sample_rate_hz_ = payload_len * 100;
  if (vad_status_) {
    switch (type) {
      case kOutputNormal:
        audio_frame.vad_activity_ = AudioFrame::kVadActive;
        audio_frame.speech_type_ = AudioFrame::kNormalSpeech;
        break;
      case kOutputVADPassive:
        audio_frame.vad_activity_ = AudioFrame::kVadPassive;
        audio_frame.speech_type_ = AudioFrame::kNormalSpeech;
        break;
      case kOutputCNG:
        audio_frame.vad_activity_ = AudioFrame::kVadPassive;
        audio_frame.speech_type_ = AudioFrame::kCNG;
        break;
      case kOutputPLC:
        // Concealment carries no activity decision of its own, so it repeats that of the previous
        // block: a loss in the middle of speech stays active, one during silence stays passive.
        audio_frame.vad_activity_ = previous_audio_activity_;
        audio_frame.speech_type_ = AudioFrame::kPLC;
        break;
      case kOutputPLCtoCNG:
        audio_frame.vad_activity_ = AudioFrame::kVadPassive;
        audio_frame.speech_type_ = AudioFrame::kPLCCNG;
        break;
      default:
        audio_frame.vad_activity_ = AudioFrame::kVadPassive;
        audio_frame.speech_type_ = AudioFrame::kUndefined;
    }
    previous_audio_activity_ = audio_frame.vad_activity_;
  } else {
    audio_frame.vad_activity_ = AudioFrame::kVadUnknown;
    if (type == kOutputVADPassive) {
      Trace::Add(kTraceWarning, kTraceAudioCoding, id_,
                 "RecOut: JitEq returned kVadPassive while vad_status_ is false.");
      audio_frame.speech_type_ = AudioFrame::kNormalSpeech;
    } else {
      // The engine's type is passed on by number, so the output types that reach this cast must
      // have the same values as their AudioFrame::SpeechType counterparts.
      audio_frame.speech_type_ = static_cast<AudioFrame::SpeechType>(type);
    }
    previous_audio_activity_ = AudioFrame::kVadUnknown;
  }
  return 0;
}

}  // namespace ostra
