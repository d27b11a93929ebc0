// The mixer's pool of audio frames: grows by 50 when empty, keeps at most
// 100 free. Taken and returned from the mixer's Process step; its own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

class FramePool {
 public:
  explicit FramePool(int32_t initialPoolSize);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // -1 when no frame can be had (after termination).
  int32_t PopMemory(AudioFrame*& memory);
  int32_t PushMemory(AudioFrame*& memory);
  // -1 while frames are still handed out.
  int32_t Terminate();
  int32_t OutstandingMemory() const;

 private:
  void CreateMemory(int32_t amount);
  static void ResetFrame(AudioFrame& frame);

  mutable std::mutex _lock;
  bool _terminate = false;
  std::vector<AudioFrame*> _memoryPool;
  int32_t _initialPoolSize;
  int32_t _createdMemory = 0;
  int32_t _outstandingMemory = 0;
};

}  // namespace ostra
