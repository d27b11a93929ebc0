#include "libdrellmobile/base/xmlnodecache.h"

#include <new>

namespace vesk {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VESK_XML_NODE_CACHE_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_XML_NODE_CACHE_OFF 1
#endif
#endif

// Blocks kept per kind and thread: the nodes of a few large stanzas.
#ifdef VESK_XML_NODE_CACHE_OFF
constexpr size_t kThreadCapacity = 0;
#else
constexpr size_t kThreadCapacity = 256;
#endif

// The thread's cache lives in a trivially destructible slot that stays
// usable to the thread's last moment: a node freed by another thread-local
// object's destructor after the cache closed goes straight to the allocator.
struct ThreadSlot {
  alignas(XmlNodeCache) unsigned char storage[sizeof(XmlNodeCache)];
  bool closed;
};
constinit thread_local ThreadSlot t_slot{};

}  // namespace

constinit thread_local XmlNodeCache* XmlNodeCache::t_cache_ = nullptr;

namespace {

struct ThreadCloser {
  ~ThreadCloser() { XmlNodeCache::CloseThreadCache(); }
};
thread_local ThreadCloser t_closer;

}  // namespace

void* XmlNodeCache::Allocate(Kind kind, size_t size) {
  List& list = lists_[kind];
  if (list.head != nullptr && size == list.size) {
    FreeBlock* block = list.head;
    list.head = block->next;
    --list.count;
    return block;
  }
  if (list.size == 0) list.size = size;
  return ::operator new(size);
}

void XmlNodeCache::Release(Kind kind, void* block, size_t size) noexcept {
  List& list = lists_[kind];
  if (size != list.size || list.count >= capacity_ || size < sizeof(FreeBlock)) {
    ::operator delete(block);
    return;
  }
  FreeBlock* free_block = static_cast<FreeBlock*>(block);
  free_block->next = list.head;
  list.head = free_block;
  ++list.count;
}

void XmlNodeCache::Drain() noexcept {
  for (List& list : lists_) {
    while (list.head != nullptr) {
      FreeBlock* next = list.head->next;
      ::operator delete(list.head);
      list.head = next;
    }
    list.count = 0;
  }
}

// Opens the calling thread's cache on first use.
static XmlNodeCache* OpenThreadCache() {
  if (t_slot.closed || kThreadCapacity == 0) return nullptr;
  // Touching the closer registers its destructor for this thread.
  (void)&t_closer;
  return new (t_slot.storage) XmlNodeCache(kThreadCapacity);
}

void XmlNodeCache::CloseThreadCache() noexcept {
  XmlNodeCache* cache = t_cache_;
  t_cache_ = nullptr;
  t_slot.closed = true;
  if (cache) cache->~XmlNodeCache();
}

void* XmlNodeCache::AllocateNodeSlow(Kind kind, size_t size) {
  if (t_cache_ == nullptr) t_cache_ = OpenThreadCache();
  return t_cache_ ? t_cache_->Allocate(kind, size) : ::operator new(size);
}

void XmlNodeCache::ReleaseNodeSlow(Kind kind, void* block, size_t size) noexcept {
  if (t_cache_ == nullptr) t_cache_ = OpenThreadCache();
  if (t_cache_) {
    t_cache_->Release(kind, block, size);
  } else {
    ::operator delete(block);
  }
}

void XmlNodeCache::ReleaseEach(Kind kind, void* first, size_t count, size_t size) noexcept {
  FreeBlock* block = static_cast<FreeBlock*>(first);
  for (size_t i = 0; i < count; ++i) {
    FreeBlock* next = block->next;
    Release(kind, block, size);
    block = next;
  }
}

void XmlNodeCache::ReleaseNodesSlow(Kind kind, void* first, size_t count, size_t size) noexcept {
  if (t_cache_ == nullptr) t_cache_ = OpenThreadCache();
  if (t_cache_) {
    t_cache_->ReleaseEach(kind, first, count, size);
    return;
  }
  FreeBlock* block = static_cast<FreeBlock*>(first);
  for (size_t i = 0; i < count; ++i) {
    FreeBlock* next = block->next;
    ::operator delete(block);
    block = next;
  }
}

}  // namespace vesk
