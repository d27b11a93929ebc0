// Entry point of the application.
#include <cstdio>

#include "Platform/Clock/Clock.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("rellix: started at %lld us\n", static_cast<long long>(plat::Clock::wallMicros()));
  return 0;
}
