#include "ostra/voice_engine/voe_call_report_impl.h"

#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

VoECallReportImpl::VoECallReportImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoECallReportImpl() - ctor");
}

VoECallReportImpl::~VoECallReportImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoECallReportImpl() - dtor");
}

}  // namespace ostra
