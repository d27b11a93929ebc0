#include "Platform/Net/InputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

InputStream::~InputStream() = default;

namespace {

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(Data data) : data_(std::move(data)) {}
  void open() override {
    if (status_ == Status::NotOpen) status_ = Status::Open;
  }
  void close() override { status_ = Status::Closed; }
  int64_t read(uint8_t* buffer, size_t maxLength) override {
    if (status_ != Status::Open && status_ != Status::AtEnd) return -1;
    const size_t n = std::min(maxLength, data_.size() - offset_);
    if (n > 0) std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    if (offset_ >= data_.size()) status_ = Status::AtEnd;
    return static_cast<int64_t>(n);
  }
  bool hasBytesAvailable() const override { return offset_ < data_.size(); }
  Status streamStatus() const override { return status_; }

 private:
  Data data_;
  size_t offset_ = 0;
  Status status_ = Status::NotOpen;
};

class FileInputStream final : public InputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  ~FileInputStream() override { close(); }
  void open() override {
    if (status_ != Status::NotOpen) return;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = Error::posixError(errno);
      status_ = Status::Error;
      return;
    }
    status_ = Status::Open;
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (status_ != Status::Error) status_ = Status::Closed;
  }
  int64_t read(uint8_t* buffer, size_t maxLength) override {
    if (fd_ < 0) return -1;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, maxLength);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = Error::posixError(errno);
        status_ = Status::Error;
        return -1;
      }
      if (n == 0) status_ = Status::AtEnd;
      return n;
    }
  }
  bool hasBytesAvailable() const override { return status_ == Status::Open; }
  Status streamStatus() const override { return status_; }
  std::optional<Error> streamError() const override { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  Status status_ = Status::NotOpen;
  std::optional<Error> error_;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::inputStreamWithData(Data data) {
  return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(const std::string& path) {
  return std::make_shared<FileInputStream>(path);
}

}  // namespace plat
