/*
 * Wraps two voice engine instances, one for calls and one for sound clips, and translates codecs,
 * options, errors and callbacks between them and this library. The constructor hooks up tracing
 * and the observer and builds the ranked codec list; Init then starts both instances and applies
 * the default options. Media channels register here, so that callbacks and processor requests that
 * name a channel number or an SSRC can be matched to them. One lock guards the channel list,
 * another the processor signals, and the latter is released before external media processing is
 * registered or deregistered.
 */
#include "libdrellmobile/media/ostravoiceengine.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/ostrasoundclip.h"
#include "libdrellmobile/media/ostravoicemediachannel.h"

namespace corvid {

namespace {

// One row of the preference table. An engine codec matches a row by name (ignoring case), clock
// rate and channel count, and is then offered under the row's payload type.
struct CodecPref {
  const char* name;
  int clockrate;
  int channels;
  int payload_type;
  // A multi-rate codec is compared with bitrate 0 in FindOstraCodec and may take its rate from the
  // request.
  bool is_multi_rate;
  // Offered in descriptions; iLBC is known but not offered, since its
  // frames decode only with our own decoder.
  bool offered;
};

// Row i gives the preference kCodecPrefCount - i.
const CodecPref kCodecPrefs[] = {
    {"OPUS", 48000, 2, 111, true, true},       {"ISAC", 16000, 1, 103, true, true},
    {"ISAC", 32000, 1, 104, true, true},       {"CELT", 32000, 1, 109, true, true},
    {"CELT", 32000, 2, 110, true, true},       {"G722", 16000, 1, 9, false, true},
    {"ILBC", 8000, 1, 102, false, false},      {"PCMU", 8000, 1, 0, false, true},
    {"PCMA", 8000, 1, 8, false, true},         {"CN", 48000, 1, 107, false, true},
    {"CN", 32000, 1, 106, false, true},        {"CN", 16000, 1, 105, false, true},
    {"CN", 8000, 1, 13, false, true},          {"red", 8000, 1, 127, false, true},
    {"telephone-event", 8000, 1, 126, false, true},
};
// There are 15 rows, so OPUS in row 0 gets preference 15, G722 in row 5 gets 10 and
// telephone-event in row 14 gets 1.
constexpr int kCodecPrefCount = static_cast<int>(sizeof(kCodecPrefs) / sizeof(kCodecPrefs[0]));

constexpr int kDefaultLogSeverity = 3;  // warning
// Lower numbers trace more, which is why Init takes the minimum of this and the chosen level.
constexpr int kLogInfo = 2;

// Linux has no platform echo canceller to lean on, so the engine's own echo
// control and gain control stay on; the phone build turned both off in
// favour of the voice-processing audio unit.
constexpr bool kPlatformHasEchoCanceller = false;

// Echo control: mobile, speakerphone routing, no comfort noise; fixed
// digital gain; moderate noise suppression.
constexpr ostra::EcModes kEcMode = ostra::kEcAecm;
constexpr ostra::AecmModes kAecmMode = ostra::kAecmSpeakerphone;
constexpr ostra::AgcModes kAgcMode = ostra::kAgcFixedDigital;
constexpr ostra::NsModes kNsMode = ostra::kNsModerateSuppression;

// The words of an option string; double quotes group blanks into one word.
std::vector<std::string> SplitOptionWords(const std::string& options) {
  // For example, tracefile "/tmp/my log" recordEC gives three words: tracefile, /tmp/my log and
  // recordEC. The quotes themselves are dropped.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : options) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so that an empty pair of quotes still yields an empty word.
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  // The last word has no blank after it to end it, so it is added here.
  if (in_word) words.push_back(word);
  return words;
}

AudioCodec CodecFromInst(const ostra::CodecInst& inst, int id, int preference) {
  return AudioCodec(id, inst.plname, inst.plfreq, inst.rate, inst.channels, preference);
}

}  // namespace

// Several engine codes fold into one channel error: 9002, 9004, 9006 and 10012 all become
// ERROR_REC_DEVICE_OPEN_FAILED. A code without a case becomes ERROR_OTHER, so an unknown failure
// is still reported as one.
VoiceMediaChannel::Error OstraErrorToChannelError(int err_code) {
  switch (err_code) {
    case 0:
      return VoiceMediaChannel::ERROR_NONE;
    case 8098:
    case 10019:
      return VoiceMediaChannel::ERROR_PLAY_RUNTIME_ERROR;
    case 8099:
    case 10020:
      return VoiceMediaChannel::ERROR_REC_RUNTIME_ERROR;
    case 8107:
      return VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED;
    case 8108:
      return VoiceMediaChannel::ERROR_REC_DEVICE_SATURATION;
    case 9002:
    case 9004:
    case 9006:
    case 10012:
      return VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED;
    case 9003:
    case 9005:
    case 9007:
    case 10029:
      return VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED;
    case 10023:
      return VoiceMediaChannel::ERROR_REC_DEVICE_REMOVED;
    default:
      return VoiceMediaChannel::ERROR_OTHER;
  }
}

// Turns a severity into a bit mask of trace classes. Severities outside 1 to 4, 0 included, give
// an empty mask.
int SeverityToFilter(int severity) {
  switch (severity) {
    case 1:
      return ostra::kTraceAll;
    case 2:
      return ostra::kTraceStateInfo | ostra::kTraceWarning | ostra::kTraceError | ostra::kTraceCritical |
             ostra::kTraceDebugInfo | ostra::kTraceLogInfo;
    case 3:
      return ostra::kTraceWarning | ostra::kTraceError | ostra::kTraceCritical | ostra::kTraceLogInfo;
    case 4:
      return ostra::kTraceError | ostra::kTraceCritical;
    default:
      return 0;
  }
}

OstraVoiceEngine::OstraVoiceEngine(VoETraceWrapper* tracing)
    : voe_wrapper_(std::make_unique<VoEWrapper>()),
      voe_wrapper_sc_(std::make_unique<VoEWrapper>()),
      tracing_(tracing ? tracing : new VoETraceWrapper()),
      log_level_(kDefaultLogSeverity),
      is_dumping_aec_(false),
      desired_local_monitor_enable_(false),
      default_agc_config_(),
      initialized_(false),
      tx_processor_ssrc_(0),
      rx_processor_ssrc_(0) {
  // With no option words this only sets the filter for the default level; no trace file or
  // recording is touched.
  SetTraceOptions("");
  tracing_->SetTraceCallback(this);
  voe()->base()->RegisterVoiceEngineObserver(*this);
  ConstructCodecs();
  rtp_header_extensions_.push_back(RtpHeaderExtension(kRtpAudioLevelHeaderExtension, 1));
}

OstraVoiceEngine::~OstraVoiceEngine() {
  // The engine and the tracing both hold this object as their callback, so both are detached
  // before its members go.
  voe()->base()->DeRegisterVoiceEngineObserver();
  tracing_->SetTraceCallback(nullptr);
}

void OstraVoiceEngine::ConstructCodecs() {
  ostra::VoECodec* codec_api = voe()->codec();
  const int ncodecs = codec_api->NumOfCodecs();
  for (int i = 0; i < ncodecs; ++i) {
    ostra::CodecInst inst;
    if (codec_api->GetCodec(i, inst) == -1) continue;
    if (strcasecmp(inst.plname, "L16") == 0) continue;
    for (int row = 0; row < kCodecPrefCount; ++row) {
      const CodecPref& pref = kCodecPrefs[row];
      if (strcasecmp(pref.name, inst.plname) != 0 || pref.clockrate != inst.plfreq ||
          pref.channels != inst.channels)
        continue;
      // Leaves only the inner loop: the codec is dropped, and the outer loop goes on to the
      // engine's next one.
      if (!pref.offered) break;
      // The id comes from the table and not from the engine's own payload type; FindOstraCodec
      // later carries the requested id back into the engine's form.
      AudioCodec codec = CodecFromInst(inst, pref.payload_type, kCodecPrefCount - row);
      if (strcasecmp(inst.plname, "ISAC") == 0) codec.bitrate = 0;  // chosen by the bandwidth estimate
      if (strcasecmp(inst.plname, "opus") == 0) {
        // 10 and 60 ms differ from the format's defaults of 3 and 120.
        codec.SetParam("minptime", "10");
        codec.SetParam("maxptime", "60");
      }
      codecs_.push_back(codec);
      break;
    }
  }
  // Highest preference first. Should the engine list the same format twice, both entries get the
  // same preference and keep the engine's order.
  std::stable_sort(codecs_.begin(), codecs_.end(),
                   [](const AudioCodec& a, const AudioCodec& b) { return a.preference > b.preference; });
}

bool OstraVoiceEngine::Init() {
  // Info traces while the engine starts, then the chosen level again.
  const int old_level = log_level_;
  // The default 3 becomes 2 while starting; a level of 1, which traces more already, stays as it
  // is.
  log_level_ = std::min(log_level_, kLogInfo);
  SetTraceOptions("");
  if (voe()->base()->Init() == -1) {
    log_level_ = old_level;
    Terminate();
    return false;
  }
  log_level_ = old_level;
  SetTraceOptions(log_options_);
  // The default gain settings must be read before SetOptions, because ApplyOptions computes the
  // target level from them. The clip instance is started last, and a failure in any of the three
  // steps shuts both instances down again.
  if (voe()->processing()->GetAgcConfig(default_agc_config_) == -1 || !SetOptions(DEFAULT_AUDIO_OPTIONS) ||
      voe_sc()->base()->Init() == -1) {
    Terminate();
    return false;
  }
  initialized_ = true;
  return true;
}

// Also cleans up after a failed Init, so it has to cope with instances that were not started. The
// debug recording is ended while the call engine is still running.
void OstraVoiceEngine::Terminate() {
  initialized_ = false;
  if (is_dumping_aec_) {
    voe()->processing()->StopDebugRecording();
    is_dumping_aec_ = false;
  }
  voe_sc()->base()->Terminate();
  voe()->base()->Terminate();
  desired_local_monitor_enable_ = false;
}

int OstraVoiceEngine::GetCapabilities() { return AUDIO_SEND | AUDIO_RECV; }

VoiceMediaChannel* OstraVoiceEngine::CreateChannel() {
  auto* channel = new OstraVoiceMediaChannel(this);
  // A channel that could not set itself up is deleted here, so callers get either a usable channel
  // or null.
  if (!channel->ok()) {
    delete channel;
    return nullptr;
  }
  return channel;
}

SoundclipMedia* OstraVoiceEngine::CreateSoundclip() {
  auto* clip = new OstraSoundclipMedia(this);
  // Deleting the clip also takes it off the engine's clip list, which its constructor had joined.
  if (!clip->Init()) {
    delete clip;
    return nullptr;
  }
  return clip;
}

// Each flag becomes an explicit on or off, so a missing bit asks for the feature to be off instead
// of leaving it unset. ApplyOptions still has the last word on echo, gain, noise and typing
// detection.
bool OstraVoiceEngine::SetOptions(int flags) {
  AudioOptions options;
  options.echo_cancellation.Set((flags & ECHO_CANCELLATION) != 0);
  options.auto_gain_control.Set((flags & AUTO_GAIN_CONTROL) != 0);
  options.noise_suppression.Set((flags & NOISE_SUPPRESSION) != 0);
  options.highpass_filter.Set((flags & HIGHPASS_FILTER) != 0);
  options.stereo_swapping.Set((flags & STEREO_FLIPPING) != 0);
  options.typing_detection.Set(true);
  options.conference_mode.Set(false);
  options.adjust_agc_delta.Set(0);
  options.experimental_agc.Set(false);
  return SetOptions(options);
}

bool OstraVoiceEngine::SetOptions(const AudioOptions& options) {
  if (!ApplyOptions(options)) return false;
  // Kept only once applied, and as the caller asked for them, without the values ApplyOptions
  // forces.
  options_ = options;
  return true;
}

// The overrides are applied on their own, not merged with options_, which stays unchanged so that
// ClearOptionOverrides can go back to it.
bool OstraVoiceEngine::SetOptionOverrides(const AudioOptions& overrides) {
  if (!ApplyOptions(overrides)) return false;
  option_overrides_ = overrides;
  return true;
}

bool OstraVoiceEngine::ClearOptionOverrides() {
  // Default-constructed overrides mean that none are in force, so the engine is left alone.
  if (option_overrides_ == AudioOptions()) return true;
  if (!ApplyOptions(options_)) return false;
  option_overrides_ = AudioOptions();
  return true;
}

// Works on a copy in which four settings are fixed whatever the caller asked: echo control, gain
// control and noise suppression on, typing detection off. Other settings that are unset are
// skipped. The first failure returns at once, and what was applied before it stays applied.
bool OstraVoiceEngine::ApplyOptions(const AudioOptions& options_in) {
  AudioOptions options = options_in;
  options.echo_cancellation.Set(!kPlatformHasEchoCanceller);
  options.auto_gain_control.Set(!kPlatformHasEchoCanceller);
  options.noise_suppression.Set(true);
  options.typing_detection.Set(false);

  ostra::VoEAudioProcessing* apm = voe()->processing();
  bool on = false;
  if (options.echo_cancellation.Get(&on)) {
    if (apm->SetEcStatus(on, kEcMode) == -1) return false;
    // The mobile echo control takes its routing mode and comfort noise.
    if (kEcMode == ostra::kEcAecm && apm->SetAECMMode(kAecmMode, false) == -1) return false;
  }
  if (options.auto_gain_control.Get(&on) && apm->SetAgcStatus(on, kAgcMode) == -1) return false;
  if (options.noise_suppression.Get(&on) && apm->SetNsStatus(on, kNsMode) == -1) return false;
  if (options.highpass_filter.Get(&on) && apm->EnableHighPassFilter(on) == -1) return false;
  if (options.typing_detection.Get(&on) && apm->SetTypingDetectionStatus(on) == -1) {
    // An engine without typing detection has it off already; only asking
    // for it on is a failure.
    bool enabled = false;
    if (on || (apm->GetTypingDetectionStatus(enabled) != -1 && enabled)) return false;
  }
  int agc_delta = 0;
  if (options.adjust_agc_delta.Get(&agc_delta)) {
    // Starts from the defaults saved by Init and not from the current settings, so repeated calls
    // do not add up: with a default target of 9, a delta of 3 gives 6 however often it is applied.
    ostra::AgcConfig config = default_agc_config_;
    config.targetLeveldBOv = static_cast<unsigned short>(default_agc_config_.targetLeveldBOv - agc_delta);
    if (apm->SetAgcConfig(config) == -1) return false;
  }
  return true;
}

// Accepts any devices without switching anything, so success says nothing about the device in use.
bool OstraVoiceEngine::SetDevices(const Device*, const Device*) { return true; }

bool OstraVoiceEngine::GetOutputVolume(int* level) {
  unsigned int ulevel = 0;
  // On failure `level` keeps the caller's value.
  if (voe()->volume()->GetSpeakerVolume(ulevel) == -1) return false;
  *level = static_cast<int>(ulevel);
  return true;
}

bool OstraVoiceEngine::SetOutputVolume(int level) {
  return voe()->volume()->SetSpeakerVolume(static_cast<unsigned int>(level)) != -1;
}

int OstraVoiceEngine::GetInputLevel() {
  unsigned int ulevel = 0;
  // -1 marks a failed reading, which a caller can tell from the valid level 0.
  return voe()->volume()->GetSpeechInputLevel(ulevel) != -1 ? static_cast<int>(ulevel) : -1;
}

bool OstraVoiceEngine::SetLocalMonitor(bool enable) {
  desired_local_monitor_enable_ = enable;
  ostra::VoEFile* file = voe()->file();
  if (!file) return false;
  // monitor_ doubles as the running flag: it is set only while the microphone is being recorded,
  // so enabling or disabling twice does nothing the second time.
  if (enable && !monitor_) {
    monitor_ = std::make_unique<OstraMonitorStream>();
    if (file->StartRecordingMicrophone(monitor_.get(), nullptr) == -1) {
      file->StopRecordingMicrophone();
      monitor_.reset();
      return false;
    }
  } else if (!enable && monitor_) {
    // Recording stops before the stream is freed, since the engine writes to it until then.
    file->StopRecordingMicrophone();
    monitor_.reset();
  }
  return true;
}

void OstraVoiceEngine::SetLogging(int min_sev, const char* filter) {
  // A negative severity keeps the current level and changes only the options.
  if (min_sev >= 0) log_level_ = min_sev;
  log_options_ = filter ? filter : "";
  // Before Init only the level takes effect; the options wait in log_options_ until Init applies
  // them.
  SetTraceOptions(initialized_ ? log_options_ : "");
}

void OstraVoiceEngine::SetTraceOptions(const std::string& options) {
  tracing_->SetTraceFilter(SeverityToFilter(log_level_));
  const std::vector<std::string> words = SplitOptionWords(options);
  // Each keyword takes the word after it as its file name. A tracefile at the very end has none
  // and is ignored.
  auto it = std::find(words.begin(), words.end(), "tracefile");
  if (it != words.end() && ++it != words.end()) tracing_->SetTraceFile(it->c_str());
  it = std::find(words.begin(), words.end(), "recordEC");
  // With a name after it, recordEC starts a recording unless one is running; as the last word it
  // stops the running one. Without the keyword a recording carries on.
  if (it != words.end()) {
    ++it;
    if (it != words.end() && !is_dumping_aec_) {
      if (voe()->processing()->StartDebugRecording(it->c_str()) != -1) is_dumping_aec_ = true;
    } else if (it == words.end() && is_dumping_aec_) {
      voe()->processing()->StopDebugRecording();
      is_dumping_aec_ = false;
    }
  }
}

bool OstraVoiceEngine::IsCodecMultiRate(const ostra::CodecInst& codec) {
  for (const CodecPref& pref : kCodecPrefs) {
    // Channels are not compared, so the mono and stereo rows of one codec must agree on this flag.
    // A codec without a row counts as single-rate.
    if (strcasecmp(pref.name, codec.plname) == 0 && pref.clockrate == codec.plfreq) return pref.is_multi_rate;
  }
  return false;
}

// Finds the engine's form of a codec from a description. A null `out` just asks whether the engine
// supports it.
bool OstraVoiceEngine::FindOstraCodec(const AudioCodec& in, ostra::CodecInst* out) {
  ostra::VoECodec* codec_api = voe()->codec();
  const int ncodecs = codec_api->NumOfCodecs();
  for (int i = 0; i < ncodecs; ++i) {
    ostra::CodecInst inst;
    if (codec_api->GetCodec(i, inst) == -1) continue;
    AudioCodec codec = CodecFromInst(inst, inst.pltype, 0);
    const bool multi_rate = IsCodecMultiRate(inst);
    if (multi_rate) codec.bitrate = 0;
    if (!codec.Matches(in)) continue;
    if (out) {
      *out = inst;
      // The engine has to use the payload type of the request, not the one it lists itself.
      out->pltype = in.id;
      if (multi_rate && in.bitrate != 0) out->rate = in.bitrate;
      // For ISAC this line decides the rate: a request for 32000 gives 32000, while one for 0
      // gives -1 in place of the rate the engine lists.
      if (strcasecmp(inst.plname, "ISAC") == 0) out->rate = in.bitrate > 0 ? in.bitrate : -1;
    }
    return true;
  }
  return false;
}

bool OstraVoiceEngine::OnAudioRouteChanged(bool) { return false; }

void OstraVoiceEngine::RegisterChannel(OstraVoiceMediaChannel* channel) {
  // Error callbacks walk this list too, so changes to it take the lock. The pointers are borrowed:
  // a channel has to unregister before it is destroyed.
  drell_base::CritScope lock(&channels_cs_);
  channels_.push_back(channel);
}

void OstraVoiceEngine::UnregisterChannel(OstraVoiceMediaChannel* channel) {
  drell_base::CritScope lock(&channels_cs_);
  channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

// Unlike channels_, this list has no lock, so clips must be created and destroyed on one thread.
void OstraVoiceEngine::RegisterSoundclip(OstraSoundclipMedia* clip) { soundclips_.push_back(clip); }

void OstraVoiceEngine::UnregisterSoundclip(OstraSoundclipMedia* clip) {
  soundclips_.erase(std::remove(soundclips_.begin(), soundclips_.end(), clip), soundclips_.end());
}

// Asks each channel in turn whether the engine's channel number is one of its own. When none
// claims it, `channel` stays null.
bool OstraVoiceEngine::FindChannelAndSsrc(int channel_num, OstraVoiceMediaChannel** channel,
                                          uint32_t* ssrc) const {
  drell_base::CritScope lock(&channels_cs_);
  *channel = nullptr;
  *ssrc = 0;
  for (OstraVoiceMediaChannel* candidate : channels_) {
    if (candidate->FindSsrc(channel_num, ssrc)) {
      *channel = candidate;
      return true;
    }
  }
  return false;
}

bool OstraVoiceEngine::FindChannelNumFromSsrc(uint32_t ssrc, MediaProcessorDirection direction,
                                              int* channel_num) {
  drell_base::CritScope lock(&channels_cs_);
  *channel_num = -1;
  for (OstraVoiceMediaChannel* channel : channels_) {
    // The receive side is tried first, so if both bits are set, a receive stream with this SSRC
    // wins over the send stream. -1 means not found yet.
    if (direction & MPD_RX) *channel_num = channel->GetReceiveChannelNum(ssrc);
    if (*channel_num == -1 && (direction & MPD_TX) && channel->send_ssrc() == ssrc)
      *channel_num = channel->voe_channel();
    if (*channel_num != -1) return true;
  }
  return false;
}

void OstraVoiceEngine::CallbackOnError(int channel_num, int err_code) {
  // Held until OnError returns, so that the channel cannot unregister in between.
  // FindChannelAndSsrc takes the same lock again, so it has to be re-entrant.
  drell_base::CritScope lock(&channels_cs_);
  OstraVoiceMediaChannel* channel = nullptr;
  uint32_t ssrc = 0;
  if (FindChannelAndSsrc(channel_num, &channel, &ssrc)) channel->OnError(ssrc, err_code);
}

void OstraVoiceEngine::Print(ostra::TraceLevel, const char*, int) {
  // The call's audio engine writes no trace anywhere.
}

// The processors of one direction share a single hook in the engine: the first one to connect
// installs it, and later ones only join the signal.
bool OstraVoiceEngine::RegisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                         MediaProcessorDirection direction) {
  if (!processor) return false;
  int channel_num = -1;
  if (!FindChannelNumFromSsrc(ssrc, direction, &channel_num)) return false;
  const bool receive = direction == MPD_RX;
  FrameSignal& signal = receive ? SignalRxMediaFrame : SignalTxMediaFrame;
  {
    std::lock_guard<std::mutex> lock(signal_media_critical_);
    const bool was_empty = signal.is_empty();
    signal.connect(processor, &VoiceProcessor::OnFrame);
    if (!was_empty) return true;
  }
  // Not under the processors lock: the voice engine calls Process under its
  // own lock, which registering takes.
  ostra::VoEExternalMedia* media = voe()->media();
  // Receive taps hook the mixed playout, send taps the recording of one channel. Process picks the
  // signal to raise by this type.
  const ostra::ProcessingTypes type =
      receive ? ostra::kPlaybackAllChannelsMixed : ostra::kRecordingPerChannel;
  const bool registered = media && media->RegisterExternalMediaProcessing(channel_num, type, *this) != -1;
  std::lock_guard<std::mutex> lock(signal_media_critical_);
  if (!registered) {
    // Undone so that the signal is empty again; otherwise the next processor would take the hook
    // as installed and skip registering it.
    signal.disconnect(processor);
    return false;
  }
  (receive ? rx_processor_ssrc_ : tx_processor_ssrc_) = ssrc;
  return true;
}

bool OstraVoiceEngine::UnregisterProcessorChannel(MediaProcessorDirection channel_direction, uint32_t ssrc,
                                                  VoiceProcessor* processor,
                                                  MediaProcessorDirection processor_direction) {
  const bool receive = channel_direction == MPD_RX;
  FrameSignal& signal = receive ? SignalRxMediaFrame : SignalTxMediaFrame;
  // Looked up before the processors lock: the lookup takes the channels'
  // locks, under which the channels call the voice engine, which calls
  // Process under its own lock.
  int channel_num = -1;
  const bool found = FindChannelNumFromSsrc(ssrc, channel_direction, &channel_num);
  {
    std::lock_guard<std::mutex> lock(signal_media_critical_);
    // The directions are bits: a processor given as MPD_RX (1) has nothing on the MPD_TX (2) side,
    // as 1 & 2 is 0, and that counts as success.
    if (!(processor_direction & channel_direction) || signal.is_empty()) return true;
    signal.disconnect(processor);
    // The hook stays while other processors still use it. If the stream is already gone, there is
    // no channel number to remove the hook from, and the call succeeds as well.
    if (!signal.is_empty() || !found) return true;
  }
  ostra::VoEExternalMedia* media = voe()->media();
  const ostra::ProcessingTypes type =
      receive ? ostra::kPlaybackAllChannelsMixed : ostra::kRecordingPerChannel;
  if (!media || media->DeRegisterExternalMediaProcessing(channel_num, type) == -1) return false;
  std::lock_guard<std::mutex> lock(signal_media_critical_);
  (receive ? rx_processor_ssrc_ : tx_processor_ssrc_) = 0;
  return true;
}

bool OstraVoiceEngine::UnregisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                           MediaProcessorDirection direction) {
  if (!processor) return false;
  // Both sides run before the results are combined, so a failure on the receive side does not
  // leave the processor connected on the send side.
  const bool rx = UnregisterProcessorChannel(MPD_RX, ssrc, processor, direction);
  const bool tx = UnregisterProcessorChannel(MPD_TX, ssrc, processor, direction);
  return rx && tx;
}

void OstraVoiceEngine::Process(int, ostra::ProcessingTypes type, int16_t audio10ms[], int length,
                               int sampling_freq, bool is_stereo) {
  // Held while the processors run, so unregistering cannot pull one out in the middle of a block.
  // OnFrame must not register or unregister processors itself, as this mutex cannot be taken twice
  // by one thread.
  std::lock_guard<std::mutex> lock(signal_media_critical_);
  // The frame points at the engine's own buffer, so samples changed by one processor are what the
  // next one and the engine see.
  AudioFrame frame(audio10ms, static_cast<size_t>(length), sampling_freq, is_stereo);
  if (type == ostra::kPlaybackAllChannelsMixed) {
    SignalRxMediaFrame(rx_processor_ssrc_, MPD_RX, &frame);
  } else if (type == ostra::kRecordingPerChannel) {
    SignalTxMediaFrame(tx_processor_ssrc_, MPD_TX, &frame);
  }
}

}  // namespace corvid
