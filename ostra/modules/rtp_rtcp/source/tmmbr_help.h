// TMMBR request sets and the bounding set of the requests that matter.
// TMMBRHelp's operations take its lock; a TMMBRSet is guarded by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

class CriticalSectionWrapper;

class TMMBRSet {
 public:
  void VerifyAndAllocateSet(uint32_t minimumSize);
  void VerifyAndAllocateSetKeepingData(uint32_t minimumSize);
  uint32_t lengthOfSet() const { return lengthOfSet_; }
  uint32_t sizeOfSet() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t Tmmbr(int i) const { return data_.at(static_cast<size_t>(i)).tmmbr; }
  uint32_t PacketOH(int i) const { return data_.at(static_cast<size_t>(i)).packetOH; }
  uint32_t Ssrc(int i) const { return data_.at(static_cast<size_t>(i)).ssrc; }
  void SetEntry(unsigned int i, uint32_t tmmbrSet, uint32_t packetOHSet, uint32_t ssrcSet);
  void AddEntry(uint32_t tmmbrSet, uint32_t packetOHSet, uint32_t ssrcSet);
  void RemoveEntry(uint32_t sourceIdx);
  void SwapEntries(uint32_t firstIdx, uint32_t secondIdx);
  void ClearEntry(uint32_t idx);

 private:
  struct Entry {
    uint32_t tmmbr = 0;
    uint32_t packetOH = 0;
    uint32_t ssrc = 0;
  };
  std::vector<Entry> data_;
  uint32_t lengthOfSet_ = 0;
};

class TMMBRHelp {
 public:
  TMMBRHelp();
  virtual ~TMMBRHelp();

  TMMBRSet* BoundingSet() { return &_boundingSet; }
  TMMBRSet* CandidateSet() { return &_candidateSet; }
  TMMBRSet* BoundingSetToSend() { return &_boundingSetToSend; }

  TMMBRSet* VerifyAndAllocateCandidateSet(uint32_t minimumSize);
  int32_t FindTMMBRBoundingSet(TMMBRSet*& boundingSet);
  int32_t SetTMMBRBoundingSetToSend(const TMMBRSet* boundingSetToSend, uint32_t maxBitrateKbit);
  bool IsOwner(uint32_t ssrc, uint32_t length) const;
  bool CalcMinBitRate(uint32_t* minBitrateKbit) const;

 protected:
  TMMBRSet* VerifyAndAllocateBoundingSet(uint32_t minimumSize);
  int32_t VerifyAndAllocateBoundingSetToSend(uint32_t minimumSize);
  int32_t FindTMMBRBoundingSet(int32_t numCandidates, TMMBRSet& candidateSet);

 private:
  CriticalSectionWrapper* _criticalSection;
  TMMBRSet _candidateSet;
  TMMBRSet _boundingSet;
  TMMBRSet _boundingSetToSend;
  std::vector<float> _ptrIntersectionBoundingSet;
  std::vector<float> _ptrMaxPRBoundingSet;
};

}  // namespace ostra
