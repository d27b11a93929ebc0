// A stand-in for a Video4Linux2 capture driver: one node at a path, the
// formats it offers, the pitch it pads rows to, and memory buffers that the
// test fills one frame at a time. Polling it while it holds no buffer
// reports an error, as the kernel's drivers do.
//
// Threads: any; one mutex guards it (the capture thread dequeues, the
// capture queue requeues, the test produces).
#pragma once

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Camera/V4l2Driver.h"

namespace plat::test {

class FakeV4l2Driver : public V4l2Driver {
 public:
  static constexpr uint8_t kPadding = 0xEE;
  static constexpr off_t kMapStep = 4096;

  std::string path = "/fake/video0";
  std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12};
  int width = 320;   // the size it answers, whatever was asked
  int height = 240;
  int padding = 64;  // bytes added to each row
  bool refuseBuffers = false;

  int open(const char* name, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path != name) {
      errno = ENOENT;
      return -1;
    }
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE | EFD_CLOEXEC);
    ++opened_;
    return fd_;
  }
  int close(int fd) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
    return ::close(fd);
  }
  int ioctl(int, unsigned long request, void* argument) override;
  void* map(size_t length, int, off_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t index = static_cast<size_t>(offset / kMapStep);
    if (index >= buffers_.size() || length > buffers_[index].size()) {
      errno = EINVAL;
      return reinterpret_cast<void*>(-1);
    }
    ++mapped_;
    return buffers_[index].data();
  }
  int unmap(void*, size_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++unmapped_;
    return 0;
  }
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (streaming_ && queued_.empty() && done_.empty()) {
        for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].fd == fd_ ? POLLERR : 0;
        ++starvedPolls_;
        starved_.notify_all();
        return 1;
      }
    }
    return ::poll(fds, count, timeoutMs);
  }

  // Fills the next queued buffer with frame `number` (every luma byte is
  // the number, every chroma byte 255 minus it, padding kPadding) taken at
  // `timeNs`; false when no buffer came back within a few seconds.
  bool produce(uint8_t number, int64_t timeNs);

  int bytesPerLine() const { return (format_ == V4L2_PIX_FMT_YUYV ? 2 * width : width) + padding; }
  bool streaming() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_;
  }
  bool allUndone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_ == closed_ && mapped_ == unmapped_;
  }
  // True once `count` frames were taken from the driver.
  bool waitDequeued(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return starved_.wait_for(lock, std::chrono::seconds(10), [&] { return dequeued_ >= count; });
  }
  // True once the device was polled while holding no buffer.
  bool waitStarved() {
    std::unique_lock<std::mutex> lock(mutex_);
    return starved_.wait_for(lock, std::chrono::seconds(10), [&] { return starvedPolls_ > 0; });
  }
  int mapped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mapped_;
  }

 private:
  size_t imageSize() const {
    const size_t rows = format_ == V4L2_PIX_FMT_NV12 ? static_cast<size_t>(height) * 3 / 2 : height;
    return rows * static_cast<size_t>(bytesPerLine());
  }

  std::mutex mutex_;
  std::condition_variable requeued_;
  std::condition_variable starved_;  // told of each starved poll and each frame taken
  int starvedPolls_ = 0;
  int dequeued_ = 0;
  int fd_ = -1;
  uint32_t format_ = 0;
  bool streaming_ = false;
  std::vector<std::vector<uint8_t>> buffers_;
  std::deque<uint32_t> queued_;
  struct Done {
    uint32_t index;
    int64_t timeNs;
  };
  std::deque<Done> done_;
  int opened_ = 0, closed_ = 0, mapped_ = 0, unmapped_ = 0;
};

inline int FakeV4l2Driver::ioctl(int, unsigned long request, void* argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto fail = [](int error) {
    errno = error;
    return -1;
  };
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
      caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      std::strncpy(reinterpret_cast<char*>(caps->card), "Fake camera", sizeof(caps->card));
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* description = static_cast<v4l2_fmtdesc*>(argument);
      if (description->index >= formats.size()) return fail(EINVAL);
      description->pixelformat = formats[description->index];
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(argument);
      // A format it lacks is answered with one it has, as drivers do.
      if (std::find(formats.begin(), formats.end(), format->fmt.pix.pixelformat) == formats.end())
        format->fmt.pix.pixelformat = formats.front();
      format_ = format->fmt.pix.pixelformat;
      format->fmt.pix.width = static_cast<uint32_t>(width);
      format->fmt.pix.height = static_cast<uint32_t>(height);
      format->fmt.pix.bytesperline = static_cast<uint32_t>(bytesPerLine());
      format->fmt.pix.sizeimage = static_cast<uint32_t>(imageSize());
      return 0;
    }
    case VIDIOC_G_PARM:
      static_cast<v4l2_streamparm*>(argument)->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      return 0;
    case VIDIOC_S_PARM:
      return 0;
    case VIDIOC_REQBUFS: {
      auto* request = static_cast<v4l2_requestbuffers*>(argument);
      if (refuseBuffers) return fail(ENOMEM);
      buffers_.assign(request->count, std::vector<uint8_t>(imageSize()));
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      if (buffer->index >= buffers_.size()) return fail(EINVAL);
      buffer->length = static_cast<uint32_t>(buffers_[buffer->index].size());
      buffer->m.offset = static_cast<uint32_t>(buffer->index * kMapStep);
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      if (buffer->index >= buffers_.size() ||
          std::find(queued_.begin(), queued_.end(), buffer->index) != queued_.end())
        return fail(EINVAL);
      queued_.push_back(buffer->index);
      requeued_.notify_all();
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      if (done_.empty()) return fail(EAGAIN);
      const Done done = done_.front();
      done_.pop_front();
      ++dequeued_;
      starved_.notify_all();
      uint64_t one = 0;
      if (::read(fd_, &one, sizeof(one)) < 0) return fail(EIO);
      buffer->index = done.index;
      buffer->bytesused = static_cast<uint32_t>(imageSize());
      buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      buffer->timestamp.tv_sec = done.timeNs / 1'000'000'000;
      buffer->timestamp.tv_usec = (done.timeNs % 1'000'000'000) / 1'000;
      return 0;
    }
    case VIDIOC_STREAMON:
      streaming_ = true;
      return 0;
    case VIDIOC_STREAMOFF:
      streaming_ = false;
      queued_.clear();
      done_.clear();
      return 0;
    default:
      return fail(ENOTTY);
  }
}

inline bool FakeV4l2Driver::produce(uint8_t number, int64_t timeNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!requeued_.wait_for(lock, std::chrono::seconds(10), [&] { return !queued_.empty() || !streaming_; }) ||
      !streaming_)
    return false;
  const uint32_t index = queued_.front();
  queued_.pop_front();
  std::vector<uint8_t>& bytes = buffers_[index];
  std::fill(bytes.begin(), bytes.end(), kPadding);
  const int rowBytes = bytesPerLine() - padding;
  const int lumaRows = height;
  const int chromaRows = format_ == V4L2_PIX_FMT_NV12 ? height / 2 : 0;
  for (int row = 0; row < lumaRows; ++row)
    std::fill_n(bytes.begin() + row * bytesPerLine(), rowBytes, number);
  for (int row = 0; row < chromaRows; ++row)
    std::fill_n(bytes.begin() + (lumaRows + row) * bytesPerLine(), rowBytes, static_cast<uint8_t>(255 - number));
  done_.push_back({index, timeNs});
  const uint64_t one = 1;
  return ::write(fd_, &one, sizeof(one)) == static_cast<ssize_t>(sizeof(one));
}

}  // namespace plat::test
