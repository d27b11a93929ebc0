/*
 * Hands a channel's RtpRtcp module to the client and traces the construction and destruction of
 * this part of the engine. The engine state is reached through shared_, which must outlive the
 * object.
 */
#include "ostra/voice_engine/voe_video_sync_impl.h"

#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

VoEVideoSyncImpl::VoEVideoSyncImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVideoSyncImpl::VoEVideoSyncImpl() - ctor");
}

VoEVideoSyncImpl::~VoEVideoSyncImpl() {
  // Reads shared_ during teardown, which works because the engine lists SharedData as its first
  // base and so destroys it last.
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVideoSyncImpl::~VoEVideoSyncImpl() - dtor");
}

int VoEVideoSyncImpl::GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetRtpRtcp(channel=%i)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  return channelPtr->GetRtpRtcp(rtpRtcpModule);
}

}  // namespace ostra
