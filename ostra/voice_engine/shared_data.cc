#include "ostra/voice_engine/shared_data.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/transmit_mixer.h"

namespace ostra {

namespace {
// Raised once per engine; engines are made from one thread in this program.
int32_t gSharedDataCounter = 0;

uint32_t NextInstanceId() { return static_cast<uint32_t>(++gSharedDataCounter); }
}  // namespace

SharedData::SharedData()
    : _instanceId(NextInstanceId()),
      // Recursive: Terminate deletes each channel through DeleteChannel,
      // which takes it again.
      _apiCritPtr(CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _channelManager(_instanceId),
      _engineStatistics(_instanceId),
      _moduleProcessThreadPtr(ProcessThread::CreateProcessThread()) {
  Trace::CreateTrace();
  Trace::SetLevelFilter(kTraceStateInfo | kTraceWarning | kTraceError | kTraceCritical | kTraceApiCall);
  if (OutputMixer::Create(_outputMixerPtr, _instanceId) == 0) {
    _outputMixerPtr->SetEngineInformation(_engineStatistics);
  }
  if (TransmitMixer::Create(_transmitMixerPtr, _instanceId) == 0) {
    _transmitMixerPtr->SetEngineInformation(*_moduleProcessThreadPtr, _engineStatistics, _channelManager);
  }
}

SharedData::~SharedData() {
  OutputMixer::Destroy(_outputMixerPtr);
  TransmitMixer::Destroy(_transmitMixerPtr);
  if (_audioDevicePtr) _audioDevicePtr->Release();
  delete _apiCritPtr;
  ProcessThread::DestroyProcessThread(_moduleProcessThreadPtr);
  Trace::ReturnTrace();
  if (_audioProcessingOwned) AudioProcessing::Destroy(_audioProcessingModulePtr);
  // The channel manager goes last with the members, deleting any channel
  // still there.
}

void SharedData::set_audio_device(AudioDeviceModule* audio_device) {
  if (audio_device) audio_device->AddRef();
  if (_audioDevicePtr) _audioDevicePtr->Release();
  _audioDevicePtr = audio_device;
}

void SharedData::set_audio_processing(AudioProcessing* audio_processing, bool owned) {
  if (audio_processing != _audioProcessingModulePtr) {
    AudioProcessing* old = _audioProcessingModulePtr;
    const bool oldOwned = _audioProcessingOwned;
    _audioProcessingModulePtr = audio_processing;
    _audioProcessingOwned = audio_processing != nullptr && owned;
    // The mixers forget the old module before it goes.
    if (_transmitMixerPtr) _transmitMixerPtr->SetAudioProcessingModule(audio_processing);
    if (_outputMixerPtr) _outputMixerPtr->SetAudioProcessingModule(audio_processing);
    if (old && oldOwned) AudioProcessing::Destroy(old);
    return;
  }
  if (audio_processing) _audioProcessingOwned = owned;
  if (_transmitMixerPtr) _transmitMixerPtr->SetAudioProcessingModule(audio_processing);
  if (_outputMixerPtr) _outputMixerPtr->SetAudioProcessingModule(audio_processing);
}

uint16_t SharedData::NumOfSendingChannels() {
  int32_t count = _channelManager.NumOfChannels();
  if (count <= 0) return 0;
  int32_t ids[ChannelManagerBase::KMaxNumberOfItems];
  _channelManager.GetChannelIds(ids, count);
  uint16_t sending = 0;
  for (int32_t i = 0; i < count; ++i) {
    ScopedChannel sc(_channelManager, ids[i]);
    voe::Channel* channel = sc.ChannelPtr();
    if (channel && channel->Sending()) ++sending;
  }
  return sending;
}

void SharedData::SetLastError(int32_t error) const { _engineStatistics.SetLastError(error); }

void SharedData::SetLastError(int32_t error, TraceLevel level) const { _engineStatistics.SetLastError(error, level); }

void SharedData::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  _engineStatistics.SetLastError(error, level, msg);
}

}  // namespace ostra
