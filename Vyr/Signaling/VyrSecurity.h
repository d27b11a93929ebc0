// Security records of a connection description: the key list with its count
// and the per-component parameter records. Never set by this system (the
// call's SRTP filter protects the packets beneath); copied with the
// descriptions all the same.
//
// Plain values: their owner's thread.
#pragma once

#include <cstdint>

#include "Vyr/Sdk/VyrString.h"
#include "Vyr/Sdk/VyrVector.h"

struct VyrSecurityKeyEntry {
  VyrString key;
  int32_t keyLength;
  VyrString salt;
  int32_t saltLength;
  int32_t lifetime;
  int32_t index;
  VyrString method;
  int32_t values[3];
  VyrAllocator* allocator;
};
bool VyrSecurityKeyEntryConstruct(VyrSecurityKeyEntry* e, const char* text, int32_t length, const char* text2,
                                  int32_t length2, VyrAllocator* allocator);
bool VyrElementCopyConstruct(VyrSecurityKeyEntry* to, const VyrSecurityKeyEntry& from, VyrAllocator* allocator);
bool VyrElementAssign(VyrSecurityKeyEntry* to, const VyrSecurityKeyEntry& from);
void VyrElementDestruct(VyrSecurityKeyEntry* e);

struct VyrSecurityDescription {
  VyrVector<VyrSecurityKeyEntry> keys;
  int32_t count;
};
bool VyrSecurityDescriptionCopy(VyrSecurityDescription* to, const VyrSecurityDescription& from,
                                VyrAllocator* allocator);
bool VyrSecurityDescriptionAssign(VyrSecurityDescription* to, const VyrSecurityDescription& from);
void VyrSecurityDescriptionDestruct(VyrSecurityDescription* d);

// The remote record uses four integers, the local one three; the second is
// the bit count packet protection would use.
struct VyrSecurityParams {
  VyrString first;
  VyrString second;
  int32_t values[4];
};
// A new copy, or null when memory fails.
VyrSecurityParams* VyrSecurityParamsCopy(const VyrSecurityParams* from, VyrAllocator* allocator);
void VyrSecurityParamsFree(VyrSecurityParams* p, VyrAllocator* allocator);
