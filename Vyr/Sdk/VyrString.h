// The SDK's string: bytes with a length, in storage from its allocator
// (always terminated, so that a log line can print it). A copy that cannot
// get its storage fails and leaves nothing behind; an assignment that fails
// leaves the target as it was.
//
// A plain value: its owner's thread.
#pragma once

#include <cstddef>

#include "Vyr/Sdk/VyrAllocator.h"

struct VyrString {
  VyrAllocator* allocator = nullptr;
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
};

// An empty string needs no storage and cannot fail.
void VyrStringConstructEmpty(VyrString* s, VyrAllocator* allocator);
bool VyrStringConstruct(VyrString* s, const char* text, VyrAllocator* allocator);
bool VyrStringConstructWithLength(VyrString* s, const char* text, size_t length, VyrAllocator* allocator);
bool VyrStringConstructCopy(VyrString* s, const VyrString& other);
bool VyrStringAssign(VyrString* s, const VyrString& other);
bool VyrStringAssignText(VyrString* s, const char* text);
void VyrStringDestruct(VyrString* s);
// "" for an empty string.
const char* VyrStringGetText(const VyrString& s);
bool VyrStringEqual(const VyrString& a, const VyrString& b);
bool VyrStringEqualText(const VyrString& a, const char* text);
bool VyrStringEqualTextIgnoringCase(const VyrString& a, const char* text);
