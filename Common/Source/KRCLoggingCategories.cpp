/*
 * Keeps the logging switches as bits of one atomic mask, filled from user defaults and tested by
 * category number, next to a time base held in two further atomics.
 */
#include "Common/Source/KRCLoggingCategories.h"

#include <atomic>
#include <cstdio>

#include "Platform/Foundation/UserDefaults.h"

namespace {
std::atomic<uint32_t> gLoggingCategoryMask{0};
std::atomic<uint32_t> gTimebaseNumer{0};
std::atomic<uint32_t> gTimebaseDenom{0};
}  // namespace

std::string KRCLoggingCategoryDefaultsKey(uint32_t category) {
  char key[32];
  // Fits the largest category: 16 characters, 10 digits, a parenthesis and the terminator make 28
  // of 32 bytes.
  std::snprintf(key, sizeof key, "LoggingCategory(%u)", category);
  return key;
}

void KRCUpdateLoggingCategoryFromDefaults(uint32_t category, const std::shared_ptr<plat::UserDefaults>& defaults) {
  const bool on = defaults && defaults->boolForKey(KRCLoggingCategoryDefaultsKey(category));
  // Must precede the shift, since shifting a 32-bit value by 32 or more is undefined.
  if (category >= 32) return;
  const uint32_t bit = 1u << category;
  if (on) {
    gLoggingCategoryMask.fetch_or(bit);
  } else {
    gLoggingCategoryMask.fetch_and(~bit);
  }
}

void KRCUpdateGeneralLoggingFromDefaults(const std::shared_ptr<plat::UserDefaults>& defaults) {
  KRCUpdateLoggingCategoryFromDefaults(0, defaults);
}

uint32_t KRCLoggingCategoryMask() { return gLoggingCategoryMask.load(); }

bool KRCIsLoggingCategoryOn(uint32_t category) {
  return category < 32 && (gLoggingCategoryMask.load() & (1u << category)) != 0;
}

void KRCInitializeTimebase() {
  gTimebaseNumer.store(1);
  gTimebaseDenom.store(1);
}

// Reads 0/0 until KRCInitializeTimebase has run, so denom must not be divided by before that.
KRCTimebaseInfo KRCTimebase() { return KRCTimebaseInfo{gTimebaseNumer.load(), gTimebaseDenom.load()}; }

bool KRCIsDebuggerAttached() { return false; }
