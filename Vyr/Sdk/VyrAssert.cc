#include "Vyr/Sdk/VyrAssert.h"

#include <cstdio>
#include <cstdlib>

void VyrAssertFailed(const char* text, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", text, file, line);
  std::abort();
}
