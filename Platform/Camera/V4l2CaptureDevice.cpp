/*
 * Finds V4L2 cameras and streams frames from one through memory-mapped driver buffers. A capture
 * thread polls the device, takes a filled buffer, and either gives it straight back or posts it to
 * the capture queue, whose block runs the callback and then returns the buffer. Owner, thread and
 * queued blocks share one Stream, which keeps the mappings alive; its mutex orders delivery
 * against stopping. Stopping first forbids delivery, then wakes and joins the thread, and only
 * then turns streaming off.
 */
#include "Platform/Camera/V4l2CaptureDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "Platform/Camera/V4l2Driver.h"
#include "Platform/Camera/V4l2FrameLayout.h"
#include "Platform/Dispatch/Queue.h"

namespace plat {

namespace {

constexpr uint32_t kBufferCount = 4;
constexpr uint32_t kFewestBuffers = 2;  // one filled while the other is read
constexpr char kNodePrefix[] = "video";
constexpr char kThreadName[] = "V4l2Capture";
constexpr int64_t kNanosPerMicro = 1'000;
constexpr int kPollForever = -1;

// Ours in the order we prefer them, with the driver's four-character codes.
struct FormatCode {
  CameraPixelFormat format;
  uint32_t code;
};
constexpr FormatCode kFormats[] = {{CameraPixelFormat::Nv12, V4L2_PIX_FMT_NV12},
                                   {CameraPixelFormat::Yuyv, V4L2_PIX_FMT_YUYV}};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The camera's node, closed through its driver.
class DeviceDescriptor {
 public:
  explicit DeviceDescriptor(std::shared_ptr<V4l2Driver> driver, int fd = -1) : driver_(std::move(driver)), fd_(fd) {}
  ~DeviceDescriptor() { reset(); }
  DeviceDescriptor(const DeviceDescriptor&) = delete;
  DeviceDescriptor& operator=(const DeviceDescriptor&) = delete;
  int get() const { return fd_; }
  V4l2Driver& driver() const { return *driver_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) driver_->close(fd_);
    fd_ = -1;
  }

 private:
  std::shared_ptr<V4l2Driver> driver_;
  int fd_;
};

// What a node can do, when it is a streaming capture device.
bool captureCapabilities(V4l2Driver& driver, int fd, v4l2_capability* capability) {
  std::memset(capability, 0, sizeof(*capability));
  if (driver.ioctl(fd, VIDIOC_QUERYCAP, capability) < 0) return false;
  const uint32_t caps =
      (capability->capabilities & V4L2_CAP_DEVICE_CAPS) ? capability->device_caps : capability->capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::vector<CameraPixelFormat> offeredFormats(V4l2Driver& driver, int fd) {
  std::vector<uint32_t> codes;
  // The driver numbers its formats from 0, and the first refused index ends the list.
  for (uint32_t index = 0;; ++index) {
    v4l2_fmtdesc description{};
    description.index = index;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (driver.ioctl(fd, VIDIOC_ENUM_FMT, &description) < 0) break;
    codes.push_back(description.pixelformat);
  }
  std::vector<CameraPixelFormat> out;
  // Walking our table rather than the driver's list keeps the result in our order of preference
  // and free of duplicates.
  for (const FormatCode& f : kFormats)
    if (std::find(codes.begin(), codes.end(), f.code) != codes.end()) out.push_back(f.format);
  return out;
}

// The driver's text fields have a fixed size, so the length is bounded by the array instead of
// relying on a terminator.
std::string fixedString(const uint8_t* text, size_t size) {
  const auto* begin = reinterpret_cast<const char*>(text);
  return std::string(begin, strnlen(begin, size));
}

// Sorts errno values into a node that is absent, one in use by someone else, and everything else,
// such as a denied permission, which counts as an I/O error.
int openError(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return kCameraErrorNoDevice;
    case EBUSY:
      return kCameraErrorBusy;
    default:
      return kCameraErrorIO;
  }
}

int64_t monotonicNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace

// The open device and its mapped buffers. Shared by the owner, the capture
// thread and the frames on their way on the capture queue, so the buffers
// stay mapped until the last of them is done.
struct V4l2CaptureDevice::Stream {
  struct Mapping {
    void* address = MAP_FAILED;
    size_t length = 0;
  };

  std::shared_ptr<V4l2Driver> driver;  // first in, last out: the others are undone through it
  DeviceDescriptor device;
  FileDescriptor wake;  // written by stopCapture to end the thread's wait
  // Written each time a frame's buffer goes back to the driver: a driver
  // holding no buffer reports an error when polled, so the thread waits here.
  FileDescriptor requeued;
  std::vector<Mapping> buffers;
  V4l2FrameLayout layout;
  std::shared_ptr<DispatchQueue> queue;
  FrameCallback callback;
  CameraFramePacer pacer;

  // Held while a frame is delivered and while the owner stops delivery.
  std::mutex mutex;
  // Read and cleared under the mutex; once false, queued blocks skip the callback.
  bool delivering = true;
  // Set before the thread starts and cleared under the mutex together with STREAMOFF, so a queued
  // block never gives a buffer back after that.
  bool streaming = false;

  Stream(std::shared_ptr<V4l2Driver> driverToUse, int maxFramesPerSecond)
      : driver(std::move(driverToUse)), device(driver), pacer(maxFramesPerSecond) {}
  // This body runs before the members are destroyed, so the buffers are unmapped while the device
  // is still open.
  ~Stream() {
    for (const Mapping& m : buffers)
      if (m.address != MAP_FAILED) driver->unmap(m.address, m.length);
  }

  // Gives a buffer back to the driver to fill again.
  void requeue(uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    driver->ioctl(device.get(), VIDIOC_QBUF, &buffer);
    const uint64_t one = 1;
    if (::write(requeued.get(), &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
      // Only an overflowing counter refuses, and the thread reads it down each time it waits.
    }
  }
};

std::vector<V4l2DeviceInfo> V4l2CaptureDevice::enumerate(const std::string& directory,
                                                         const std::shared_ptr<V4l2Driver>& driver) {
  std::vector<V4l2DeviceInfo> out;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  // A directory that cannot be opened gives an empty list, not an error.
  if (error) return out;
  std::vector<std::string> paths;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kNodePrefix, 0) != 0) continue;
    const std::string number = name.substr(std::strlen(kNodePrefix));
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    paths.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting makes the result repeatable. The order is that of
  // text: video10 comes before video2.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    // The descriptor closes at the end of each turn, so no node stays open after the listing.
    DeviceDescriptor fd(driver, driver->open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    v4l2_capability capability;
    if (!captureCapabilities(*driver, fd.get(), &capability)) continue;
    V4l2DeviceInfo info;
    info.path = path;
    info.card = fixedString(capability.card, sizeof(capability.card));
    info.busInfo = fixedString(capability.bus_info, sizeof(capability.bus_info));
    info.formats = offeredFormats(*driver, fd.get());
    if (!info.formats.empty()) out.push_back(std::move(info));
  }
  return out;
}

V4l2CaptureDevice::V4l2CaptureDevice(V4l2DeviceInfo info, int maxFramesPerSecond, std::shared_ptr<V4l2Driver> driver)
    : info_(std::move(info)),
      maxFramesPerSecond_(maxFramesPerSecond),
      driver_(driver ? std::move(driver) : V4l2Driver::system()) {}

V4l2CaptureDevice::~V4l2CaptureDevice() { stopCapture(); }

std::string V4l2CaptureDevice::name() const { return info_.card.empty() ? info_.path : info_.card; }

int V4l2CaptureDevice::startCapture(int width, int height, std::shared_ptr<DispatchQueue> captureQueue,
                                    FrameCallback callback) {
  if (width <= 0 || height <= 0 || !captureQueue || !callback) return kCameraErrorInvalid;
  if (stream_) return kCameraErrorBusy;
  // All setup is done on this local stream. An early return drops the last reference, which unmaps
  // the buffers mapped so far and closes the device, and the object stays ready for another start.
  auto stream = std::make_shared<Stream>(driver_, maxFramesPerSecond_);
  V4l2Driver& driver = *driver_;
  stream->queue = std::move(captureQueue);
  stream->callback = std::move(callback);
  stream->device.adopt(driver.open(info_.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  // The new stream held no descriptor, so adopt closed nothing and errno still belongs to the
  // failed open.
  if (stream->device.get() < 0) return openError(errno);
  const int fd = stream->device.get();
  v4l2_capability capability;
  if (!captureCapabilities(driver, fd, &capability)) return kCameraErrorNoDevice;

  std::optional<V4l2FrameLayout> layout;
  for (const FormatCode& wanted : kFormats) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(width);
    format.fmt.pix.height = static_cast<uint32_t>(height);
    format.fmt.pix.pixelformat = wanted.code;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver answers with the size and pitch it will really use.
    if (driver.ioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != wanted.code) continue;
    layout = v4l2FrameLayout(wanted.format, static_cast<int>(format.fmt.pix.width),
                             static_cast<int>(format.fmt.pix.height), static_cast<int>(format.fmt.pix.bytesperline),
                             format.fmt.pix.sizeimage);
    if (layout) break;
  }
  if (!layout) return kCameraErrorIO;
  stream->layout = *layout;

  // Asked of the driver too, where it can; the pacer holds the rate either way.
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (driver.ioctl(fd, VIDIOC_G_PARM, &parameters) == 0 &&
      (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) && maxFramesPerSecond_ > 0) {
    // The driver takes a duration, not a rate: 10 frames a second is 1/10 of a second per frame.
    parameters.parm.capture.timeperframe.numerator = 1;
    parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(maxFramesPerSecond_);
    driver.ioctl(fd, VIDIOC_S_PARM, &parameters);
  }

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The driver writes back how many buffers it granted, which may differ from the number asked
  // for, so the loop below runs on its count.
  if (driver.ioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count < kFewestBuffers) return kCameraErrorIO;
  for (uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (driver.ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0) return kCameraErrorIO;
    Stream::Mapping mapping;
    mapping.length = buffer.length;
    mapping.address = driver.map(buffer.length, fd, buffer.m.offset);
    if (mapping.address == MAP_FAILED) return kCameraErrorIO;
    // Recorded before the buffer is queued, so that a failure on the next line still unmaps it.
    stream->buffers.push_back(mapping);
    if (driver.ioctl(fd, VIDIOC_QBUF, &buffer) < 0) return kCameraErrorIO;
  }
  stream->wake.adopt(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  stream->requeued.adopt(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stream->wake.get() < 0 || stream->requeued.get() < 0) return kCameraErrorIO;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (driver.ioctl(fd, VIDIOC_STREAMON, &type) < 0) return kCameraErrorIO;
  stream->streaming = true;

  // Kept only once streaming has begun, so a set stream_ means there is a capture to stop.
  stream_ = stream;
  thread_ = std::thread([this, stream] {
    pthread_setname_np(pthread_self(), kThreadName);
    captureLoop(stream);
  });
  return kCameraOk;
}

// Returns true when the device is worth polling again, false on a stop or a failure. Reading the
// counter resets it to zero, so several returned buffers make one wake-up. A count left from
// earlier returns may end a wait at once; the caller then polls again, and if the error persists
// the next wait blocks.
bool V4l2CaptureDevice::waitForRequeue(Stream& stream) {
  for (;;) {
    pollfd waits[2] = {{stream.requeued.get(), POLLIN, 0}, {stream.wake.get(), POLLIN, 0}};
    if (::poll(waits, 2, kPollForever) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waits[1].revents != 0) return false;
    uint64_t count = 0;
    if (::read(stream.requeued.get(), &count, sizeof(count)) < 0 && errno != EAGAIN) return false;
    return true;
  }
}

void V4l2CaptureDevice::captureLoop(std::shared_ptr<Stream> stream) {
  const int fd = stream->device.get();
  for (;;) {
    // The stop signal is polled along with the device, so a stop ends the wait even when the
    // camera sends nothing.
    pollfd waits[2] = {{fd, POLLIN, 0}, {stream->wake.get(), POLLIN, 0}};
    if (stream->driver->poll(waits, 2, kPollForever) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the device's events, so a stop wins over a frame that is ready at the same
    // moment.
    if (waits[1].revents != 0) return;
    if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Every buffer is out with a frame on the capture queue (or the camera
      // is gone): wait for one to come back, or for the stop.
      if (!waitForRequeue(*stream)) return;
      continue;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (stream->driver->ioctl(fd, VIDIOC_DQBUF, &buffer) < 0) {
      // The descriptor is non-blocking, so a wake-up with no filled buffer shows as EAGAIN and the
      // loop waits again.
      if (errno == EAGAIN) continue;
      return;
    }
    if (buffer.index >= stream->buffers.size()) continue;
    // The driver's stamp is used only when it is on the monotonic clock, otherwise the time now,
    // so frame times share one clock. A stamp of 2 s and 500,000 µs becomes 2,500,000,000 ns.
    const int64_t timeNs = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC
                               ? static_cast<int64_t>(buffer.timestamp.tv_sec) * kNanosPerSecond +
                                     static_cast<int64_t>(buffer.timestamp.tv_usec) * kNanosPerMicro
                               : monotonicNowNs();
    const auto* bytes = static_cast<const uint8_t*>(stream->buffers[buffer.index].address);
    // The driver's byte count is held to the mapped length, so the frame is never described as
    // larger than its mapping.
    const size_t used = std::min<size_t>(buffer.bytesused, stream->buffers[buffer.index].length);
    std::optional<CameraFrame> frame = v4l2Frame(stream->layout, bytes, used, timeNs);
    // The pacer is asked last: a frame that is malformed or flagged as damaged must not become the
    // last admitted one and push out the good frame after it.
    if (!frame || (buffer.flags & V4L2_BUF_FLAG_ERROR) || !stream->pacer.admit(timeNs)) {
      framesDropped_.fetch_add(1);
      stream->requeue(buffer.index);
      continue;
    }
    const uint32_t index = buffer.index;
    const CameraFrame delivered = *frame;
    // The block owns a reference to the stream, so the pixels stay mapped until it has run. It
    // touches the device object only while delivering is true, which the stop clears, so a block
    // left on the queue after that uses the stream alone. The buffer is returned after the
    // callback, since the driver may overwrite it from then on.
    stream->queue->async([this, stream, index, delivered] {
      std::lock_guard<std::mutex> lock(stream->mutex);
      if (stream->delivering) {
        stream->callback(delivered);
        framesDelivered_.fetch_add(1);
      }
      if (stream->streaming) stream->requeue(index);
    });
  }
}

// With nothing running this does nothing, so the destructor may call it after an explicit stop.
int V4l2CaptureDevice::stopCapture() {
  if (!stream_) return kCameraOk;
  {
    // Waits for a frame being delivered; none is delivered after this.
    std::lock_guard<std::mutex> lock(stream_->mutex);
    stream_->delivering = false;
  }
  const uint64_t one = 1;
  if (::write(stream_->wake.get(), &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
    // Adding one fails only when the counter would overflow, which a single stop cannot make it do.
  }
  // The thread may have ended already on a device error, but it must still be joined. After this
  // nothing takes buffers from the driver.
  if (thread_.joinable()) thread_.join();
  {
    // Taken again because blocks still on the capture queue may be returning buffers; STREAMOFF
    // and the cleared flag have to appear to them as one step.
    std::lock_guard<std::mutex> lock(stream_->mutex);
    stream_->streaming = false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    stream_->driver->ioctl(stream_->device.get(), VIDIOC_STREAMOFF, &type);
  }
  // Drops only the owner's reference. The device closes and its buffers are unmapped here, or when
  // the last queued block is done.
  stream_.reset();
  return kCameraOk;
}

}  // namespace plat
