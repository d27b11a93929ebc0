// An input stream over a list of byte blocks read one after another without
// copying them into one buffer (the body of a multipart document). The
// blocks are released at close.
//
// Read by one consumer at a time.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Net/InputStream.h"

class KTMGatherInputStream : public plat::InputStream {
 public:
  explicit KTMGatherInputStream(std::vector<std::shared_ptr<const plat::Data>> dataArray);
  static std::shared_ptr<KTMGatherInputStream> streamWithArray(std::vector<std::shared_ptr<const plat::Data>> dataArray) {
    return std::make_shared<KTMGatherInputStream>(std::move(dataArray));
  }

  void open() override;
  void close() override;
  int64_t read(uint8_t* buffer, size_t maxLength) override;
  bool hasBytesAvailable() const override { return true; }
  Status streamStatus() const override { return status_; }

 private:
  std::vector<std::shared_ptr<const plat::Data>> dataArray_;
  uint32_t arrayIndex_ = 0;
  int64_t dataOffset_ = 0;
  Status status_ = Status::NotOpen;
};
