#include "VideoGlue/VyrVideoEngine.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Utils/VyrLog.h"
#include "VideoGlue/VyrVideoCodecLibraries.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/media/videocommon.h"

namespace corvid {

namespace {

struct TableCodec {
  const char* name;
  int payload_type;
  int associated_payload_type;
};

constexpr int kNoAssociatedPayloadType = -1;
constexpr TableCodec kCodecTable[] = {
    {"H264-SVC", 99, kNoAssociatedPayloadType},
    {"H264", 97, kNoAssociatedPayloadType},
    {"H263", 98, kNoAssociatedPayloadType},
    {"rtx", 96, 99},
};
constexpr int kTopPreference = 4;
constexpr const char* kRtxName = "rtx";
constexpr const char* kAptParam = "apt";
constexpr const char* kTraceFileToken = "tracefile";
constexpr int64_t kMinInterval = 100000;
constexpr int64_t kDefaultFormatInterval = 100000000;
constexpr int kDefaultFormatWidth = 192;
constexpr int kDefaultFormatHeight = 144;

enum LogLevelSetting { LOG_SETTING_ALL = 1, LOG_SETTING_INFO = 2, LOG_SETTING_WARNING = 3, LOG_SETTING_ERROR = 4 };

// One transport serves every engine of the process: it routes by the
// address's owner, so engines share it and the last to go unregisters it.
std::mutex& TransportMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<VyrTransportPlugIn>& SharedTransport() {
  static std::unique_ptr<VyrTransportPlugIn> transport;
  return transport;
}
int& TransportUsers() {
  static int users = 0;
  return users;
}

bool AcquireTransport() {
  std::lock_guard<std::mutex> g(TransportMutex());
  if (TransportUsers() == 0) {
    if (!CreateTransportPlugIn(&SharedTransport()) || !VyrTransportManagerRegister(SharedTransport().get())) {
      SharedTransport().reset();
      return false;
    }
  }
  ++TransportUsers();
  return true;
}

void ReleaseTransport() {
  std::lock_guard<std::mutex> g(TransportMutex());
  if (TransportUsers() == 0 || --TransportUsers() > 0) return;
  VyrTransportManagerUnregister(VyrTransportPlugIn::kTypeName);
  SharedTransport().reset();
}

std::mutex& FormatsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<VideoFormat>& Formats() {
  static std::vector<VideoFormat> formats;
  return formats;
}

int IntervalToFps(int64_t interval) {
  return static_cast<int>(VideoFormat::kNumNanosecsPerSec / std::max(interval, kMinInterval));
}
int64_t FpsToInterval(int fps) { return fps > 0 ? VideoFormat::kNumNanosecsPerSec / fps : kMinInterval; }

bool IsRtx(const std::string& name) { return strcasecmp(name.c_str(), kRtxName) == 0; }

const char* LevelText(int level) {
  switch (level) {
    case LOG_SETTING_ALL:
      return "all";
    case LOG_SETTING_INFO:
      return "info";
    case LOG_SETTING_WARNING:
      return "warning";
    case LOG_SETTING_ERROR:
      return "error";
  }
  return "";
}

// What the SDK's log shows for a level text.
void ApplySdkLevel(const std::string& text) {
  if (text == "all") VyrLogSetAllLevels(VYR_LOG_DEBUG);
  if (text == "info") VyrLogSetAllLevels(VYR_LOG_INFO);
  if (text == "warning") VyrLogSetAllLevels(VYR_LOG_WARNING);
  if (text == "error") VyrLogSetAllLevels(VYR_LOG_ERROR);
}

}  // namespace

VyrVideoEngine::VyrVideoEngine() {
  // Capturers convert their buffers into this system's one frame type.
  VideoCapturer::SetFrameFactory([] { return std::unique_ptr<VideoFrame>(new CorvidVyrVideoFrame); });
  {
    std::lock_guard<std::mutex> g(FormatsMutex());
    if (Formats().empty())
      Formats().push_back(VideoFormat(kDefaultFormatWidth, kDefaultFormatHeight, kDefaultFormatInterval, kFourccAny));
  }
  const VideoFormat first = SupportedFormats().front();
  SelectDefaultCodec(VideoCodec(kCodecTable[0].payload_type, kCodecTable[0].name, first.width, first.height,
                                IntervalToFps(first.interval), 0));
  default_encoder_codec_.clockrate = kClockRate;
  rtp_header_extensions_.push_back(RtpHeaderExtension(kTfrcExtensionUri, kTfrcExtensionId));
}

VyrVideoEngine::~VyrVideoEngine() = default;

bool VyrVideoEngine::Init() {
  if (!client_started_) {
    if (!VyrClientInitialize()) return false;
    client_started_ = true;
  }
  if (!VyrVideoCodecLibrariesStart()) {
    Terminate();
    return false;
  }
  ApplyLogLevels(true);
  thread_ = std::make_unique<VyrTimerLoop>(kThreadName);
  if (!AcquireTransport()) {
    Terminate();
    return false;
  }
  transport_registered_ = true;
  initialized_ = true;
  return true;
}

void VyrVideoEngine::Terminate() {
  initialized_ = false;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    local_renderer_ = nullptr;
  }
  if (capturer_) DisconnectCapturer(capturer_);
  capturer_ = nullptr;
  if (transport_registered_) ReleaseTransport();
  transport_registered_ = false;
  thread_.reset();
  if (client_started_) VyrClientUninitialize();
  client_started_ = false;
}

bool VyrVideoEngine::SetLogging(int level, const char* filter) {
  log_level_ = level;
  log_filter_ = filter ? filter : "";
  if (initialized_) return ApplyLogLevels(true);
  return true;
}

bool VyrVideoEngine::ApplyLogLevels(bool with_filter) {
  applied_log_levels_.clear();
  const std::string level = LevelText(log_level_);
  applied_log_levels_.push_back(level);
  ApplySdkLevel(level);
  if (!with_filter || log_filter_.empty()) return true;
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= log_filter_.size()) {
    const size_t end = log_filter_.find(' ', start);
    const std::string token = log_filter_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!token.empty()) tokens.push_back(token);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == kTraceFileToken) {
      ++i;  // the file's path
      continue;
    }
    applied_log_levels_.push_back(tokens[i]);
    ApplySdkLevel(tokens[i]);
  }
  return true;
}

bool VyrVideoEngine::IsSupportedCodec(const VideoCodec& codec) const {
  const std::vector<VideoFormat> formats = SupportedFormats();
  const bool size_ok = std::any_of(formats.begin(), formats.end(), [&](const VideoFormat& f) {
    return f.width == codec.width && f.height == codec.height;
  });
  if (!size_ok) return false;
  return std::any_of(std::begin(kCodecTable), std::end(kCodecTable), [&](const TableCodec& t) {
    return Codec(t.payload_type, t.name, kClockRate, 0).Matches(codec) ||
           codec.Matches(Codec(t.payload_type, t.name, kClockRate, 0));
  });
}

bool VyrVideoEngine::SelectDefaultCodec(const VideoCodec& codec) {
  if (!IsSupportedCodec(codec)) return false;
  codecs_.clear();
  int preference = kTopPreference;
  bool started = false;
  for (const TableCodec& t : kCodecTable) {
    if (!started && codec.name == t.name) started = true;
    if (started) {
      VideoCodec entry(t.payload_type, t.name, codec.width, codec.height, codec.framerate, preference);
      entry.clockrate = kClockRate;
      if (IsRtx(t.name)) {
        // The retransmissions repair the first codec of the list, the one
        // sent: a list that starts further down must not point at one it
        // does not offer.
        const int repaired = codecs_.empty() ? t.associated_payload_type : codecs_.front().id;
        entry.SetParam(kAptParam, std::to_string(repaired));
      }
      codecs_.push_back(entry);
    }
    --preference;
  }
  if (codecs_.empty()) return false;
  default_format_ = VideoFormat(codecs_.front().width, codecs_.front().height,
                                FpsToInterval(codecs_.front().framerate), kFourccAny);
  return true;
}

bool VyrVideoEngine::SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
  if (!SelectDefaultCodec(config.max_codec)) return false;
  default_encoder_codec_ = config.max_codec;
  encoder_num_threads_ = config.num_threads;
  encoder_cpu_profile_ = config.cpu_profile;
  return true;
}

bool VyrVideoEngine::FitSendCodec(const VideoCodec& requested, const VideoCodec& current, VideoCodec* out) const {
  if (out == nullptr) return false;
  const std::vector<VideoFormat> formats = SupportedFormats();
  for (const VideoCodec& engine_codec : codecs_) {
    if (!engine_codec.Matches(requested)) continue;
    out->id = requested.id;
    out->name = requested.name;
    out->preference = requested.preference;
    out->params = requested.params;
    out->framerate = std::min(requested.framerate, engine_codec.framerate);
    out->width = 0;
    out->height = 0;
    if (requested.width == 0 && requested.height == 0) return true;
    if (requested.width == 0 || requested.height == 0) return false;
    for (const VideoFormat& f : formats) {
      if (f.width > requested.width || f.height > requested.height || f.width > engine_codec.width) continue;
      if (f.width < out->width && f.height < out->height) continue;
      bool take = false;
      if (out->width == 0 && out->height == 0) {
        take = true;
      } else if (current.width != 0 && current.height != 0) {
        take = static_cast<int64_t>(f.height) * current.width == static_cast<int64_t>(f.width) * current.height;
      } else {
        const int64_t lhs = std::llabs(static_cast<int64_t>(out->height) *
                                       (static_cast<int64_t>(f.width) * requested.height -
                                        static_cast<int64_t>(requested.width) * f.height));
        const int64_t rhs = std::llabs(static_cast<int64_t>(f.height) *
                                       (static_cast<int64_t>(requested.height) * out->width -
                                        static_cast<int64_t>(requested.width) * out->height));
        take = lhs < rhs;
      }
      if (take) {
        out->width = f.width;
        out->height = f.height;
      }
    }
    if (out->width != 0 || out->height != 0) return true;
  }
  return false;
}

bool VyrVideoEngine::SetLocalRenderer(VideoRenderer* renderer) {
  const VideoFormat format = output_format();
  std::lock_guard<std::mutex> g(renderer_lock_);
  if (renderer != nullptr) renderer->SetSize(format.width, format.height, 0);
  local_renderer_ = renderer;
  return true;
}

void VyrVideoEngine::TellLocalRendererSize() {
  const VideoFormat format = output_format();
  std::lock_guard<std::mutex> g(renderer_lock_);
  if (local_renderer_ != nullptr) local_renderer_->SetSize(format.width, format.height, 0);
}

VideoMediaChannel* VyrVideoEngine::CreateChannel(VoiceMediaChannel* voice_channel) {
  // A channel's session runs its timers on the engine's thread, which only
  // Init makes.
  if (!thread_) return nullptr;
  auto channel = std::make_unique<VyrVideoMediaChannel>(this, voice_channel, ++channel_index_);
  if (!channel->constructed()) return nullptr;
  return channel.release();
}

void VyrVideoEngine::ConnectCapturer(VideoCapturer* capturer) {
  SignalCapturerState.repeat(capturer->SignalStateChange);
  capturer->SignalFrameCaptured.connect(this, &VyrVideoEngine::OnCapturedFrame);
}

void VyrVideoEngine::DisconnectCapturer(VideoCapturer* capturer) {
  capturer->SignalStateChange.disconnect(&SignalCapturerState);
  capturer->SignalFrameCaptured.disconnect(this);
}

bool VyrVideoEngine::SetVideoCapturer(VideoCapturer* capturer) {
  if (capturer != nullptr) {
    if (capturer_ != nullptr && capturer_ != capturer) DisconnectCapturer(capturer_);
    if (capturer_ != capturer) ConnectCapturer(capturer);
    capturer_ = capturer;
    const CaptureState state = EvaluateCaptureState();
    if (state == CS_FAILED || state == CS_NO_DEVICE) {
      // A capturer that failed to attach is let go whole, so that a later
      // attach connects it once.
      DisconnectCapturer(capturer);
      capturer_ = nullptr;
      return false;
    }
    return true;
  }
  const bool was_capturing = capturing_;
  capturing_ = false;
  const CaptureState state = EvaluateCaptureState();
  if (state == CS_FAILED || state == CS_NO_DEVICE) {
    capturing_ = was_capturing;
    return false;
  }
  if (capturer_) DisconnectCapturer(capturer_);
  capturer_ = nullptr;
  return true;
}

bool VyrVideoEngine::SetCapture(bool capture) {
  const bool previous = capturing_;
  capturing_ = capture;
  const CaptureState state = EvaluateCaptureState();
  if (state == CS_FAILED || state == CS_NO_DEVICE) {
    capturing_ = previous;
    return false;
  }
  return true;
}

bool VyrVideoEngine::HasFrameListeners() const {
  drell_base::CritScope g(&channel_lock_);
  return frame_listeners_ > 0;
}

CaptureState VyrVideoEngine::EvaluateCaptureState() {
  const bool wanted = HasFrameListeners() || capturing_;
  if (wanted && !(capturer_ && capturer_->IsRunning())) {
    if (capturer_ == nullptr) return CS_NO_DEVICE;
    VideoFormat chosen;
    if (!capturer_->GetBestCaptureFormat(default_format_, &chosen)) return CS_FAILED;
    VideoFormat output;
    {
      std::lock_guard<std::mutex> g(format_lock_);
      output_format_.interval = chosen.interval;
      ComputeOutputSizeLocked(output_format_.width, output_format_.height, chosen);
      output = output_format_;
    }
    {
      drell_base::CritScope g(&channel_lock_);
      SignalOutputFormat(capturer_, output);
    }
    return capturer_->Start(chosen);
  }
  if (capturer_ && capturer_->IsRunning() && !wanted) {
    capturer_->Stop();
    return CS_STOPPED;
  }
  return CS_RUNNING;
}

void VyrVideoEngine::ComputeOutputSizeLocked(int aspect_width, int aspect_height, const VideoFormat& format) {
  if (aspect_width == 0 || aspect_height == 0) return;
  const int h = format.width * aspect_height / aspect_width;
  if (h <= format.height) {
    output_format_.width = format.width;
    output_format_.height = h & ~1;
  } else {
    output_format_.width = (format.height * aspect_width / aspect_height) & ~3;
    output_format_.height = format.height;
  }
  output_format_.interval = std::max(output_format_.interval, format.interval);
}

void VyrVideoEngine::UpdateOutputFormat(int aspect_width, int aspect_height, const VideoFormat* capture_format) {
  if (aspect_width == 0 || aspect_height == 0) return;
  const VideoFormat* format = capture_format;
  if (format == nullptr) {
    if (capturer_ == nullptr || !capturer_->IsRunning() || capturer_->GetCaptureFormat() == nullptr) {
      std::lock_guard<std::mutex> g(format_lock_);
      output_format_.width = aspect_width;
      output_format_.height = aspect_height;
      return;
    }
    format = capturer_->GetCaptureFormat();
  }
  {
    std::lock_guard<std::mutex> g(format_lock_);
    ComputeOutputSizeLocked(aspect_width, aspect_height, *format);
  }
  TellLocalRendererSize();
}

VideoFormat VyrVideoEngine::output_format() const {
  std::lock_guard<std::mutex> g(format_lock_);
  return output_format_;
}

bool VyrVideoEngine::RegisterProcessor(VideoProcessor* processor) {
  drell_base::CritScope g(&processor_lock_);
  SignalProcessFrame.connect(processor, &VideoProcessor::OnFrame);
  return true;
}

bool VyrVideoEngine::UnregisterProcessor(VideoProcessor* processor) {
  drell_base::CritScope g(&processor_lock_);
  SignalProcessFrame.disconnect(processor);
  return true;
}

void VyrVideoEngine::InitSupportedFormats(const VideoFormat* formats, int count) {
  std::lock_guard<std::mutex> g(FormatsMutex());
  if (!Formats().empty()) return;
  Formats().assign(formats, formats + count);
}

std::vector<VideoFormat> VyrVideoEngine::SupportedFormats() {
  std::lock_guard<std::mutex> g(FormatsMutex());
  return Formats();
}

void VyrVideoEngine::ResetSupportedFormatsForTesting() {
  std::lock_guard<std::mutex> g(FormatsMutex());
  Formats().clear();
}

void VyrVideoEngine::ConnectChannel(VyrVideoMediaChannel* channel) {
  {
    drell_base::CritScope g(&channel_lock_);
    SignalChannelFrame.connect(channel, &VyrVideoMediaChannel::OnVideoFrame);
    SignalOutputFormat.connect(channel, &VyrVideoMediaChannel::OnOutputFormat);
    ++frame_listeners_;
  }
  channel->adapter()->SetInputFormat(output_format());
  EvaluateCaptureState();
}

void VyrVideoEngine::DisconnectChannel(VyrVideoMediaChannel* channel) {
  {
    drell_base::CritScope g(&channel_lock_);
    SignalChannelFrame.disconnect(channel);
    SignalOutputFormat.disconnect(channel);
    --frame_listeners_;
  }
  EvaluateCaptureState();
}

void VyrVideoEngine::OnCapturedFrame(VideoCapturer* capturer, const CapturedFrame* captured) {
  const VideoFormat format = output_format();
  int crop_width = captured->width;
  int crop_height = std::abs(captured->height);
  ComputeCrop(format.width, format.height, captured->width, std::abs(captured->height),
              static_cast<int>(captured->pixel_width), static_cast<int>(captured->pixel_height), captured->rotation,
              &crop_width, &crop_height);
  CorvidVyrVideoFrame frame;
  if (!frame.InitFromCapturedFrame(captured, crop_width, crop_height)) return;
  bool drop = false;
  {
    drell_base::CritScope g(&processor_lock_);
    SignalProcessFrame(kProcessorSsrc, &frame, &drop);
  }
  if (drop) return;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    if (local_renderer_ != nullptr) local_renderer_->RenderFrame(&frame);
  }
  drell_base::CritScope g(&channel_lock_);
  SignalChannelFrame(capturer, &frame);
}

}  // namespace corvid
