#include "Toolbox/KTMReadMonitorInputStream.h"

#include "Platform/Foundation/RunLoop.h"

KTMReadMonitorInputStream::KTMReadMonitorInputStream(std::shared_ptr<plat::InputStream> stream)
    : inputStream_(std::move(stream)),
      threadId_(std::this_thread::get_id()),
      thread_(plat::RunLoop::currentRunLoop()) {}

void KTMReadMonitorInputStream::open() {
  if (inputStream_) inputStream_->open();
}
void KTMReadMonitorInputStream::close() {
  if (inputStream_) inputStream_->close();
}

int64_t KTMReadMonitorInputStream::read(uint8_t* buffer, size_t maxLength) {
  if (!inputStream_) return -1;
  const int64_t n = inputStream_->read(buffer, maxLength);
  if (n > 0 && readDelegate_) {
    if (std::this_thread::get_id() == threadId_) {
      readDelegate_(buffer, static_cast<size_t>(n));
    } else {
      auto copy = std::make_shared<std::vector<uint8_t>>(buffer, buffer + n);
      auto delegate = readDelegate_;
      std::vector<std::string> modes =
          runLoopModes_.empty() ? std::vector<std::string>{plat::RunLoop::kDefaultMode} : runLoopModes_;
      thread_->performInModes_block(modes, [delegate, copy] { delegate(copy->data(), copy->size()); });
    }
  }
  return n;
}

bool KTMReadMonitorInputStream::hasBytesAvailable() const { return inputStream_ && inputStream_->hasBytesAvailable(); }
plat::InputStream::Status KTMReadMonitorInputStream::streamStatus() const {
  return inputStream_ ? inputStream_->streamStatus() : Status::Error;
}
std::optional<plat::Error> KTMReadMonitorInputStream::streamError() const {
  return inputStream_ ? inputStream_->streamError() : std::nullopt;
}
