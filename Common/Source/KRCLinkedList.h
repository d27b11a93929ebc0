// A singly linked list that keeps its elements (strongly), with a sentinel
// node before the first element. Elements compare by their own equality: a
// pointer to an object compares the objects when they can be compared, and
// is identity otherwise.
//
// Bound to the context that first uses it (Debug builds check every entry);
// no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

#include "Platform/Dispatch/Affinity.h"

template <class T>
bool KRCLinkedListObjectsEqual(const T& a, const T& b) {
  if constexpr (requires { a.get(); *a == *b; }) {
    if (a == b) return true;
    return a && b && *a == *b;
  } else {
    return a == b;
  }
}

template <class T>
class KRCLinkedListNode {
 public:
  static std::shared_ptr<KRCLinkedListNode> initWithObject_forThread(T object, int32_t affinity) {
    return std::shared_ptr<KRCLinkedListNode>(new KRCLinkedListNode(std::move(object), affinity));
  }
  ~KRCLinkedListNode() {
    auto next = std::move(nextNode_);
    while (next && next.use_count() == 1) next = std::move(next->nextNode_);
  }
  const T& data() const { return data_; }
  const std::shared_ptr<KRCLinkedListNode>& nextNode() const { return nextNode_; }
  void setNextNode(std::shared_ptr<KRCLinkedListNode> next) { nextNode_ = std::move(next); }
  int32_t threadAffinity() const { return threadAffinity_; }

 private:
  KRCLinkedListNode(T object, int32_t affinity) : threadAffinity_(affinity), data_(std::move(object)) {}
  int32_t threadAffinity_;
  T data_;
  std::shared_ptr<KRCLinkedListNode> nextNode_;
};

template <class T>
class KRCLinkedList {
 public:
  using Node = KRCLinkedListNode<T>;

  static std::shared_ptr<KRCLinkedList> linkedListWithThreadAffinity(int32_t affinity) {
    return initForThread(affinity);
  }
  static std::shared_ptr<KRCLinkedList> initForThread(int32_t affinity) {
    return std::shared_ptr<KRCLinkedList>(new KRCLinkedList(affinity));
  }

  int32_t threadAffinity() const { return threadAffinity_; }
  const std::shared_ptr<Node>& head() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return sentinelNode_->nextNode();
  }
  bool isEmpty() const { return head() == nullptr; }

  void addObjectToHead(T object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto node = Node::initWithObject_forThread(std::move(object), threadAffinity_);
    node->setNextNode(sentinelNode_->nextNode());
    sentinelNode_->setNextNode(std::move(node));
  }
  void addObjectToTail(T object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    Node* last = sentinelNode_.get();
    while (last->nextNode()) last = last->nextNode().get();
    last->setNextNode(Node::initWithObject_forThread(std::move(object), threadAffinity_));
  }

  // The first element's object, or an empty value for an empty list.
  T removeHead() {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto first = sentinelNode_->nextNode();
    if (!first) return T{};
    sentinelNode_->setNextNode(first->nextNode());
    return first->data();
  }

  bool removeFirstObject(const T& object) { return findObject_removeFromList(object, true); }
  bool removeFirstObjectPassingTest(const std::function<bool(const T&)>& test) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return unlinkFirst([&](const T& data) { return test(data); }, true);
  }
  void removeAllObjects() {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    sentinelNode_->setNextNode(nullptr);
  }
  bool containsObject(const T& object) { return findObject_removeFromList(object, false); }
  bool findObject_removeFromList(const T& object, bool remove) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return unlinkFirst([&](const T& data) { return KRCLinkedListObjectsEqual(data, object); }, remove);
  }

  // Every element once, in list order; the list must not change meanwhile.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    explicit const_iterator(const Node* node) : node_(node) {}
    const T& operator*() const { return node_->data(); }
    const_iterator& operator++() {
      node_ = node_->nextNode().get();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return node_ == other.node_; }

   private:
    const Node* node_;
  };
  const_iterator begin() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return const_iterator(head().get());
  }
  const_iterator end() const { return const_iterator(nullptr); }

 private:
  explicit KRCLinkedList(int32_t affinity)
      : threadAffinity_(affinity), sentinelNode_(Node::initWithObject_forThread(T{}, affinity)) {}

  template <class Pred>
  bool unlinkFirst(Pred&& matches, bool remove) {
    Node* previous = sentinelNode_.get();
    while (auto node = previous->nextNode()) {
      if (matches(node->data())) {
        if (remove) previous->setNextNode(node->nextNode());
        return true;
      }
      previous = node.get();
    }
    return false;
  }

  int32_t threadAffinity_;
  std::shared_ptr<Node> sentinelNode_;
  // Debug builds check that every entry comes from the context that first used it.
  plat::AffinityChecker affinityChecker_;
};
