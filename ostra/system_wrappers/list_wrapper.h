// A doubly linked list of pointer or unsigned payloads. Only insertions take
// the list's lock; the owner serializes everything else.
#pragma once

namespace ostra {

class CriticalSectionWrapper;

// Carries either a pointer or an unsigned number. The payload that the constructor did not set
// reads as null or 0, and nothing in the item records which kind was stored.
class ListItem {
  friend class ListWrapper;

 public:
  explicit ListItem(const void* ptr) : item_(ptr) {}
  explicit ListItem(unsigned int item) : itemUnsigned_(item) {}
  // Drops the const that the constructor took on; a payload that was const when stored must not be
  // modified through the result.
  void* GetItem() const { return const_cast<void*>(item_); }
  unsigned int GetUnsignedItem() const { return itemUnsigned_; }

 private:
  ListItem* next_ = nullptr;
  ListItem* prev_ = nullptr;
  const void* item_ = nullptr;
  unsigned int itemUnsigned_ = 0;
};

class ListWrapper {
 public:
  ListWrapper();
  ~ListWrapper();
  ListWrapper(const ListWrapper&) = delete;
  ListWrapper& operator=(const ListWrapper&) = delete;

  unsigned int GetSize() const { return size_; }
  int PushBack(const void* ptr);
  int PushBack(unsigned int itemId);
  int PushFront(const void* ptr);
  int PopFront();
  bool Empty() const { return first_ == nullptr && last_ == nullptr; }
  ListItem* First() const { return first_; }
  ListItem* Last() const { return last_; }
  // The link is read from the item itself, so a walk that erases must step on first.
  ListItem* Next(ListItem* item) const { return item != nullptr ? item->next_ : nullptr; }
  int Erase(ListItem* item);

 private:
  void PushBackImpl(ListItem* item);

  CriticalSectionWrapper* critSectPtr_;
  ListItem* first_ = nullptr;
  ListItem* last_ = nullptr;
  unsigned int size_ = 0;
};

}  // namespace ostra
