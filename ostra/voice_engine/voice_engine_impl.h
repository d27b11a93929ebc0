// The voice engine object: the shared data and every sub-interface as its
// bases, and the reference count. AddRef and Release may come from any
// thread; the last Release deletes the engine on the releasing thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_audio_processing_impl.h"
#include "ostra/voice_engine/voe_base_impl.h"
#include "ostra/voice_engine/voe_call_report_impl.h"
#include "ostra/voice_engine/voe_codec_impl.h"
#include "ostra/voice_engine/voe_dtmf_impl.h"
#include "ostra/voice_engine/voe_encryption_impl.h"
#include "ostra/voice_engine/voe_external_media_impl.h"
#include "ostra/voice_engine/voe_file_impl.h"
#include "ostra/voice_engine/voe_hardware_impl.h"
#include "ostra/voice_engine/voe_jit_eq_stats_impl.h"
#include "ostra/voice_engine/voe_network_impl.h"
#include "ostra/voice_engine/voe_rtp_rtcp_impl.h"
#include "ostra/voice_engine/voe_video_sync_impl.h"
#include "ostra/voice_engine/voe_volume_control_impl.h"

namespace ostra {

class VoiceEngineImpl : public SharedData,
                        public VoiceEngine,
                        public VoEAudioProcessingImpl,
                        public VoECallReportImpl,
                        public VoECodecImpl,
                        public VoEDtmfImpl,
                        public VoEEncryptionImpl,
                        public VoEExternalMediaImpl,
                        public VoEFileImpl,
                        public VoEHardwareImpl,
                        public VoEJitEqStatsImpl,
                        public VoENetworkImpl,
                        public VoERTP_RTCPImpl,
                        public VoEVideoSyncImpl,
                        public VoEVolumeControlImpl,
                        public VoEBaseImpl {
 public:
  VoiceEngineImpl();
  ~VoiceEngineImpl() override;

  int AddRef();
  // Every sub-interface's Release lands here: the count left, and at 0 the
  // engine deletes itself.
  int Release() override;

 private:
  std::atomic<int32_t> _ref_count{0};
};

}  // namespace ostra
