// One voice engine with its sub-interfaces, and the engine's process-wide
// trace settings behind a small interface that tests can replace.
//
// Owned by the voice media engine; used on the media worker thread.
#pragma once

#include <utility>

#include "ostra/voice_engine/include/voe_audio_processing.h"
#include "ostra/voice_engine/include/voe_base.h"
#include "ostra/voice_engine/include/voe_codec.h"
#include "ostra/voice_engine/include/voe_dtmf.h"
#include "ostra/voice_engine/include/voe_external_media.h"
#include "ostra/voice_engine/include/voe_file.h"
#include "ostra/voice_engine/include/voe_hardware.h"
#include "ostra/voice_engine/include/voe_jit_eq_stats.h"
#include "ostra/voice_engine/include/voe_network.h"
#include "ostra/voice_engine/include/voe_rtp_rtcp.h"
#include "ostra/voice_engine/include/voe_video_sync.h"
#include "ostra/voice_engine/include/voe_volume_control.h"

namespace corvid {

// Ties the lifetime of the sub-interfaces to that of the engine they were obtained from. The
// getters lend the stored pointers, null included, without passing on ownership; none may be used
// once the wrapper is destroyed.
class VoEWrapper {
 public:
  VoEWrapper()
      : engine_(ostra::VoiceEngine::Create()),
        processing_(ostra::VoEAudioProcessing::GetInterface(engine_)),
        base_(ostra::VoEBase::GetInterface(engine_)),
        codec_(ostra::VoECodec::GetInterface(engine_)),
        dtmf_(ostra::VoEDtmf::GetInterface(engine_)),
        file_(ostra::VoEFile::GetInterface(engine_)),
        hw_(ostra::VoEHardware::GetInterface(engine_)),
        media_(ostra::VoEExternalMedia::GetInterface(engine_)),
        jiteq_(ostra::VoEJitEqStats::GetInterface(engine_)),
        network_(ostra::VoENetwork::GetInterface(engine_)),
        rtp_(ostra::VoERTP_RTCP::GetInterface(engine_)),
        sync_(ostra::VoEVideoSync::GetInterface(engine_)),
        volume_(ostra::VoEVolumeControl::GetInterface(engine_)) {}
  // Gives the sub-interfaces back in the reverse of the order they were obtained, and deletes the
  // engine only after the last of them.
  ~VoEWrapper() {
    Release(volume_);
    Release(sync_);
    Release(rtp_);
    Release(network_);
    Release(jiteq_);
    Release(media_);
    Release(hw_);
    Release(file_);
    Release(dtmf_);
    Release(codec_);
    Release(base_);
    Release(processing_);
    ostra::VoiceEngine::Delete(engine_);
  }
  // A copy would hold the same pointers, and both destructors would release them and delete the
  // one engine.
  VoEWrapper(const VoEWrapper&) = delete;
  VoEWrapper& operator=(const VoEWrapper&) = delete;

  ostra::VoiceEngine* engine() const { return engine_; }
  ostra::VoEAudioProcessing* processing() const { return processing_; }
  ostra::VoEBase* base() const { return base_; }
  ostra::VoECodec* codec() const { return codec_; }
  ostra::VoEDtmf* dtmf() const { return dtmf_; }
  ostra::VoEFile* file() const { return file_; }
  ostra::VoEHardware* hw() const { return hw_; }
  ostra::VoEExternalMedia* media() const { return media_; }
  ostra::VoEJitEqStats* jiteq() const { return jiteq_; }
  ostra::VoENetwork* network() const { return network_; }
  ostra::VoERTP_RTCP* rtp() const { return rtp_; }
  ostra::VoEVideoSync* sync() const { return sync_; }
  ostra::VoEVolumeControl* volume() const { return volume_; }

  // Puts another network sub-interface (a test's decorator) in place of the
  // engine's; returns the one it replaces, which the caller puts back
  // before this wrapper goes.
  ostra::VoENetwork* ReplaceNetwork(ostra::VoENetwork* network) {
    // After the swap the parameter holds the previous pointer. The destructor calls Release on
    // whatever network_ holds at that time, so a decorator left in place would be released instead
    // of the engine's own interface. Pointers fetched from network() earlier still lead to the
    // previous one.
    std::swap(network, network_);
    return network;
  }

 private:
  // Works on any type with a Release method, so the sub-interfaces need no common base. Taking the
  // pointer by reference lets it clear the member itself, and a null member is skipped.
  template <class T>
  static void Release(T*& api) {
    if (api) api->Release();
    api = nullptr;
  }

  // Must stay declared before the sub-interfaces: members are initialised in declaration order,
  // and each GetInterface call reads this one.
  ostra::VoiceEngine* engine_;
  ostra::VoEAudioProcessing* processing_;
  ostra::VoEBase* base_;
  ostra::VoECodec* codec_;
  ostra::VoEDtmf* dtmf_;
  ostra::VoEFile* file_;
  ostra::VoEHardware* hw_;
  ostra::VoEExternalMedia* media_;
  ostra::VoEJitEqStats* jiteq_;
  // The one pointer here that can change between construction and destruction.
  ostra::VoENetwork* network_;
  ostra::VoERTP_RTCP* rtp_;
  ostra::VoEVideoSync* sync_;
  ostra::VoEVolumeControl* volume_;
};

// Forwards to static functions of the engine class, so it holds no state and needs no VoEWrapper.
// A test overrides the virtual methods to catch the calls before they reach the engine.
class VoETraceWrapper {
 public:
  // Virtual so that a replacement can be deleted through a pointer to this class.
  virtual ~VoETraceWrapper() {}
  virtual int SetTraceFilter(int filter) { return ostra::VoiceEngine::SetTraceFilter(filter); }
  // The second argument is fixed at false; callers choose only the file name.
  virtual int SetTraceFile(const char* fileUTF8) { return ostra::VoiceEngine::SetTraceFile(fileUTF8, false); }
  // The callback is handed straight on and not kept here, so this class neither owns nor deletes
  // it.
  virtual int SetTraceCallback(ostra::TraceCallback* callback) {
    return ostra::VoiceEngine::SetTraceCallback(callback);
  }
};

}  // namespace corvid
