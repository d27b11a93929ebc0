#include "ostra/modules/rtp_rtcp/source/vp8_partition_aggregator.h"

#include <algorithm>
#include <climits>

namespace ostra {

Vp8PartitionAggregator::Vp8PartitionAggregator(const std::vector<int>& partitionSizes, int maxPacketSize,
                                               int penalty, int minSize, int maxSize)
    : sizes_(partitionSizes), maxPacketSize_(maxPacketSize), penalty_(penalty), minSize_(minSize),
      maxSize_(maxSize) {}

int Vp8PartitionAggregator::Node::Cost(int penalty, bool leaf) const {
  // Only a leaf knows that the open packet is complete, so only a leaf may
  // count it towards the smallest.
  const int largest = std::max(maxParentSize, thisSize);
  const int smallest = leaf ? std::min(minParentSize, thisSize) : minParentSize;
  const int spread = smallest == INT_MAX ? 0 : largest - smallest;
  return spread + numPackets * penalty;
}

void Vp8PartitionAggregator::Search(const Node& node) {
  if (node.next >= sizes_.size()) {
    const int cost = node.Cost(penalty_, true);
    if (!haveBest_ || cost < bestCost_) {
      bestCost_ = cost;
      best_ = node.packetOf;
      haveBest_ = true;
    }
    return;
  }
  const int size = sizes_[node.next];
  std::vector<Node> children;
  if (node.thisSize + size <= maxPacketSize_) {
    Node join = node;
    join.thisSize += size;
    join.packetOf.push_back(node.numPackets - 1);
    ++join.next;
    children.push_back(std::move(join));
  }
  Node split = node;
  split.maxParentSize = std::max(node.maxParentSize, node.thisSize);
  split.minParentSize = std::min(node.minParentSize, node.thisSize);
  split.thisSize = size;
  split.packetOf.push_back(node.numPackets);
  ++split.numPackets;
  ++split.next;
  children.push_back(std::move(split));
  if (children.size() == 1) {
    Search(children[0]);
    return;
  }
  const bool leafNext = node.next + 1 >= sizes_.size();
  const int cost0 = children[0].Cost(penalty_, leafNext);
  const int cost1 = children[1].Cost(penalty_, leafNext);
  const Node& cheaper = cost0 <= cost1 ? children[0] : children[1];
  const Node& other = cost0 <= cost1 ? children[1] : children[0];
  Search(cheaper);
  if (!haveBest_ || other.Cost(penalty_, leafNext) < bestCost_) Search(other);
}

std::vector<int> Vp8PartitionAggregator::FindOptimalConfiguration() {
  if (sizes_.empty()) return {};
  Node root;
  root.next = 1;
  root.thisSize = sizes_[0];
  root.maxParentSize = minSize_ > maxSize_ ? 0 : maxSize_;
  root.minParentSize = minSize_ > maxSize_ ? INT_MAX : minSize_;
  root.numPackets = 1;
  root.packetOf.push_back(0);
  haveBest_ = false;
  Search(root);
  return best_;
}

int Vp8PartitionAggregator::Cost(int fragmentSize, int numFragments, int penalty, int minSize, int maxSize) {
  int cost = 0;
  if (fragmentSize < minSize) {
    cost = minSize - fragmentSize;
  } else if (fragmentSize > maxSize) {
    cost = fragmentSize - maxSize;
  }
  return cost + numFragments * penalty;
}

int Vp8PartitionAggregator::CalcNumberOfFragments(int partitionSize, int maxPacketSize, int penalty, int minSize,
                                                  int maxSize) {
  const int fewest = (partitionSize + maxPacketSize - 1) / maxPacketSize;
  if (minSize > maxSize || minSize <= 0) return fewest;
  const int most = (partitionSize + minSize - 1) / minSize;
  int bestCount = fewest;
  int bestCost = INT_MAX;
  for (int count = fewest; count <= most; ++count) {
    const int fragmentSize = (partitionSize + count - 1) / count;
    if (fragmentSize > maxPacketSize) continue;
    const int cost = Cost(fragmentSize, count, penalty, minSize, maxSize);
    if (cost < bestCost) {
      bestCost = cost;
      bestCount = count;
    }
  }
  return bestCount;
}

}  // namespace ostra
