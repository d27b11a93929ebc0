// Chooses which of a run of small VP8 partitions share a packet, so that
// the packets come out as even as possible: a search over the decision
// tree of "join the open packet or start a new one", cut short where a
// branch already costs more than the best complete choice. Made per run on
// the sending thread by the VP8 packetizer; no lock.
#pragma once

#include <cstddef>
#include <vector>

namespace ostra {

class Vp8PartitionAggregator {
 public:
  // partitionSizes of the run, each below maxPacketSize; penalty is what
  // one more packet costs (the descriptor's length). minSize and maxSize
  // are the smallest and largest packets of the frame so far (minSize
  // above maxSize when there are none).
  Vp8PartitionAggregator(const std::vector<int>& partitionSizes, int maxPacketSize, int penalty, int minSize,
                         int maxSize);

  // The packet index within the run of each partition.
  std::vector<int> FindOptimalConfiguration();

  // The cost of splitting a partition into numFragments equal fragments
  // beside packets between minSize and maxSize.
  static int Cost(int fragmentSize, int numFragments, int penalty, int minSize, int maxSize);
  // The number of fragments for a partition of size (at least the room).
  static int CalcNumberOfFragments(int partitionSize, int maxPacketSize, int penalty, int minSize, int maxSize);

 private:
  struct Node {
    size_t next;           // the partition this node decides about after its own
    int thisSize;          // the open packet
    int maxParentSize;     // the closed packets so far
    int minParentSize;
    int numPackets;        // the open one included
    std::vector<int> packetOf;
    int Cost(int penalty, bool leaf) const;
  };
  void Search(const Node& node);

  const std::vector<int> sizes_;
  const int maxPacketSize_;
  const int penalty_;
  const int minSize_;
  const int maxSize_;
  int bestCost_ = 0;
  bool haveBest_ = false;
  std::vector<int> best_;
};

}  // namespace ostra
