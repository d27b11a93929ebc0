// The byte sources and sinks that coded streams read from and write to: any
// object with open, read or write (returning the count moved, 0 or less at
// the end or on failure) and close.
// Thread context: owned by the coded stream that wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PBInputStream {
 public:
  virtual ~PBInputStream() = default;
  virtual void open() {}
  virtual int64_t read(uint8_t* buffer, size_t maxLength) = 0;
  virtual void close() {}
};

class PBOutputStream {
 public:
  virtual ~PBOutputStream() = default;
  virtual void open() {}
  virtual int64_t write(const uint8_t* bytes, size_t length) = 0;
  virtual void close() {}
};

// An input stream over bytes held in memory.
class PBMemoryInputStream final : public PBInputStream {
 public:
  explicit PBMemoryInputStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int64_t read(uint8_t* buffer, size_t maxLength) override;

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// An output stream that collects what is written.
class PBMemoryOutputStream final : public PBOutputStream {
 public:
  int64_t write(const uint8_t* bytes, size_t length) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Streams over a file, opened on open() (the call-statistics files).
class PBFileInputStream final : public PBInputStream {
 public:
  explicit PBFileInputStream(std::string path) : path_(std::move(path)) {}
  ~PBFileInputStream() override { close(); }
  void open() override;
  int64_t read(uint8_t* buffer, size_t maxLength) override;
  void close() override;

 private:
  std::string path_;
  int fd_ = -1;
};

class PBFileOutputStream final : public PBOutputStream {
 public:
  // append: keep what the file holds and write behind it.
  PBFileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
  ~PBFileOutputStream() override { close(); }
  void open() override;
  int64_t write(const uint8_t* bytes, size_t length) override;
  void close() override;

 private:
  std::string path_;
  bool append_;
  int fd_ = -1;
};
