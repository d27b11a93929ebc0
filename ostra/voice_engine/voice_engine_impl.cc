/*
 * Creates the engine, counts its references and hands out its sub-interfaces. One object
 * implements them all, so Create and each GetInterface add a reference to the same count, and each
 * must be matched by a Delete or Release. Whichever call takes the count to 0 deletes the object,
 * which first terminates the engine. The static trace setters need no engine, and the helpers at
 * the end record errors for the sub-interface code.
 */
#include "ostra/voice_engine/voice_engine_impl.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
// Raised after each Create; the trace settings use it as their instance.
// Engines are made from one thread in this program.
int32_t gVoiceEngineInstanceCounter = 0;

// Builds a trace id without a channel. Before the first Create it is 99; after one Create it is
// 65536 + 99 = 65635.
int32_t CounterId() { return VoEId(gVoiceEngineInstanceCounter, -1); }

// Each sub-interface's GetInterface: null for no engine, else one more
// reference and the engine's implementation.
template <class Api>
Api* EngineInterface(VoiceEngine* voiceEngine) {
  if (voiceEngine == nullptr) return nullptr;
  // The cast is unchecked, so the pointer must come from Create. Returning the engine as Api then
  // adjusts the pointer to the right base, which is why the result must not be reinterpreted as
  // another interface.
  VoiceEngineImpl* engine = static_cast<VoiceEngineImpl*>(voiceEngine);
  engine->AddRef();
  return engine;
}
}  // namespace

// SharedData has to stay the first base: the other parts receive it through this, and constructors
// such as VoEVolumeControlImpl's already read the instance id from it.
VoiceEngineImpl::VoiceEngineImpl()
    : SharedData(),
      VoEAudioProcessingImpl(this),
      VoECallReportImpl(this),
      VoECodecImpl(this),
      VoEDtmfImpl(this),
      VoEEncryptionImpl(this),
      VoEExternalMediaImpl(this),
      VoEFileImpl(this),
      VoEHardwareImpl(this),
      VoEJitEqStatsImpl(this),
      VoENetworkImpl(this),
      VoERTP_RTCPImpl(this),
      VoEVideoSyncImpl(this),
      VoEVolumeControlImpl(this),
      VoEBaseImpl(this) {}

VoiceEngineImpl::~VoiceEngineImpl() {
  // The audio device calls back into this object from its own threads until
  // it is stopped: stop it here, before the bases' destructors take the
  // object apart under those calls.
  CriticalSectionScoped lock(crit_sec());
  // The scoped lock is released as this body ends, before any base is destroyed.
  TerminateInternal();
}

// fetch_add gives the old count, so 1 is added to return the new one; the first call from Create
// returns 1.
int VoiceEngineImpl::AddRef() { return _ref_count.fetch_add(1, std::memory_order_seq_cst) + 1; }

int VoiceEngineImpl::Release() {
  // Decrement and read are one atomic step, so two threads releasing together cannot both see 0.
  const int32_t remaining = _ref_count.fetch_sub(1, std::memory_order_seq_cst) - 1;
  if (remaining != 0) return remaining;
  // Traced before the delete, since the object must not be touched afterwards.
  Trace::Add(kTraceApiCall, kTraceVoice, -1, "VoiceEngineImpl self deleting (voiceEngine=0x%p)",
             static_cast<void*>(this));
  delete this;
  return 0;
}

VoiceEngine* VoiceEngine::Create() {
  VoiceEngineImpl* engine = new VoiceEngineImpl();
  // The count starts at 0, so this reference is the caller's own, given up through Delete.
  engine->AddRef();
  ++gVoiceEngineInstanceCounter;
  return engine;
}

// Gives up the caller's reference and clears the pointer, even if the engine lives on. With one
// sub-interface still held, the count goes from 2 to 1, a warning is traced and the result is
// still true; the later Release of that interface deletes the engine. False means just that the
// pointer was already null.
bool VoiceEngine::Delete(VoiceEngine*& voiceEngine) {
  if (voiceEngine == nullptr) return false;
  const int remaining = voiceEngine->Release();
  voiceEngine = nullptr;
  if (remaining != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, -1,
               "VoiceEngine::Delete did not release the very last reference.  %d references remain.", remaining);
  }
  return true;
}

int VoiceEngine::SetTraceFilter(unsigned int filter) {
  Trace::Add(kTraceApiCall, kTraceVoice, CounterId(), "SetTraceFilter(filter=0x%x)", filter);
  uint32_t oldFilter = 0;
  // The old filter must be read before it is replaced, as it decides whether the call is traced
  // again below.
  Trace::LevelFilter(oldFilter);
  const int32_t result = Trace::SetLevelFilter(filter);
  // Written once tracing is on, when it was off before.
  if (oldFilter == kTraceNone) {
    Trace::Add(kTraceApiCall, kTraceVoice, CounterId(), "SetTraceFilter(filter=0x%x)", filter);
  }
  return result;
}

int VoiceEngine::SetTraceFile(const char* fileNameUTF8, bool addFileCounter) {
  const int32_t result = Trace::SetTraceFile(fileNameUTF8, addFileCounter);
  // Traced after the switch, so that the line can reach the new file. A null name is replaced
  // because passing null to %s is undefined.
  Trace::Add(kTraceApiCall, kTraceVoice, CounterId(), "SetTraceFile(fileNameUTF8=%s, addFileCounter=%d)",
             fileNameUTF8 ? fileNameUTF8 : "(null)", addFileCounter);
  return result;
}

int VoiceEngine::SetTraceCallback(TraceCallback* callback) {
  Trace::Add(kTraceApiCall, kTraceVoice, CounterId(), "SetTraceCallback(callback=0x%p)",
             static_cast<void*>(callback));
  return Trace::SetTraceCallback(callback);
}

VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* e) { return EngineInterface<VoEAudioProcessing>(e); }
VoEBase* VoEBase::GetInterface(VoiceEngine* e) { return EngineInterface<VoEBase>(e); }
VoECodec* VoECodec::GetInterface(VoiceEngine* e) { return EngineInterface<VoECodec>(e); }
VoEDtmf* VoEDtmf::GetInterface(VoiceEngine* e) { return EngineInterface<VoEDtmf>(e); }
VoEExternalMedia* VoEExternalMedia::GetInterface(VoiceEngine* e) { return EngineInterface<VoEExternalMedia>(e); }
VoEFile* VoEFile::GetInterface(VoiceEngine* e) { return EngineInterface<VoEFile>(e); }
VoEHardware* VoEHardware::GetInterface(VoiceEngine* e) { return EngineInterface<VoEHardware>(e); }
VoEJitEqStats* VoEJitEqStats::GetInterface(VoiceEngine* e) { return EngineInterface<VoEJitEqStats>(e); }
VoENetwork* VoENetwork::GetInterface(VoiceEngine* e) { return EngineInterface<VoENetwork>(e); }
VoERTP_RTCP* VoERTP_RTCP::GetInterface(VoiceEngine* e) { return EngineInterface<VoERTP_RTCP>(e); }
VoEVideoSync* VoEVideoSync::GetInterface(VoiceEngine* e) { return EngineInterface<VoEVideoSync>(e); }
VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* e) { return EngineInterface<VoEVolumeControl>(e); }

// Reports through the log and sets the error code directly in the statistics, whereas
// VoENotSupported passes its text along with the error. Both return -1 so callers can return the
// result as it is.
int VoENotSupportedLogged(SharedData* shared, const char* name) {
  OSTRA_LOG(kLogError) << name << ": " << "not supported";
  shared->statistics().SetLastError(VE_FUNC_NOT_SUPPORTED);
  return -1;
}

// The text is optional; null selects the SetLastError form without a message.
void VoESetChannelNotFound(SharedData* shared, const char* text) {
  if (text) {
    shared->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, text);
  } else {
    shared->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError);
  }
}

int VoENotSupported(SharedData* shared, const char* text) {
  shared->SetLastError(VE_FUNC_NOT_SUPPORTED, kTraceError, text);
  return -1;
}

}  // namespace ostra
