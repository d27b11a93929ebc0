#include "Vyr/Sdk/VyrString.h"

#include <strings.h>

#include <cstring>

namespace {

bool Fill(VyrString* s, const char* text, size_t length) {
  char* data = static_cast<char*>(VyrAllocate(s->allocator, length + 1));
  if (data == nullptr) return false;
  if (length > 0) std::memcpy(data, text, length);
  data[length] = '\0';
  s->data = data;
  s->length = length;
  s->capacity = length + 1;
  return true;
}

}  // namespace

void VyrStringConstructEmpty(VyrString* s, VyrAllocator* allocator) { *s = VyrString{allocator, nullptr, 0, 0}; }

bool VyrStringConstruct(VyrString* s, const char* text, VyrAllocator* allocator) {
  return VyrStringConstructWithLength(s, text, text ? std::strlen(text) : 0, allocator);
}

bool VyrStringConstructWithLength(VyrString* s, const char* text, size_t length, VyrAllocator* allocator) {
  VyrStringConstructEmpty(s, allocator);
  if (length == 0) return true;
  return Fill(s, text, length);
}

bool VyrStringConstructCopy(VyrString* s, const VyrString& other) {
  return VyrStringConstructWithLength(s, other.data, other.length, other.allocator);
}

bool VyrStringAssign(VyrString* s, const VyrString& other) {
  if (s == &other) return true;
  if (other.length < s->capacity) {
    if (other.length > 0) std::memmove(s->data, other.data, other.length);
    s->data[other.length] = '\0';
    s->length = other.length;
    return true;
  }
  VyrString fresh;
  if (!VyrStringConstructWithLength(&fresh, other.data, other.length, s->allocator)) return false;
  VyrStringDestruct(s);
  *s = fresh;
  return true;
}

bool VyrStringAssignText(VyrString* s, const char* text) {
  VyrString view{nullptr, const_cast<char*>(text), text ? std::strlen(text) : 0, 0};
  return VyrStringAssign(s, view);
}

void VyrStringDestruct(VyrString* s) {
  VyrFree(s->allocator, s->data, s->capacity);
  s->data = nullptr;
  s->length = s->capacity = 0;
}

const char* VyrStringGetText(const VyrString& s) { return s.data ? s.data : ""; }

bool VyrStringEqual(const VyrString& a, const VyrString& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

bool VyrStringEqualText(const VyrString& a, const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  return a.length == length && (length == 0 || std::memcmp(a.data, text, length) == 0);
}

bool VyrStringEqualTextIgnoringCase(const VyrString& a, const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  return a.length == length && (length == 0 || strncasecmp(a.data, text, length) == 0);
}
