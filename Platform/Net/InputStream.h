// Input streams: a source of bytes read in order, used as a request body
// that is not held in memory at once (a multipart document, a file). The
// URL loading layer opens the stream, reads it to its end on its worker
// thread and closes it.
//
// Not thread-safe: a stream has one reader at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

namespace plat {

class InputStream {
 public:
  enum class Status { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

  virtual ~InputStream();

  static std::shared_ptr<InputStream> inputStreamWithData(Data data);
  // Fails at open() (status Error) when the file cannot be opened.
  static std::shared_ptr<InputStream> inputStreamWithFileAtPath(const std::string& path);

  virtual void open() = 0;
  virtual void close() = 0;
  // Up to `maxLength` bytes into `buffer`: the count read, 0 at the end, -1
  // on a failure (streamError() tells which).
  virtual int64_t read(uint8_t* buffer, size_t maxLength) = 0;
  virtual bool hasBytesAvailable() const = 0;
  virtual Status streamStatus() const = 0;
  virtual std::optional<Error> streamError() const { return std::nullopt; }
};

}  // namespace plat
