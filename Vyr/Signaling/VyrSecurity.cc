/*
 * Builds, copies and releases the security records that travel with a connection description. The
 * element functions give a vector of key entries its deep copy, assignment and cleanup, and the
 * description functions pass their key list on to the vector code. Parameter records are single
 * heap blocks, taken from an allocator by the copy function and given back by the matching free
 * function. Running out of memory shows as false or null, never as a half-built parameter record.
 */
#include "Vyr/Signaling/VyrSecurity.h"

#include <cstring>
#include <new>

#include "Vyr/Sdk/VyrAssert.h"

bool VyrSecurityKeyEntryConstruct(VyrSecurityKeyEntry* e, const char* text, int32_t length, const char* text2,
                                  int32_t length2, VyrAllocator* allocator) {
  VYR_ASSERT(e);
  std::memset(static_cast<void*>(e), 0, sizeof(*e));
  e->allocator = allocator;
  // Refused before the casts below, where -1 would become the largest size_t.
  if (length < 0 || length2 < 0) return false;
  if (!VyrStringConstructWithLength(&e->key, text, static_cast<size_t>(length), allocator)) return false;
  if (!VyrStringConstructWithLength(&e->salt, text2, static_cast<size_t>(length2), allocator)) {
    // The caller gets false and no finished entry, so the key built a moment ago is released here.
    VyrStringDestruct(&e->key);
    return false;
  }
  e->keyLength = length;
  e->saltLength = length2;
  VyrStringConstructEmpty(&e->method, allocator);
  return true;
}

bool VyrElementCopyConstruct(VyrSecurityKeyEntry* to, const VyrSecurityKeyEntry& from, VyrAllocator* allocator) {
  *to = from;
  // The assignment above also copied the source's string fields. They are reset to empty before
  // anything can fail, or the cleanup below would release text that still belongs to `from`.
  to->allocator = allocator;
  VyrStringConstructEmpty(&to->key, allocator);
  VyrStringConstructEmpty(&to->salt, allocator);
  VyrStringConstructEmpty(&to->method, allocator);
  if (!VyrStringConstructCopy(&to->key, from.key) || !VyrStringConstructCopy(&to->salt, from.salt) ||
      !VyrStringConstructCopy(&to->method, from.method)) {
    VyrElementDestruct(to);
    return false;
  }
  return true;
}

bool VyrElementAssign(VyrSecurityKeyEntry* to, const VyrSecurityKeyEntry& from) {
  // The strings are assigned in turn, so a failure at the salt leaves the new key beside the old
  // salt, method and numbers. The target keeps its own allocator.
  if (!VyrStringAssign(&to->key, from.key) || !VyrStringAssign(&to->salt, from.salt) ||
      !VyrStringAssign(&to->method, from.method)) {
    return false;
  }
  to->keyLength = from.keyLength;
  to->saltLength = from.saltLength;
  to->lifetime = from.lifetime;
  to->index = from.index;
  std::memcpy(to->values, from.values, sizeof(to->values));
  return true;
}

void VyrElementDestruct(VyrSecurityKeyEntry* e) {
  VyrStringDestruct(&e->key);
  VyrStringDestruct(&e->salt);
  VyrStringDestruct(&e->method);
}

bool VyrSecurityDescriptionCopy(VyrSecurityDescription* to, const VyrSecurityDescription& from,
                                VyrAllocator* allocator) {
  to->count = from.count;
  return VyrVectorConstructCopy(&to->keys, from.keys, allocator);
}

bool VyrSecurityDescriptionAssign(VyrSecurityDescription* to, const VyrSecurityDescription& from) {
  if (!VyrVectorAssign(&to->keys, from.keys)) return false;
  // Set after the keys, so a failed assignment leaves the old count.
  to->count = from.count;
  return true;
}

void VyrSecurityDescriptionDestruct(VyrSecurityDescription* d) { VyrVectorDestruct(&d->keys); }

VyrSecurityParams* VyrSecurityParamsCopy(const VyrSecurityParams* from, VyrAllocator* allocator) {
  if (from == nullptr) return nullptr;
  void* storage = VyrAllocate(allocator, sizeof(VyrSecurityParams));
  if (storage == nullptr) return nullptr;
  auto* p = static_cast<VyrSecurityParams*>(std::memset(storage, 0, sizeof(VyrSecurityParams)));
  if (!VyrStringConstructWithLength(&p->first, from->first.data, from->first.length, allocator) ||
      !VyrStringConstructWithLength(&p->second, from->second.data, from->second.length, allocator)) {
    // Reached when either string fails; `second` is not built in either case, so `first` alone is
    // released with the block.
    VyrStringDestruct(&p->first);
    VyrFree(allocator, storage, sizeof(VyrSecurityParams));
    return nullptr;
  }
  std::memcpy(p->values, from->values, sizeof(p->values));
  return p;
}

// `allocator` must be the one given to VyrSecurityParamsCopy, as the block goes back to it with
// the same size.
void VyrSecurityParamsFree(VyrSecurityParams* p, VyrAllocator* allocator) {
  if (p == nullptr) return;
  VyrStringDestruct(&p->first);
  VyrStringDestruct(&p->second);
  VyrFree(allocator, p, sizeof(VyrSecurityParams));
}
