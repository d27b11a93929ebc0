// Numbered logging categories: boolean user defaults under
// "LoggingCategory(%u)". They are read once at launch, on the main queue
// while settings load, into one process mask where category n owns bit n
// (from 32 up a category has no bit and stays off). After that the mask is
// only read, from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class UserDefaults;
}

std::string KRCLoggingCategoryDefaultsKey(uint32_t category);
// Sets the category's bit when its boolean is true, clears it otherwise (a
// missing key, or no user defaults, reads as false).
void KRCUpdateLoggingCategoryFromDefaults(uint32_t category, const std::shared_ptr<plat::UserDefaults>& defaults);
// Category 0.
void KRCUpdateGeneralLoggingFromDefaults(const std::shared_ptr<plat::UserDefaults>& defaults);

uint32_t KRCLoggingCategoryMask();
bool KRCIsLoggingCategoryOn(uint32_t category);

// The monotonic clock's time base (ticks × numer / denom = nanoseconds),
// read once at launch. Our clock counts nanoseconds, so it is 1/1.
struct KRCTimebaseInfo {
  uint32_t numer = 0;
  uint32_t denom = 0;
};
void KRCInitializeTimebase();
KRCTimebaseInfo KRCTimebase();

// Written into the application delegate's start-up state line.
bool KRCIsDebuggerAttached();
