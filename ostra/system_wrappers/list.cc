/*
 * Keeps a doubly linked list of ListItem nodes, each made from a pointer or a number. Pushes
 * allocate a node and link it at one end; PopFront and the destructor remove nodes through Erase.
 */
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/list_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

ListWrapper::ListWrapper() : critSectPtr_(CriticalSectionWrapper::CreateCriticalSection()) {}

ListWrapper::~ListWrapper() {
  if (!Empty()) {
    Trace::Add(kTraceMemory, kTraceUtility, -1, "Potential memory leak in ListWrapper");
    // PopFront returns -1 once the list is empty, which ends the loop.
    while (PopFront() == 0) {
    }
  }
  delete critSectPtr_;
}

void ListWrapper::PushBackImpl(ListItem* item) {
  CriticalSectionScoped lock(critSectPtr_);
  if (last_ == nullptr) {
    first_ = last_ = item;
  } else {
    item->prev_ = last_;
    last_->next_ = item;
    last_ = item;
  }
  ++size_;
}

int ListWrapper::PushBack(const void* ptr) {
  PushBackImpl(new ListItem(ptr));
  return 0;
}

int ListWrapper::PushBack(unsigned int itemId) {
  PushBackImpl(new ListItem(itemId));
  return 0;
}

int ListWrapper::PushFront(const void* ptr) {
  auto* item = new ListItem(ptr);
  CriticalSectionScoped lock(critSectPtr_);
  if (first_ == nullptr) {
    first_ = last_ = item;
  } else {
    item->next_ = first_;
    first_->prev_ = item;
    first_ = item;
  }
  ++size_;
  return 0;
}

int ListWrapper::PopFront() { return Erase(first_); }

// The item must belong to this list and is deleted here, so fetch its neighbour before erasing.
// Removing B from A, B, C joins A and C; a missing neighbour means that first_ or last_ moves
// instead.
int ListWrapper::Erase(ListItem* item) {
  if (item == nullptr) return -1;
  if (item->prev_ != nullptr) item->prev_->next_ = item->next_;
  else first_ = item->next_;
  if (item->next_ != nullptr) item->next_->prev_ = item->prev_;
  else last_ = item->prev_;
  --size_;
  delete item;
  return 0;
}

}  // namespace ostra
