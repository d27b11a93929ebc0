// The SDK's assertions: a broken requirement on the caller (a null record,
// a position outside a vector) ends the process with the condition's text,
// in every build.
//
// Any thread.
#pragma once

[[noreturn]] void VyrAssertFailed(const char* text, const char* file, int line);

#define VYR_ASSERT(condition) \
  do {                        \
    if (!(condition)) VyrAssertFailed(#condition, __FILE__, __LINE__); \
  } while (0)
