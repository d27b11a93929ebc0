// The voice half of the call's media engine: two voice engines (calls and
// sound clips), their audio processing from option sets, the offered codec
// list, the voice media channels and sound clips it creates, the voice
// engine's errors turned into media errors of the right channel, and audio
// processors on sent or received 10 ms blocks.
//
// Used on the media worker thread (the signalling thread). CallbackOnError
// comes from the voice engine's threads and takes the channels lock;
// Process comes from its audio threads and takes the processors lock; Print
// may come from the trace thread and touches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/audiooptions.h"
#include "libdrellmobile/media/mediaprocessor.h"
#include "libdrellmobile/media/voicemediachannel.h"
#include "libdrellmobile/media/voewrapper.h"
#include "libdrellmobile/session/codec.h"

namespace corvid {

struct Device;
class OstraMonitorStream;
class OstraSoundclipMedia;
class OstraVoiceMediaChannel;

// The audio-level header extension the engine announces.
inline constexpr char kRtpAudioLevelHeaderExtension[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

// A voice-engine error code as a media error.
VoiceMediaChannel::Error OstraErrorToChannelError(int err_code);

// The voice-engine trace filter for a log severity (1 verbose .. 4 error).
int SeverityToFilter(int severity);

class OstraVoiceEngine : public ostra::VoiceEngineObserver,
                         public ostra::TraceCallback,
                         public ostra::VoEMediaProcess {
 public:
  // Sample signals of the processors: (SSRC, direction, frame).
  typedef sigslot::signal3<uint32_t, MediaProcessorDirection, AudioFrame*> FrameSignal;

  // The trace wrapper may be replaced by tests; null takes the real one.
  explicit OstraVoiceEngine(VoETraceWrapper* tracing = nullptr);
  ~OstraVoiceEngine() override;
  OstraVoiceEngine(const OstraVoiceEngine&) = delete;
  OstraVoiceEngine& operator=(const OstraVoiceEngine&) = delete;

  bool Init();
  void Terminate();
  bool initialized() const { return initialized_; }

  int GetCapabilities();
  // A new channel owned by the caller, or null when it got no voice-engine
  // channel or its transport could not be registered.
  VoiceMediaChannel* CreateChannel();
  SoundclipMedia* CreateSoundclip();

  bool SetOptions(int flags);
  bool SetOptions(const AudioOptions& options);
  bool SetOptionOverrides(const AudioOptions& overrides);
  bool ClearOptionOverrides();
  const AudioOptions& options() const { return options_; }
  const AudioOptions& option_overrides() const { return option_overrides_; }

  bool SetDevices(const Device* in_device, const Device* out_device);
  bool GetOutputVolume(int* level);
  bool SetOutputVolume(int level);
  int GetInputLevel();
  bool SetLocalMonitor(bool enable);

  const std::vector<AudioCodec>& codecs() const { return codecs_; }
  const std::vector<RtpHeaderExtension>& rtp_header_extensions() const { return rtp_header_extensions_; }

  void SetLogging(int min_sev, const char* filter);
  bool echo_dump_running() const { return is_dumping_aec_; }

  // The voice engine's codec for `in`; `out` (optional) gets it with `in`'s
  // payload type and rate.
  bool FindOstraCodec(const AudioCodec& in, ostra::CodecInst* out);
  static bool IsCodecMultiRate(const ostra::CodecInst& codec);

  bool RegisterProcessor(uint32_t ssrc, VoiceProcessor* processor, MediaProcessorDirection direction);
  bool UnregisterProcessor(uint32_t ssrc, VoiceProcessor* processor, MediaProcessorDirection direction);

  bool OnAudioRouteChanged(bool not_built_in_speaker);

  // For the channels and clips.
  VoEWrapper* voe() { return voe_wrapper_.get(); }
  VoEWrapper* voe_sc() { return voe_wrapper_sc_.get(); }
  void RegisterChannel(OstraVoiceMediaChannel* channel);
  void UnregisterChannel(OstraVoiceMediaChannel* channel);
  void RegisterSoundclip(OstraSoundclipMedia* clip);
  void UnregisterSoundclip(OstraSoundclipMedia* clip);
  bool FindChannelAndSsrc(int channel_num, OstraVoiceMediaChannel** channel, uint32_t* ssrc) const;
  bool FindChannelNumFromSsrc(uint32_t ssrc, MediaProcessorDirection direction, int* channel_num);

  // ostra::VoiceEngineObserver
  void CallbackOnError(int channel, int err_code) override;
  // ostra::TraceCallback
  void Print(ostra::TraceLevel level, const char* trace, int length) override;
  // ostra::VoEMediaProcess
  void Process(int channel, ostra::ProcessingTypes type, int16_t audio10ms[], int length, int sampling_freq,
               bool is_stereo) override;

 private:
  void ConstructCodecs();
  void SetTraceOptions(const std::string& options);
  bool ApplyOptions(const AudioOptions& options);
  bool UnregisterProcessorChannel(MediaProcessorDirection channel_direction, uint32_t ssrc,
                                  VoiceProcessor* processor, MediaProcessorDirection processor_direction);

  FrameSignal SignalRxMediaFrame;
  FrameSignal SignalTxMediaFrame;
  std::unique_ptr<VoEWrapper> voe_wrapper_;
  std::unique_ptr<VoEWrapper> voe_wrapper_sc_;
  std::unique_ptr<VoETraceWrapper> tracing_;
  int log_level_;
  std::string log_options_;
  bool is_dumping_aec_;
  std::vector<AudioCodec> codecs_;
  std::vector<RtpHeaderExtension> rtp_header_extensions_;
  bool desired_local_monitor_enable_;
  std::unique_ptr<OstraMonitorStream> monitor_;
  std::vector<OstraSoundclipMedia*> soundclips_;
  std::vector<OstraVoiceMediaChannel*> channels_;
  // Recursive: an error report (CallbackOnError) holds it while it looks
  // the channel up through FindChannelAndSsrc, which takes it again.
  mutable drell_base::CriticalSection channels_cs_;
  ostra::AgcConfig default_agc_config_;
  bool initialized_;
  AudioOptions options_;
  AudioOptions option_overrides_;
  uint32_t tx_processor_ssrc_;
  uint32_t rx_processor_ssrc_;
  // The processors' signals and their SSRCs; no processor calls back into
  // the engine from its frame.
  std::mutex signal_media_critical_;
};

}  // namespace corvid
