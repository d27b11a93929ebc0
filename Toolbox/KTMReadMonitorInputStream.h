// An input stream that wraps another and reports every block read to a
// read delegate: on the thread that made the proxy at once (with the
// buffer itself), from other threads as a copy posted to that thread's run
// loop (in the given modes). The fetch log captures streamed bodies so.
//
// Read by one consumer at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Net/InputStream.h"

namespace plat {
class RunLoop;
}

class KTMReadMonitorInputStream : public plat::InputStream {
 public:
  // Arguments: the bytes read and their count.
  using ReadDelegate = std::function<void(const uint8_t* bytes, size_t count)>;
  explicit KTMReadMonitorInputStream(std::shared_ptr<plat::InputStream> stream);
  static std::shared_ptr<KTMReadMonitorInputStream> inputStreamWithStream(std::shared_ptr<plat::InputStream> stream) {
    return std::make_shared<KTMReadMonitorInputStream>(std::move(stream));
  }

  const ReadDelegate& readDelegate() const { return readDelegate_; }
  void setReadDelegate(ReadDelegate delegate) { readDelegate_ = std::move(delegate); }
  const std::vector<std::string>& runLoopModes() const { return runLoopModes_; }
  void setRunLoopModes(std::vector<std::string> modes) { runLoopModes_ = std::move(modes); }

  void open() override;
  void close() override;
  int64_t read(uint8_t* buffer, size_t maxLength) override;
  bool hasBytesAvailable() const override;
  Status streamStatus() const override;
  std::optional<plat::Error> streamError() const override;

 private:
  std::shared_ptr<plat::InputStream> inputStream_;
  std::thread::id threadId_;
  std::shared_ptr<plat::RunLoop> thread_;
  std::vector<std::string> runLoopModes_;
  ReadDelegate readDelegate_;
};
