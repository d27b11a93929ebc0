#include "Platform/Camera/SyntheticCaptureDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

// One start to stop: a frame in delivery holds `lock`, so stop waits for it
// and no frame follows once `stopped` is set.
struct SyntheticCaptureDevice::Run {
  std::mutex lock;
  bool stopped = false;
  std::atomic<std::thread::id> delivering{};
  int width = 0;
  int height = 0;
  std::shared_ptr<DispatchQueue> queue;
  CaptureDevice::FrameCallback callback;
  std::vector<uint8_t> buffer;
};

SyntheticCaptureDevice::SyntheticCaptureDevice(CameraPosition position, int64_t intervalNanos)
    : position_(position), interval_(std::max<int64_t>(intervalNanos, 1)) {}

SyntheticCaptureDevice::~SyntheticCaptureDevice() { stopCapture(); }

int SyntheticCaptureDevice::startCapture(int width, int height, std::shared_ptr<DispatchQueue> captureQueue,
                                         FrameCallback callback) {
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || !captureQueue || !callback)
    return kCameraErrorInvalid;
  if (capturing_) return kCameraErrorBusy;
  auto run = std::make_shared<Run>();
  run->width = width;
  run->height = height;
  run->queue = std::move(captureQueue);
  run->callback = std::move(callback);
  run->buffer.assign(static_cast<size_t>(width) * height * 3 / 2, FramePattern::kChroma);
  run_ = run;
  capturing_ = true;
  ScheduleNext(run, Clock::monotonicNanos() + interval_);
  return kCameraOk;
}

void SyntheticCaptureDevice::ScheduleNext(std::shared_ptr<Run> run, int64_t due) {
  std::shared_ptr<DispatchQueue> queue = run->queue;
  // On the deadline itself, so that the frames stay on their grid: a late
  // frame is due at once and the next keeps its own time.
  queue->asyncAt(due, [this, run, due] {
    std::lock_guard<std::mutex> g(run->lock);
    if (run->stopped) return;
    run->delivering = std::this_thread::get_id();
    const uint32_t number = next_number_++;
    FramePattern::Draw(number, run->buffer.data(), run->width, run->width, run->height);
    CameraFrame frame;
    frame.data = run->buffer.data();
    frame.size = run->buffer.size();
    frame.width = run->width;
    frame.height = run->height;
    frame.captureTimeNs = Clock::monotonicNanos();
    // Read through the planes like any camera's frame.
    frame.format = CameraPixelFormat::Nv12;
    frame.planes[0] = {run->buffer.data(), run->width};
    frame.planes[1] = {run->buffer.data() + static_cast<size_t>(run->width) * run->height, run->width};
    frame.planeCount = 2;
    run->callback(frame);
    run->delivering = std::thread::id();
    // `this` outlives the run: the destructor stops it under this lock.
    ScheduleNext(run, due + interval_);
  });
}

int SyntheticCaptureDevice::stopCapture() {
  std::shared_ptr<Run> run = run_;
  if (!run) return kCameraOk;
  // The callback runs under the run's lock; a stop from inside it would wait
  // for itself.
  if (run->delivering == std::this_thread::get_id()) return kCameraErrorBusy;
  {
    std::lock_guard<std::mutex> g(run->lock);
    run->stopped = true;
  }
  run_.reset();
  capturing_ = false;
  return kCameraOk;
}

}  // namespace plat
