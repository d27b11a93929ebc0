#include "ostra/modules/rtp_rtcp/source/tmmbr_help.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

void TMMBRSet::VerifyAndAllocateSet(uint32_t minimumSize) {
  if (minimumSize > data_.size()) data_.resize(minimumSize);
  for (auto& entry : data_) entry = Entry();
  lengthOfSet_ = 0;
}

void TMMBRSet::VerifyAndAllocateSetKeepingData(uint32_t minimumSize) {
  if (minimumSize > data_.size()) data_.resize(minimumSize);
}

void TMMBRSet::SetEntry(unsigned int i, uint32_t tmmbrSet, uint32_t packetOHSet, uint32_t ssrcSet) {
  data_.at(i) = {tmmbrSet, packetOHSet, ssrcSet};
  if (i >= lengthOfSet_) lengthOfSet_ = i + 1;
}

void TMMBRSet::AddEntry(uint32_t tmmbrSet, uint32_t packetOHSet, uint32_t ssrcSet) {
  SetEntry(lengthOfSet_, tmmbrSet, packetOHSet, ssrcSet);
}

void TMMBRSet::RemoveEntry(uint32_t sourceIdx) {
  if (sourceIdx >= lengthOfSet_) return;
  data_.erase(data_.begin() + sourceIdx);
  data_.emplace_back();
  --lengthOfSet_;
}

void TMMBRSet::SwapEntries(uint32_t firstIdx, uint32_t secondIdx) { std::swap(data_.at(firstIdx), data_.at(secondIdx)); }

void TMMBRSet::ClearEntry(uint32_t idx) { data_.at(idx) = Entry(); }

// Recursive: the bounding-set search calls its other form and the set
// allocators, each of which takes it again.
TMMBRHelp::TMMBRHelp() : _criticalSection(CriticalSectionWrapper::CreateRecursiveCriticalSection()) {}

TMMBRHelp::~TMMBRHelp() { delete _criticalSection; }

TMMBRSet* TMMBRHelp::VerifyAndAllocateBoundingSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(_criticalSection);
  if (minimumSize > _boundingSet.sizeOfSet()) {
    _ptrIntersectionBoundingSet.assign(minimumSize, 0.0f);
    _ptrMaxPRBoundingSet.assign(minimumSize, 0.0f);
  }
  _boundingSet.VerifyAndAllocateSet(minimumSize);
  return &_boundingSet;
}

int32_t TMMBRHelp::SetTMMBRBoundingSetToSend(const TMMBRSet* boundingSetToSend, uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(_criticalSection);
  if (boundingSetToSend == nullptr) {
    _boundingSetToSend.VerifyAndAllocateSet(0);
    return 0;
  }
  VerifyAndAllocateBoundingSetToSend(boundingSetToSend->lengthOfSet());
  for (uint32_t i = 0; i < boundingSetToSend->lengthOfSet(); ++i) {
    uint32_t bitrate = boundingSetToSend->Tmmbr(static_cast<int>(i));
    if (maxBitrateKbit != 0 && bitrate > maxBitrateKbit) bitrate = maxBitrateKbit;
    _boundingSetToSend.SetEntry(i, bitrate, boundingSetToSend->PacketOH(static_cast<int>(i)),
                                boundingSetToSend->Ssrc(static_cast<int>(i)));
  }
  return 0;
}

int32_t TMMBRHelp::VerifyAndAllocateBoundingSetToSend(uint32_t minimumSize) {
  CriticalSectionScoped lock(_criticalSection);
  _boundingSetToSend.VerifyAndAllocateSet(minimumSize);
  return 0;
}

TMMBRSet* TMMBRHelp::VerifyAndAllocateCandidateSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(_criticalSection);
  _candidateSet.VerifyAndAllocateSet(minimumSize);
  return &_candidateSet;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(TMMBRSet*& boundingSet) {
  CriticalSectionScoped lock(_criticalSection);
  TMMBRSet candidateSet;
  candidateSet.VerifyAndAllocateSet(_candidateSet.sizeOfSet());
  for (uint32_t i = 0; i < _candidateSet.sizeOfSet(); ++i) {
    if (_candidateSet.Tmmbr(static_cast<int>(i)) != 0) {
      candidateSet.AddEntry(_candidateSet.Tmmbr(static_cast<int>(i)), _candidateSet.PacketOH(static_cast<int>(i)),
                            _candidateSet.Ssrc(static_cast<int>(i)));
    }
  }
  const int32_t numSetCandidates = static_cast<int32_t>(candidateSet.lengthOfSet());
  int32_t numBoundingSet = 0;
  if (numSetCandidates > 0) {
    numBoundingSet = FindTMMBRBoundingSet(numSetCandidates, candidateSet);
    if (numBoundingSet < 1 || numBoundingSet > static_cast<int32_t>(_candidateSet.sizeOfSet())) return -1;
    boundingSet = &_boundingSet;
  }
  return numBoundingSet;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(int32_t numCandidates, TMMBRSet& candidateSet) {
  CriticalSectionScoped lock(_criticalSection);
  const uint32_t n = static_cast<uint32_t>(numCandidates);
  VerifyAndAllocateBoundingSet(candidateSet.sizeOfSet());
  if (n == 1) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
      if (candidateSet.Tmmbr(static_cast<int>(i)) > 0) {
        _boundingSet.AddEntry(candidateSet.Tmmbr(static_cast<int>(i)), candidateSet.PacketOH(static_cast<int>(i)),
                              candidateSet.Ssrc(static_cast<int>(i)));
        ++added;
      }
    }
    return added == 1 ? 1 : -1;
  }
  // a. Sort by increasing packet overhead (stable).
  for (uint32_t i = candidateSet.sizeOfSet() - 1; i > 0; --i) {
    for (uint32_t j = 1; j <= i; ++j) {
      if (candidateSet.PacketOH(static_cast<int>(j) - 1) > candidateSet.PacketOH(static_cast<int>(j))) {
        candidateSet.SwapEntries(j - 1, j);
      }
    }
  }
  // b. Of equal overheads keep the lowest rate.
  for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
    if (candidateSet.Tmmbr(static_cast<int>(i)) == 0) continue;
    const uint32_t currentPacketOH = candidateSet.PacketOH(static_cast<int>(i));
    uint32_t currentMinTMMBR = candidateSet.Tmmbr(static_cast<int>(i));
    uint32_t currentMinIndexTMMBR = i;
    for (uint32_t j = i + 1; j < candidateSet.sizeOfSet(); ++j) {
      if (candidateSet.PacketOH(static_cast<int>(j)) == currentPacketOH &&
          candidateSet.Tmmbr(static_cast<int>(j)) < currentMinTMMBR) {
        currentMinTMMBR = candidateSet.Tmmbr(static_cast<int>(j));
        currentMinIndexTMMBR = j;
      }
    }
    for (uint32_t j = 0; j < candidateSet.sizeOfSet(); ++j) {
      if (candidateSet.PacketOH(static_cast<int>(j)) == currentPacketOH && j != currentMinIndexTMMBR) {
        candidateSet.ClearEntry(j);
      }
    }
  }
  // c. The first member: the lowest rate, the last of equals.
  uint32_t minTMMBR = 0, minIndexTMMBR = 0;
  for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
    if (candidateSet.Tmmbr(static_cast<int>(i)) > 0) {
      minTMMBR = candidateSet.Tmmbr(static_cast<int>(i));
      minIndexTMMBR = i;
      break;
    }
  }
  for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
    const uint32_t rate = candidateSet.Tmmbr(static_cast<int>(i));
    if (rate > 0 && rate <= minTMMBR) {
      minTMMBR = rate;
      minIndexTMMBR = i;
    }
  }
  uint32_t numBoundingSet = 0;
  _boundingSet.SetEntry(numBoundingSet, candidateSet.Tmmbr(static_cast<int>(minIndexTMMBR)),
                        candidateSet.PacketOH(static_cast<int>(minIndexTMMBR)),
                        candidateSet.Ssrc(static_cast<int>(minIndexTMMBR)));
  _ptrIntersectionBoundingSet[numBoundingSet] = 0;
  _ptrMaxPRBoundingSet[numBoundingSet] = _boundingSet.Tmmbr(0) * 1000 / static_cast<float>(8 * _boundingSet.PacketOH(0));
  ++numBoundingSet;
  candidateSet.ClearEntry(minIndexTMMBR);
  int32_t numCandidatesLeft = numCandidates - 1;
  // d. Lower overheads than the first member's can never bound.
  for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
    if (candidateSet.Tmmbr(static_cast<int>(i)) > 0 &&
        candidateSet.PacketOH(static_cast<int>(i)) < _boundingSet.PacketOH(0)) {
      candidateSet.ClearEntry(i);
      --numCandidatesLeft;
    }
  }
  if (numCandidatesLeft == 0) return static_cast<int32_t>(numBoundingSet);
  // e. The remaining candidates in order of overhead.
  bool getNewCandidate = true;
  uint32_t curCandidateTMMBR = 0, curCandidateIndex = 0, curCandidatePacketOH = 0, curCandidateSSRC = 0;
  while (numCandidatesLeft > 0) {
    if (getNewCandidate) {
      for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
        if (candidateSet.Tmmbr(static_cast<int>(i)) > 0) {
          curCandidateTMMBR = candidateSet.Tmmbr(static_cast<int>(i));
          curCandidatePacketOH = candidateSet.PacketOH(static_cast<int>(i));
          curCandidateSSRC = candidateSet.Ssrc(static_cast<int>(i));
          curCandidateIndex = i;
          candidateSet.ClearEntry(curCandidateIndex);
          break;
        }
      }
    }
    const uint32_t last = numBoundingSet - 1;
    // Signed differences: a candidate below the last member gives a
    // negative rate over a negative overhead difference.
    const float packetRate =
        static_cast<float>(static_cast<int64_t>(curCandidateTMMBR) - _boundingSet.Tmmbr(static_cast<int>(last))) *
        1000 /
        (8 * static_cast<float>(static_cast<int64_t>(curCandidatePacketOH) -
                                _boundingSet.PacketOH(static_cast<int>(last))));
    if (packetRate <= _ptrIntersectionBoundingSet[last]) {
      // The last member is bounded by the candidate: drop it, try again.
      _boundingSet.ClearEntry(last);
      _ptrIntersectionBoundingSet[last] = 0;
      _ptrMaxPRBoundingSet[last] = 0;
      --numBoundingSet;
      getNewCandidate = false;
      if (numBoundingSet == 0) {
        // Nothing left to bound against: the candidate becomes the first member.
        _boundingSet.SetEntry(0, curCandidateTMMBR, curCandidatePacketOH, curCandidateSSRC);
        _ptrIntersectionBoundingSet[0] = 0;
        _ptrMaxPRBoundingSet[0] = curCandidateTMMBR * 1000 / static_cast<float>(8 * curCandidatePacketOH);
        numBoundingSet = 1;
        --numCandidatesLeft;
        getNewCandidate = true;
      }
    } else {
      if (packetRate < _ptrMaxPRBoundingSet[last]) {
        _boundingSet.SetEntry(numBoundingSet, curCandidateTMMBR, curCandidatePacketOH, curCandidateSSRC);
        _ptrIntersectionBoundingSet[numBoundingSet] = packetRate;
        _ptrMaxPRBoundingSet[numBoundingSet] =
            curCandidateTMMBR * 1000 / static_cast<float>(8 * curCandidatePacketOH);
        ++numBoundingSet;
      }
      --numCandidatesLeft;
      getNewCandidate = true;
    }
  }
  return static_cast<int32_t>(numBoundingSet);
}

bool TMMBRHelp::IsOwner(uint32_t ssrc, uint32_t length) const {
  CriticalSectionScoped lock(_criticalSection);
  if (length == 0) return false;
  for (uint32_t i = 0; i < length && i < _boundingSet.sizeOfSet(); ++i) {
    if (_boundingSet.Ssrc(static_cast<int>(i)) == ssrc) return true;
  }
  return false;
}

bool TMMBRHelp::CalcMinBitRate(uint32_t* minBitrateKbit) const {
  CriticalSectionScoped lock(_criticalSection);
  if (_candidateSet.sizeOfSet() == 0) return false;
  *minBitrateKbit = 0xffffffff;
  for (uint32_t i = 0; i < _candidateSet.lengthOfSet(); ++i) {
    uint32_t curNetBitRateKbit = _candidateSet.Tmmbr(static_cast<int>(i));
    if (curNetBitRateKbit < 30) curNetBitRateKbit = 30;
    if (curNetBitRateKbit < *minBitrateKbit) *minBitrateKbit = curNetBitRateKbit;
  }
  return true;
}

}  // namespace ostra
