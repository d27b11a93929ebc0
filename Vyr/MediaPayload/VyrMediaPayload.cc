// The media payload library's counted start-up with its log categories.
#include "Vyr/MediaPayload/VyrMediaPayload.h"

#include <mutex>

#include "Vyr/Utils/VyrLog.h"

namespace {

std::mutex gLock;
// Starts not yet matched by a shut-down; guarded by gLock.
int gStarts = 0;

}  // namespace

bool VyrMediaPayloadInitialize() {
  static const char* const kCategories[][2] = {
      {"VyrMediaPayload", "RTP Payload Formatting"},
      {"VyrMediaConnection", "Media Connection Management"},
      {"VyrDelayDiffTracker", "Delay Difference Calculation"},
      {"VyrAba", "Automatic Bandwidth Adjustment Framework"},
      {"VyrAbaAlgorithm", "Automatic Bandwidth Adjustment Algorithm"},
      {"VyrTfrcLoss", "TCP-Friendly Rate Control Loss Event Rate Calculation"},
      {"VyrRedRtp", "RED Rtp logging"},
      {"VyrEnergyRanker", "Energy Ranker logging"},
      {"VyrFec", "Forward Error Correction"},
  };
  // Held during registration too, so a concurrent caller cannot return while the first start is
  // still half done.
  std::lock_guard<std::mutex> g(gLock);
  if (gStarts > 0) {
    ++gStarts;
    return true;
  }
  for (const auto& c : kCategories)
    if (!VyrLogRegisterCategory(c[0], c[1])) return false;
  // Counted only once the whole table has registered: a failure leaves the count at 0, and the
  // next call walks the table again from its first row.
  ++gStarts;
  return true;
}

// A surplus call, with the count already at 0, changes nothing.
void VyrMediaPayloadUninitialize() {
  std::lock_guard<std::mutex> g(gLock);
  // The log keeps its categories; only the count goes back.
  if (gStarts > 0) --gStarts;
}
