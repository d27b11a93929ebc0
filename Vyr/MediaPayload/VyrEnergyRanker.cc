/*
 * Ranks audio sources by smoothed energy and keeps the loudest few in a list. Updates smooth a
 * candidate's level into its energy and then try to move it up; it drops when others pass it, not
 * by its own update. The list runs from the weakest at the front to rank 1 at the back, and
 * unlisted candidates have rank -1. Where both locks are needed, the candidate's is taken before
 * the ranker's, and new code must keep that order.
 */
#include "Vyr/MediaPayload/VyrEnergyRanker.h"

#include <array>
#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrEnergyRanker";
constexpr int64_t kTimeout = 2000000000;

// Entry i is 10^(i/10) for the level i - 96, so -96 gives 1 and -76 gives 100. Built once, on
// first use.
const std::array<uint64_t, 96>& EnergyTable() {
  static const std::array<uint64_t, 96> table = [] {
    std::array<uint64_t, 96> t{};
    for (int i = 0; i < 96; ++i) t[i] = static_cast<uint64_t>(std::llround(std::pow(10.0, i / 10.0)));
    return t;
  }();
  return table;
}

// Leaves the ranks alone; the caller must put them right.
void Unlink(VyrEnergyRanker* r, VyrEnergyRankerCandidate* c) {
  if (!c->hasNode) return;
  r->ranked.erase(c->node);
  c->hasNode = false;
}

// Under the ranker's lock: moves the candidate up the list as far as its
// energy carries it.
void UpdateCandidate(VyrEnergyRanker* r, VyrEnergyRankerCandidate* c, int64_t now) {
  // A listed candidate starts at its next stronger neighbour, an unlisted one at the weakest.
  auto it = c->hasNode ? std::next(c->node) : r->ranked.begin();
  while (it != r->ranked.end()) {
    VyrEnergyRankerCandidate* o = *it;
    if (now - o->updateTime > kTimeout) {
      VyrLog(kCat, VYR_LOG_INFO, "Degrading Energy due to timeout for candidate %s in ranker %p with energy %d and rank %d",
             o->name.c_str(), static_cast<void*>(r), o->level, o->rank);
      o->level = -96;
      o->energy = (o->energy / 10) * 9;
      // Refreshing the time limits the decay to one tenth per timeout; otherwise each pass would
      // cut a silent candidate again.
      o->updateTime = now;
    }
    // To pass, a candidate needs about one and a half times the other's energy, which stops
    // similar sources from swapping constantly: with 300 it passes 200 but not 201.
    if (o->energy > (c->energy / 3) * 2) {
      if (c->hasNode) return;
      // Inserting in front of `o` means ranking just below it. With ranks 3, 2, 1 listed, a
      // newcomer that passes the third pushes it to 4 and off the list, then stops at the second
      // and takes rank 3.
      int32_t rank = o->rank + 1;
      if (rank <= r->maxRanks) {
        c->rank = rank;
        c->node = r->ranked.insert(it, c);
        c->hasNode = true;
      } else {
        c->rank = -1;
      }
      return;
    }
    Unlink(r, c);
    ++o->rank;
    // Taken before the erase, which invalidates `it`.
    auto next = std::next(it);
    if (o->rank > r->maxRanks) {
      r->ranked.erase(it);
      o->hasNode = false;
      o->rank = -1;
    }
    it = next;
  }
  // Nobody stronger is left, so the candidate goes to the back as rank 1.
  Unlink(r, c);
  c->rank = 1;
  c->node = r->ranked.insert(r->ranked.end(), c);
  c->hasNode = true;
}

}  // namespace

bool VyrEnergyRankerInitialize() { return VyrLogRegisterCategory(kCat, "Energy Ranker logging"); }

uint64_t VyrEnergyRankerLevelToEnergy(int level) {
  int idx = level + 96;
  if (idx < 0) idx = 0;
  if (idx > 95) idx = 95;
  return EnergyTable()[idx];
}

bool VyrEnergyRankerConstruct(VyrEnergyRanker* ranker) {
  ranker->ranked.clear();
  ranker->maxRanks = 3;
  return true;
}

// Listed candidates are detached, so a later update of one finds no ranker and just smooths its
// energy.
void VyrEnergyRankerDestruct(VyrEnergyRanker* ranker) {
  std::lock_guard<std::recursive_mutex> g(ranker->lock);
  for (VyrEnergyRankerCandidate* c : ranker->ranked) {
    c->hasNode = false;
    c->ranker = nullptr;
    c->rank = -1;
  }
  ranker->ranked.clear();
}

bool VyrEnergyRankerCandidateConstruct(VyrEnergyRankerCandidate* c, VyrEnergyRanker* ranker) {
  c->ranker = ranker;
  c->energy = 0;
  c->level = -96;
  c->updateTime = plat::Clock::monotonicNanos();
  c->rank = -1;
  c->hasNode = false;
  c->name.clear();
  return true;
}

void VyrEnergyRankerCandidateDestruct(VyrEnergyRankerCandidate* c) {
  std::lock_guard<std::recursive_mutex> g(c->lock);
  if (c->ranker && c->hasNode) VyrEnergyRankerRemoveCandidate(c->ranker, c);
  c->name.clear();
}

void VyrEnergyRankerRemoveCandidate(VyrEnergyRanker* ranker, VyrEnergyRankerCandidate* c) {
  std::lock_guard<std::recursive_mutex> g(ranker->lock);
  VyrLog(kCat, VYR_LOG_DEBUG, "Removing candidate %s in ranker %p with energy %d and rank %d", c->name.c_str(),
         static_cast<void*>(ranker), c->level, c->rank);
  if (!c->hasNode) return;
  // Everything in front of the node is ranked below it.
  for (auto it = ranker->ranked.begin(); it != c->node; ++it) --(*it)->rank;
  ranker->ranked.erase(c->node);
  c->hasNode = false;
  c->rank = -1;
}

int VyrEnergyRankerCandidateUpdate(VyrEnergyRankerCandidate* c, int level, bool /*voiceActivity*/, bool* tooQuiet) {
  std::lock_guard<std::recursive_mutex> g(c->lock);
  *tooQuiet = false;
  const int64_t now = plat::Clock::monotonicNanos();
  VyrEnergyRanker* r = c->ranker;
  std::unique_lock<std::recursive_mutex> rg;
  if (r) rg = std::unique_lock<std::recursive_mutex>(r->lock);
  int clamped = level < -128 ? -128 : (level > 127 ? 127 : level);
  c->level = static_cast<int8_t>(clamped);
  // Nine tenths old and one tenth new: energy 1000 and level -76 give 900 + 10 = 910. Dividing
  // first truncates, so an energy below 10 contributes nothing.
  c->energy = (c->energy / 10) * 9 + VyrEnergyRankerLevelToEnergy(level) / 10;
  c->updateTime = now;
  if (!r) return 1;
  // A quiet candidate keeps its rank but cannot climb. Starting from 0, level -73 is the lowest to
  // get past this at once: 200 / 10 = 20.
  if (c->energy < 20) {
    *tooQuiet = true;
    return 1;
  }
  if (c->rank == 1) return 1;
  int32_t before = c->rank;
  UpdateCandidate(r, c, now);
  if (c->rank != before) {
    VyrLog(kCat, VYR_LOG_INFO, "Updating candidate %s in ranker %p from rank %d to %d with energy %llu(liear average) %d(dBFS) ",
           c->name.c_str(), static_cast<void*>(r), before, c->rank, static_cast<unsigned long long>(c->energy),
           c->level);
  }
  if (VyrLogIsEnabled(kCat, VYR_LOG_DEBUG)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Updating energy for candidate %s in ranker %p rank %d with energy %llu(liear average) %d(dBFS) ",
           c->name.c_str(), static_cast<void*>(r), c->rank, static_cast<unsigned long long>(c->energy), c->level);
  }
  return 1;
}

int32_t VyrEnergyRankerCandidateGetRank(VyrEnergyRankerCandidate* c) {
  std::lock_guard<std::recursive_mutex> g(c->lock);
  if (!c->ranker) return c->rank;
  // Other candidates' updates change this rank under the ranker's lock, so the candidate's own
  // lock is not enough.
  std::lock_guard<std::recursive_mutex> rg(c->ranker->lock);
  return c->rank;
}
