// Recycled memory for XML tree nodes. A stream makes and frees elements,
// attributes and text nodes by the thousand, in stanza-sized bursts larger
// than the allocator's own per-thread cache, so the nodes' classes take their
// memory from here: a per-thread free list for each node kind, capped, handed
// back to the allocator when the thread ends.
//
// Under AddressSanitizer nothing is kept (a recycled node would hide a use
// after free from its quarantine); XmlNodeCache on its own, as the tests use
// it, behaves the same in every build.
//
// Per thread: a node freed on another thread than the one that made it joins
// the freeing thread's list.
#pragma once

#include <cstddef>
#include <new>

namespace vesk {

class XmlNodeCache {
 public:
  // The node kinds with a list each.
  enum Kind { kElement, kAttribute, kText, kKinds };

  // `capacity` blocks at most per kind; each kind has one block size, set by
  // its first Allocate.
  explicit XmlNodeCache(size_t capacity) : capacity_(capacity) {}
  ~XmlNodeCache() { Drain(); }
  XmlNodeCache(const XmlNodeCache&) = delete;
  XmlNodeCache& operator=(const XmlNodeCache&) = delete;

  void* Allocate(Kind kind, size_t size);
  void Release(Kind kind, void* block, size_t size) noexcept;
  // Takes back `count` blocks of one kind at once, chained through LinkBlock
  // from `first` to `last`, keeping as many as the list has room for.
  void ReleaseChain(Kind kind, void* first, void* last, size_t count, size_t size) noexcept {
    List& list = lists_[kind];
    if (list.size == size && count <= capacity_ - list.count) [[likely]] {
      static_cast<FreeBlock*>(last)->next = list.head;
      list.head = static_cast<FreeBlock*>(first);
      list.count += count;
      return;
    }
    ReleaseEach(kind, first, count, size);
  }
  // Returns every kept block to the allocator.
  void Drain() noexcept;
  size_t Kept(Kind kind) const { return lists_[kind].count; }

  // For the node classes: the calling thread's cache (taken and given back
  // inline; the rest is out of line).
  static void* AllocateNode(Kind kind, size_t size) {
    if (XmlNodeCache* cache = t_cache_) {
      List& list = cache->lists_[kind];
      if (list.head != nullptr && list.size == size) {
        FreeBlock* block = list.head;
        list.head = block->next;
        --list.count;
        return block;
      }
    }
    return AllocateNodeSlow(kind, size);
  }
  static void ReleaseNode(Kind kind, void* block, size_t size) noexcept {
    if (XmlNodeCache* cache = t_cache_) {
      List& list = cache->lists_[kind];
      if (list.size == size && list.count < cache->capacity_) {
        FreeBlock* free_block = static_cast<FreeBlock*>(block);
        free_block->next = list.head;
        list.head = free_block;
        ++list.count;
        return;
      }
    }
    ReleaseNodeSlow(kind, block, size);
  }
  // ReleaseChain on the calling thread's cache: a node's attributes, freed
  // together.
  static void ReleaseNodes(Kind kind, void* first, void* last, size_t count, size_t size) noexcept {
    if (XmlNodeCache* cache = t_cache_) {
      cache->ReleaseChain(kind, first, last, count, size);
    } else {
      ReleaseNodesSlow(kind, first, count, size);
    }
  }
  // Makes a freed node's memory a link of a chain for ReleaseNodes.
  static void LinkBlock(void* block, void* next) noexcept { new (block) FreeBlock{static_cast<FreeBlock*>(next)}; }
  // Gives the calling thread's blocks back as the thread ends; later nodes
  // freed on it go straight to the allocator.
  static void CloseThreadCache() noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct List {
    FreeBlock* head = nullptr;
    size_t count = 0;
    size_t size = 0;
  };
  static void* AllocateNodeSlow(Kind kind, size_t size);
  static void ReleaseNodeSlow(Kind kind, void* block, size_t size) noexcept;
  static void ReleaseNodesSlow(Kind kind, void* first, size_t count, size_t size) noexcept;
  // Release, block by block along a chain.
  void ReleaseEach(Kind kind, void* first, size_t count, size_t size) noexcept;

  // The calling thread's cache while it is open; null before and after.
  static constinit thread_local XmlNodeCache* t_cache_;

  size_t capacity_;
  List lists_[kKinds];
};

}  // namespace vesk
