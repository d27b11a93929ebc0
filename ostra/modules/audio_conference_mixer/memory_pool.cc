/*
 * Lends out audio frames from a free list, creating another batch when the list is empty and
 * deleting returned frames once enough are free. Pop and push keep a count of frames on loan,
 * which Terminate uses to report whether any are still out.
 */
#include "ostra/modules/audio_conference_mixer/memory_pool.h"

namespace ostra {

FramePool::FramePool(int32_t initialPoolSize) : _initialPoolSize(initialPoolSize) { CreateMemory(initialPoolSize); }

FramePool::~FramePool() {
  // Runs before the lock is taken because Terminate locks the same non-recursive mutex.
  Terminate();
  std::lock_guard<std::mutex> lock(_lock);
  for (AudioFrame* frame : _memoryPool) delete frame;
  _memoryPool.clear();
}

void FramePool::ResetFrame(AudioFrame& frame) {
  frame.id_ = -1;
  frame.samples_per_channel_ = 0;
  frame.num_channels_ = 1;
  frame.speech_type_ = AudioFrame::kUndefined;
  frame.vad_activity_ = AudioFrame::kVadUnknown;
  frame.energy_ = 0xffffffffu;
}

// Takes no lock: the constructor runs before the pool is shared, and PopMemory already holds
// _lock.
void FramePool::CreateMemory(int32_t amount) {
  for (int32_t i = 0; i < amount; ++i) {
    AudioFrame* frame = new AudioFrame();
    // Frames are reset only at creation, so a recycled one arrives with its last user's contents.
    ResetFrame(*frame);
    _memoryPool.push_back(frame);
    _createdMemory++;
  }
}

int32_t FramePool::PopMemory(AudioFrame*& memory) {
  std::lock_guard<std::mutex> lock(_lock);
  if (_terminate) {
    memory = nullptr;
    return -1;
  }
  if (_memoryPool.empty()) CreateMemory(_initialPoolSize);
  memory = _memoryPool.back();
  _memoryPool.pop_back();
  _outstandingMemory++;
  return 0;
}

int32_t FramePool::PushMemory(AudioFrame*& memory) {
  if (memory == nullptr) return -1;
  std::lock_guard<std::mutex> lock(_lock);
  _outstandingMemory--;
  if (_memoryPool.size() > static_cast<size_t>(_initialPoolSize) * 2) {
    delete memory;
    _createdMemory--;
  } else {
    _memoryPool.push_back(memory);
  }
  memory = nullptr;
  return 0;
}

// Blocks further pops, while PushMemory still accepts frames on loan.
int32_t FramePool::Terminate() {
  std::lock_guard<std::mutex> lock(_lock);
  _terminate = true;
  return _outstandingMemory > 0 ? -1 : 0;
}

int32_t FramePool::OutstandingMemory() const {
  std::lock_guard<std::mutex> lock(_lock);
  return _outstandingMemory;
}

}  // namespace ostra
