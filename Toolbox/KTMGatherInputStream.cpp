/*
 * Presents a list of separate data blocks as one continuous byte stream, without joining them
 * first. A block index and an offset within that block mark the position between reads.
 */
#include "Toolbox/KTMGatherInputStream.h"

#include <cstring>

KTMGatherInputStream::KTMGatherInputStream(std::vector<std::shared_ptr<const plat::Data>> dataArray)
    : dataArray_(std::move(dataArray)) {}

void KTMGatherInputStream::open() {
  if (status_ == Status::NotOpen) status_ = Status::Open;
}

void KTMGatherInputStream::close() {
  // Closing is final: open() acts only on a stream not yet opened, and later reads find no blocks
  // and return 0.
  status_ = Status::Closed;
  dataArray_.clear();
}

int64_t KTMGatherInputStream::read(uint8_t* buffer, size_t maxLength) {
  size_t copied = 0;
  while (copied < maxLength && arrayIndex_ < dataArray_.size()) {
    const plat::Data& block = *dataArray_[arrayIndex_];
    const size_t available = block.size() - static_cast<size_t>(dataOffset_);
    const size_t n = std::min(available, maxLength - copied);
    if (n) std::memcpy(buffer + copied, block.data() + dataOffset_, n);
    copied += n;
    dataOffset_ += static_cast<int64_t>(n);
    // With blocks of 3 and 5 bytes and maxLength 4, the first pass copies 3 and moves on, the
    // second copies 1 and leaves the offset at 1. An empty block is stepped over here too.
    if (static_cast<size_t>(dataOffset_) >= block.size()) {
      ++arrayIndex_;
      dataOffset_ = 0;
    }
  }
  if (copied == 0 && status_ != Status::Closed) status_ = Status::AtEnd;
  return static_cast<int64_t>(copied);
}
