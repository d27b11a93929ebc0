/*
 * Lets several users share one video capturer. The first start for a capturer creates a record and
 * begins capture; later starts only add to its counts, and the stop that brings the start count to
 * zero ends capture and drops the record. Each record owns an adapter that listens to the
 * capturer's frames and passes them to the renderers added for it. Renderers and processors are
 * accepted only between the first start and the last stop. The adapter's renderer list has a lock,
 * but the manager's record map has none, so calls to the manager must not overlap.
 */
#include "libdrellmobile/media/capturemanager.h"

#include <algorithm>

#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/media/videocommon.h"
#include "libdrellmobile/media/videoframe.h"
#include "libdrellmobile/media/videorenderer.h"

namespace corvid {

// ---- Render adapter ----

std::unique_ptr<CaptureRenderAdapter> CaptureRenderAdapter::Create(VideoCapturer* capturer) {
  if (capturer == nullptr) return nullptr;
  std::unique_ptr<CaptureRenderAdapter> adapter(new CaptureRenderAdapter(capturer));
  capturer->SignalVideoFrame.connect(adapter.get(), &CaptureRenderAdapter::OnVideoFrame);
  return adapter;
}

CaptureRenderAdapter::CaptureRenderAdapter(VideoCapturer* capturer) : capturer_(capturer) {}

// Uses the capturer, so the capturer must outlive the adapter, and with it the record that owns
// the adapter.
CaptureRenderAdapter::~CaptureRenderAdapter() { capturer_->SignalVideoFrame.disconnect(this); }

bool CaptureRenderAdapter::AddRenderer(VideoRenderer* renderer) {
  if (renderer == nullptr) return false;
  std::lock_guard<std::mutex> g(lock_);
  for (const RendererEntry& entry : renderers_) {
    if (entry.renderer == renderer) return false;
  }
  // The zero size differs from that of any real frame, so the renderer is told the size before its
  // first frame.
  renderers_.push_back({renderer, 0, 0});
  return true;
}

bool CaptureRenderAdapter::RemoveRenderer(VideoRenderer* renderer) {
  if (renderer == nullptr) return false;
  // Waits for a frame being delivered to finish, so once this returns the adapter no longer calls
  // the renderer.
  std::lock_guard<std::mutex> g(lock_);
  auto it = std::find_if(renderers_.begin(), renderers_.end(),
                         [renderer](const RendererEntry& entry) { return entry.renderer == renderer; });
  if (it == renderers_.end()) return false;
  renderers_.erase(it);
  return true;
}

void CaptureRenderAdapter::OnVideoFrame(VideoCapturer*, const VideoFrame* frame) {
  // Held while the renderers run, so a renderer must not add or remove renderers from within
  // SetSize or RenderFrame: the mutex is not recursive and the call would deadlock.
  std::lock_guard<std::mutex> g(lock_);
  if (renderers_.empty() || frame == nullptr) return;
  const int width = static_cast<int>(frame->GetWidth());
  const int height = static_cast<int>(frame->GetHeight());
  for (RendererEntry& entry : renderers_) {
    if (entry.width == width && entry.height == height) continue;
    // The size is stored only when the renderer accepts it; after a refusal it is offered again
    // with the next frame.
    if (entry.renderer->SetSize(width, height, 0)) {
      entry.width = width;
      entry.height = height;
    }
  }
  for (const RendererEntry& entry : renderers_) entry.renderer->RenderFrame(frame);
}

// ---- Capture record ----

void CaptureRecord::AddFormat(const VideoFormat& format) {
  // Equal formats share one entry with a count, so two starts with the same format need two stops
  // before it leaves the list.
  for (auto& [listed, count] : formats_) {
    if (listed == format) {
      ++count;
      return;
    }
  }
  formats_.emplace_back(format, 1);
}

bool CaptureRecord::RemoveFormat(const VideoFormat& format) {
  for (auto it = formats_.begin(); it != formats_.end(); ++it) {
    if (!(it->first == format)) continue;
    // Erasing invalidates the iterator, which is why the loop is left at once.
    if (--it->second == 0) formats_.erase(it);
    return true;
  }
  return false;
}

VideoFormat CaptureRecord::HighestFormat() const {
  if (formats_.empty()) {
    return VideoFormat(CaptureManager::kDefaultWidth, CaptureManager::kDefaultHeight,
                       CaptureManager::kDefaultInterval, kFourccAny);
  }
  // Takes each maximum separately, so the result may be a format nobody asked for: 640x360 and
  // 320x480 give 640x480. The interval is time per frame, so the smallest one is the highest rate;
  // starting from one second, the result is never slower than one frame per second.
  VideoFormat highest(0, 0, VideoFormat::kNumNanosecsPerSec, kFourccAny);
  for (const auto& [format, count] : formats_) {
    highest.width = std::max(highest.width, format.width);
    highest.height = std::max(highest.height, format.height);
    highest.interval = std::min(highest.interval, format.interval);
  }
  return highest;
}

// ---- Capture manager ----

CaptureManager::~CaptureManager() {
  while (!records_.empty()) UnregisterVideoCapturer(records_.begin()->first);
}

const CaptureRecord* CaptureManager::GetCaptureRecord(VideoCapturer* capturer) const {
  auto it = records_.find(capturer);
  return it == records_.end() ? nullptr : it->second.get();
}

bool CaptureManager::StartVideoCapture(VideoCapturer* capturer, const VideoFormat& desired_format) {
  if (desired_format.width == 0 || desired_format.height == 0 || capturer == nullptr) return false;
  auto it = records_.find(capturer);
  if (it != records_.end()) {
    // Capture is already running and is not restarted: the new format is counted, but the capture
    // format stays as chosen at the first start.
    it->second->IncrementStartCount();
    it->second->AddFormat(desired_format);
    return true;
  }
  if (!RegisterVideoCapturer(capturer)) return false;
  CaptureRecord& record = *records_[capturer];
  record.AddFormat(desired_format);
  // The record must exist before capture starts, so that state changes during the start are
  // relayed. On failure it is destroyed again, leaving the reference above dangling, and listeners
  // are told CS_STOPPED.
  if (!StartWithBestCaptureFormat(record, capturer)) {
    UnregisterVideoCapturer(capturer);
    return false;
  }
  return true;
}

bool CaptureManager::StopVideoCapture(VideoCapturer* capturer, const VideoFormat& format) {
  auto it = records_.find(capturer);
  // A format that was not started is refused before the start count is touched, which keeps the
  // two counts in step.
  if (it == records_.end() || !it->second->RemoveFormat(format)) return false;
  it->second->DecrementStartCount();
  if (it->second->start_count() == 0) UnregisterVideoCapturer(capturer);
  return true;
}

bool CaptureManager::AddVideoRenderer(VideoCapturer* capturer, VideoRenderer* video_renderer) {
  if (capturer == nullptr || video_renderer == nullptr) return false;
  auto it = records_.find(capturer);
  if (it == records_.end()) return false;
  return it->second->adapter()->AddRenderer(video_renderer);
}

bool CaptureManager::RemoveVideoRenderer(VideoCapturer* capturer, VideoRenderer* video_renderer) {
  if (capturer == nullptr || video_renderer == nullptr) return false;
  auto it = records_.find(capturer);
  if (it == records_.end()) return false;
  return it->second->adapter()->RemoveRenderer(video_renderer);
}

bool CaptureManager::AddVideoProcessor(VideoCapturer* capturer, VideoProcessor* video_processor) {
  if (capturer == nullptr || video_processor == nullptr || records_.count(capturer) == 0) return false;
  // Goes straight to the capturer and is not noted in the record. Removal needs the record too, so
  // it has to come before the last stop.
  capturer->AddVideoProcessor(video_processor);
  return true;
}

bool CaptureManager::RemoveVideoProcessor(VideoCapturer* capturer, VideoProcessor* video_processor) {
  if (capturer == nullptr || video_processor == nullptr || records_.count(capturer) == 0) return false;
  return capturer->RemoveVideoProcessor(video_processor);
}

bool CaptureManager::RegisterVideoCapturer(VideoCapturer* capturer) {
  std::unique_ptr<CaptureRenderAdapter> adapter = CaptureRenderAdapter::Create(capturer);
  if (!adapter) return false;
  records_[capturer] = std::make_unique<CaptureRecord>(std::move(adapter));
  SignalCapturerStateChange.repeat(capturer->SignalStateChange);
  return true;
}

void CaptureManager::UnregisterVideoCapturer(VideoCapturer* capturer) {
  auto it = records_.find(capturer);
  if (it == records_.end()) return;
  // The record's adapter disconnects from the capturer as it goes.
  records_.erase(it);
  SignalCapturerStateChange.stop(capturer->SignalStateChange);
  capturer->Stop();
  // Stored, so that the next start is a change that is told again.
  capturer->SetCaptureState(CS_STOPPED);
  // The capturer's own notice is no longer heard: listeners learn of the
  // stop from here.
  SignalCapturerStateChange(capturer, CS_STOPPED);
}

bool CaptureManager::StartWithBestCaptureFormat(const CaptureRecord& record, VideoCapturer* capturer) {
  VideoFormat best;
  // The record supplies the wanted format and the capturer picks its own best match; without a
  // match, capture is not attempted.
  if (!capturer->GetBestCaptureFormat(record.HighestFormat(), &best)) return false;
  return capturer->StartCapturing(best);
}

}  // namespace corvid
