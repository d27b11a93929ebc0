// The base API's channel operations and the device-level starts and stops
// they drive.
#include <cstring>

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"
#include "ostra/voice_engine/voe_base_impl.h"

namespace ostra {

namespace {
bool PortInRange(int port, int lowest) { return port >= lowest && port <= 65535; }
}  // namespace

#define VOE_BASE_CHECK_INIT() VOE_CHECK_INIT(shared_)

int VoEBaseImpl::CreateChannel() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "CreateChannel()");
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHECK_INIT();

  int32_t channelId = -1;
  if (!shared_->channel_manager().CreateChannel(channelId)) {
    shared_->SetLastError(VE_CHANNEL_NOT_CREATED, kTraceError, "CreateChannel() failed to allocate memory for channel");
    return -1;
  }
  bool destroy = false;
  {
    ScopedChannel sc(shared_->channel_manager(), channelId);
    voe::Channel* channel = sc.ChannelPtr();
    if (channel == nullptr) {
      shared_->SetLastError(VE_CHANNEL_NOT_CREATED, kTraceError,
                            "CreateChannel() failed to allocate memory for channel");
      return -1;
    }
    if (channel->SetEngineInformation(shared_->statistics(), *shared_->output_mixer(), *shared_->transmit_mixer(),
                                      *shared_->process_thread(), *shared_->audio_device(), _voiceEngineObserverPtr,
                                      _callbackCritSect) != 0) {
      destroy = true;
      shared_->SetLastError(VE_CHANNEL_NOT_CREATED, kTraceError,
                            "CreateChannel() failed to associate engine and channel. Destroying channel.");
    } else if (channel->Init() != 0) {
      destroy = true;
      shared_->SetLastError(VE_CHANNEL_NOT_CREATED, kTraceError,
                            "CreateChannel() failed to initialize channel. Destroying channel.");
    }
  }
  // The handle is gone before the channel is destroyed: a removal waits for
  // every holder, this one included.
  if (destroy) {
    shared_->channel_manager().DestroyChannel(channelId);
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "CreateChannel() => %d", channelId);
  return channelId;
}

int VoEBaseImpl::DeleteChannel(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "DeleteChannel(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHECK_INIT();
  {
    ScopedChannel sc(shared_->channel_manager(), channel);
    if (sc.ChannelPtr() == nullptr) {
      shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "DeleteChannel() failed to locate channel");
      return -1;
    }
  }
  if (shared_->channel_manager().DestroyChannel(channel) != 0) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "DeleteChannel() failed to destroy channel");
    return -1;
  }
  if (StopSend() != 0) return -1;
  if (StopPlayout() != 0) return -1;
  return 0;
}

int VoEBaseImpl::SetLocalReceiver(int channel, int port, int RTCPport, const char ipAddr[64],
                                  const char multiCastAddr[64]) {
  char text[256];
  int n = snprintf(text, sizeof(text), "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d", channel, port, RTCPport);
  if (ipAddr) n += snprintf(text + n, sizeof(text) - n, ", ipAddr=%.64s", ipAddr);
  if (multiCastAddr) n += snprintf(text + n, sizeof(text) - n, ", multiCastAddr=%.64s", multiCastAddr);
  snprintf(text + n, sizeof(text) - n, ")");
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", text);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHECK_INIT();
  if (!PortInRange(port, 0)) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetLocalReceiver() invalid RTP port");
    return -1;
  }
  if (!PortInRange(RTCPport, -1)) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetLocalReceiver() invalid RTCP port");
    return -1;
  }
  ScopedChannel sc(shared_->channel_manager(), channel);
  voe::Channel* channelPtr = sc.ChannelPtr();
  if (channelPtr == nullptr) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "SetLocalReceiver() failed to locate channel");
    return -1;
  }
  const uint16_t rtcpPortUse = RTCPport == -1 ? 0 : static_cast<uint16_t>(RTCPport);
  return channelPtr->SetLocalReceiver(static_cast<uint16_t>(port), rtcpPortUse, ipAddr, multiCastAddr);
}

int VoEBaseImpl::GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetLocalReceiver(channel=%d, ipAddr[]=?)",
             channel);
  VOE_BASE_CHECK_INIT();
  ScopedChannel sc(shared_->channel_manager(), channel);
  voe::Channel* channelPtr = sc.ChannelPtr();
  if (channelPtr == nullptr) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "GetLocalReceiver() failed to locate channel");
    return -1;
  }
  const int32_t result = channelPtr->GetLocalReceiver(port, RTCPport, ipAddr);
  if (ipAddr) {
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "GetLocalReceiver() => port=%d, RTCPport=%d, ipAddr=%.64s", port, RTCPport, ipAddr);
  } else {
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "GetLocalReceiver() => port=%d, RTCPport=%d", port, RTCPport);
  }
  return result;
}

int VoEBaseImpl::SetSendDestination(int channel, int port, const char* ipaddr, int sourcePort, int RTCPport) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetSendDestination(channel=%d, port=%d, ipaddr=%.64s,sourcePort=%d, RTCPport=%d)", channel, port,
             ipaddr ? ipaddr : "(null)", sourcePort, RTCPport);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHECK_INIT();
  ScopedChannel sc(shared_->channel_manager(), channel);
  voe::Channel* channelPtr = sc.ChannelPtr();
  if (channelPtr == nullptr) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "SetSendDestination() failed to locate channel");
    return -1;
  }
  if (!PortInRange(port, 0)) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetSendDestination() invalid RTP port");
    return -1;
  }
  if (!PortInRange(RTCPport, -1)) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetSendDestination() invalid RTCP port");
    return -1;
  }
  if (!PortInRange(sourcePort, -1)) {
    shared_->SetLastError(VE_INVALID_PORT_NMBR, kTraceError, "SetSendDestination() invalid source port");
    return -1;
  }
  uint16_t rtcpPortUse = 0;
  if (RTCPport != -1) {
    rtcpPortUse = static_cast<uint16_t>(RTCPport);
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), channel),
               "SetSendDestination() non default RTCP port %u will be utilized", rtcpPortUse);
  }
  return channelPtr->SetSendDestination(static_cast<uint16_t>(port), ipaddr, sourcePort, rtcpPortUse);
}

int VoEBaseImpl::GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort, int& RTCPport) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSendDestination(channel=%d, ipAddr[]=?, sourcePort=?,RTCPport=?)", channel);
  VOE_BASE_CHECK_INIT();
  ScopedChannel sc(shared_->channel_manager(), channel);
  voe::Channel* channelPtr = sc.ChannelPtr();
  if (channelPtr == nullptr) {
    shared_->SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "GetSendDestination() failed to locate channel");
    return -1;
  }
  const int32_t result = channelPtr->GetSendDestination(port, ipAddr, sourcePort, RTCPport);
  if (ipAddr) {
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "GetSendDestination() => port=%d, RTCPport=%d, ipAddr=%.64s, sourcePort=%d, RTCPport=%d", port, RTCPport,
               ipAddr, sourcePort, RTCPport);
  } else {
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "GetSendDestination() => port=%d, RTCPport=%d, sourcePort=%d, RTCPport=%d", port, RTCPport,
               sourcePort, RTCPport);
  }
  return result;
}

#define VOE_BASE_CHANNEL(text) \
  VOE_CHECK_INIT(shared_);      \
  VOE_LOCATE_CHANNEL(shared_, channel, text)

int VoEBaseImpl::StartReceive(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StartReceive(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHANNEL("StartReceive() failed to locate channel");
  return channelPtr->StartReceiving();
}

int VoEBaseImpl::StopListen(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StopListen(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHANNEL("StopListen() failed to locate channel");
  return channelPtr->StopReceiving();
}

int VoEBaseImpl::StartPlayout(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StartPlayout(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHANNEL("StartPlayout() failed to locate channel");
  if (channelPtr->Playing()) return 0;
  if (StartPlayout() != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "StartPlayout() failed to start playout");
    return -1;
  }
  return channelPtr->StartPlayout();
}

int VoEBaseImpl::StopPlayout(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StopPlayout(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  {
    VOE_BASE_CHANNEL("StopPlayout() failed to locate channel");
    if (channelPtr->StopPlayout() != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(shared_->instance_id(), -1),
                 "StopPlayout() failed to stop playout for channel %d", channel);
    }
  }
  return StopPlayout();
}

int VoEBaseImpl::StartSend(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StartSend(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  VOE_BASE_CHANNEL("StartSend() failed to locate channel");
  if (channelPtr->Sending()) return 0;
  if (!channelPtr->ExternalTransport() && !channelPtr->SendSocketsInitialized()) {
    shared_->SetLastError(VE_DESTINATION_NOT_INITED, kTraceError, "StartSend() must set send destination first");
    return -1;
  }
  if (StartSend() != 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "StartSend() failed to start recording");
    return -1;
  }
  return channelPtr->StartSend();
}

int VoEBaseImpl::StopSend(int channel) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StopSend(channel=%d)", channel);
  CriticalSectionScoped lock(shared_->crit_sec());
  {
    VOE_BASE_CHANNEL("StopSend() failed to locate channel");
    if (channelPtr->StopSend() != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(shared_->instance_id(), -1),
                 "StopSend() failed to stop sending for channel %d", channel);
    }
  }
  return StopSend();
}

int VoEBaseImpl::SetOnHoldStatus(int channel, bool enable, OnHoldModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetOnHoldStatus(channel=%d, enable=%d, mode=%d)", channel, enable, mode);
  VOE_BASE_CHANNEL("SetOnHoldStatus() failed to locate channel");
  return channelPtr->SetOnHoldStatus(enable, mode);
}

int VoEBaseImpl::GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetOnHoldStatus(channel=%d, enabled=?, mode=?)", channel);
  VOE_BASE_CHANNEL("GetOnHoldStatus() failed to locate channel");
  return channelPtr->GetOnHoldStatus(enabled, mode);
}

int VoEBaseImpl::SetJitEQPlayoutMode(int channel, JitEqModes mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetJitEQPlayoutMode(channel=%i, mode=%i)",
             channel, mode);
  VOE_BASE_CHANNEL("SetJitEQPlayoutMode() failed to locate channel");
  return channelPtr->SetJitEQPlayoutMode(mode);
}

int VoEBaseImpl::GetJitEQPlayoutMode(int channel, JitEqModes& mode) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetJitEQPlayoutMode(channel=%i, mode=?)",
             channel);
  VOE_BASE_CHANNEL("GetJitEQPlayoutMode() failed to locate channel");
  return channelPtr->GetJitEQPlayoutMode(mode);
}

int32_t VoEBaseImpl::StartPlayout() {
  const int32_t traceId = VoEId(shared_->instance_id(), -1);
  Trace::Add(kTraceDebugInfo, kTraceVoice, traceId, "VoEBaseImpl::StartPlayout()");
  AudioDeviceModule* adm = shared_->audio_device();
  if (adm == nullptr) return -1;
  if (adm->Playing() || shared_->ext_playout()) return 0;
  if (adm->InitPlayout() != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "StartPlayout() failed to initialize playout");
    return -1;
  }
  if (adm->StartPlayout() != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "StartPlayout() failed to start playout");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StopPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEBaseImpl::StopPlayout()");
  {
    ScopedChannel sc(shared_->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel; channel = sc.GetNextChannel(iterator)) {
      if (channel->Playing()) return 0;
    }
  }
  if (shared_->audio_device() && shared_->audio_device()->StopPlayout() != 0) {
    shared_->SetLastError(VE_CANNOT_STOP_PLAYOUT, kTraceError, "StopPlayout() failed to stop playout");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StartSend() {
  const int32_t traceId = VoEId(shared_->instance_id(), -1);
  Trace::Add(kTraceDebugInfo, kTraceVoice, traceId, "VoEBaseImpl::StartSend()");
  AudioDeviceModule* adm = shared_->audio_device();
  if (adm == nullptr) return -1;
  if (adm->Recording() || shared_->ext_recording()) return 0;
  if (adm->InitRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "StartSend() failed to initialize recording");
    return -1;
  }
  if (adm->StartRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "StartSend() failed to start recording");
    return -1;
  }
  return 0;
}

int32_t VoEBaseImpl::StopSend() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEBaseImpl::StopSend()");
  if (shared_->NumOfSendingChannels() != 0) return 0;
  if (shared_->transmit_mixer() && shared_->transmit_mixer()->IsRecordingMic()) return 0;
  if (shared_->audio_device() && shared_->audio_device()->StopRecording() != 0) {
    shared_->SetLastError(VE_CANNOT_STOP_RECORDING, kTraceError, "StopSend() failed to stop recording");
    return -1;
  }
  if (shared_->transmit_mixer()) shared_->transmit_mixer()->StopSend();
  return 0;
}

}  // namespace ostra
