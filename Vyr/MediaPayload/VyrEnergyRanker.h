// A short ranking (ranks 1 to 3, 1 the loudest) of audio sources by their
// smoothed linear energy.
//
// Each candidate is updated from its own source's thread. Lock order: the
// candidate's mutex, then the ranker's; the ranker's mutex guards the list
// and the ranking fields of every candidate (rank, energy, level, update
// time), so a walk may read other candidates safely. Destroy the ranker only
// once no candidate update can run.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

struct VyrEnergyRankerCandidate;

struct VyrEnergyRanker {
  std::recursive_mutex lock;
  std::list<VyrEnergyRankerCandidate*> ranked;  // lowest rank at the front, rank 1 at the back
  int32_t maxRanks = 3;
};

struct VyrEnergyRankerCandidate {
  VyrEnergyRanker* ranker = nullptr;
  int32_t rank = -1;
  uint64_t energy = 0;
  int8_t level = -96;
  int64_t updateTime = 0;  // ns, monotonic
  bool hasNode = false;
  std::list<VyrEnergyRankerCandidate*>::iterator node;
  std::string name;
  std::recursive_mutex lock;
};

bool VyrEnergyRankerInitialize();
bool VyrEnergyRankerConstruct(VyrEnergyRanker* ranker);
void VyrEnergyRankerDestruct(VyrEnergyRanker* ranker);
bool VyrEnergyRankerCandidateConstruct(VyrEnergyRankerCandidate* c, VyrEnergyRanker* ranker);
void VyrEnergyRankerCandidateDestruct(VyrEnergyRankerCandidate* c);
void VyrEnergyRankerRemoveCandidate(VyrEnergyRanker* ranker, VyrEnergyRankerCandidate* c);
// Always 1; *tooQuiet is set when the candidate's energy is too low to rank.
int VyrEnergyRankerCandidateUpdate(VyrEnergyRankerCandidate* c, int level, bool voiceActivity, bool* tooQuiet);
// Reads the rank under the locks (-1 when not ranked).
int32_t VyrEnergyRankerCandidateGetRank(VyrEnergyRankerCandidate* c);
// 10^(i/10) rounded, for levels -96..-1 dBFS (index level + 96, limited to 0..95).
uint64_t VyrEnergyRankerLevelToEnergy(int level);
