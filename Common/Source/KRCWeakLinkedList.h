// A singly linked list of zeroing weak references, newest first. Nodes
// whose object is gone are pruned as a side effect of every search; the
// model keeps observer lists in it.
//
// Bound to the context that first uses it (Debug builds check every entry);
// no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Dispatch/Affinity.h"

template <class T>
class KRCWeakListNode {
 public:
  static std::shared_ptr<KRCWeakListNode> initWithObject_forThread(const std::shared_ptr<T>& object,
                                                                   int32_t affinity) {
    return std::shared_ptr<KRCWeakListNode>(new KRCWeakListNode(object, affinity));
  }
  ~KRCWeakListNode() {
    // Unlink the tail iteratively so that a long list does not recurse.
    auto next = std::move(nextNode_);
    while (next && next.use_count() == 1) next = std::move(next->nextNode_);
  }

  std::shared_ptr<T> wrappedObject() const { return wrappedObject_.lock(); }
  const std::shared_ptr<KRCWeakListNode>& nextNode() const { return nextNode_; }
  void setNextNode(std::shared_ptr<KRCWeakListNode> next) { nextNode_ = std::move(next); }
  int32_t threadAffinity() const { return threadAffinity_; }

 private:
  KRCWeakListNode(const std::shared_ptr<T>& object, int32_t affinity)
      : threadAffinity_(affinity), wrappedObject_(object) {}
  int32_t threadAffinity_;
  std::shared_ptr<KRCWeakListNode> nextNode_;
  std::weak_ptr<T> wrappedObject_;
};

template <class T>
class KRCWeakLinkedList {
 public:
  using Node = KRCWeakListNode<T>;

  static std::shared_ptr<KRCWeakLinkedList> linkedListWithThreadAffinity(int32_t affinity) {
    return initForThread(affinity);
  }
  static std::shared_ptr<KRCWeakLinkedList> initForThread(int32_t affinity) {
    return std::shared_ptr<KRCWeakLinkedList>(new KRCWeakLinkedList(affinity));
  }

  int32_t threadAffinity() const { return threadAffinity_; }
  const std::shared_ptr<Node>& head() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return head_;
  }

  // Newest first; an object added twice has two nodes.
  void addObject(const std::shared_ptr<T>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    auto node = Node::initWithObject_forThread(object, threadAffinity_);
    node->setNextNode(std::move(head_));
    head_ = std::move(node);
  }

  // Removes the newest node of the object; true when one was found.
  bool removeFirstObject(const std::shared_ptr<T>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return findNodeForObject_removeFromList(object, true) != nullptr;
  }
  bool containsObject(const std::shared_ptr<T>& object) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return findNodeForObject_removeFromList(object, false) != nullptr;
  }
  void removeAllObjects() {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    head_.reset();
  }
  // No nodes, whether or not their objects still exist.
  bool isEmpty() const {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    return head_ == nullptr;
  }

  // Walks from the head; nodes whose object is gone are unlinked on the way,
  // and so is the sought node when `remove` is set. Unlinking leaves the
  // node's next pointer as it was: a walk standing on it still moves on.
  std::shared_ptr<Node> findNodeForObject_removeFromList(const std::shared_ptr<T>& object, bool remove) {
    RELLIX_CHECK_AFFINITY(affinityChecker_);
    std::shared_ptr<Node> previous;
    std::shared_ptr<Node> node = head_;
    while (node) {
      auto current = node->wrappedObject();
      const bool isSought = current && current.get() == object.get();
      if (!current || (isSought && remove)) {
        if (previous) {
          previous->setNextNode(node->nextNode());
        } else {
          head_ = node->nextNode();
        }
      } else {
        previous = node;
      }
      if (isSought) return node;
      node = node->nextNode();
    }
    return nullptr;
  }

 private:
  explicit KRCWeakLinkedList(int32_t affinity) : threadAffinity_(affinity) {}
  int32_t threadAffinity_;
  std::shared_ptr<Node> head_;
  // Debug builds check that every entry comes from the context that first used it.
  plat::AffinityChecker affinityChecker_;
};
