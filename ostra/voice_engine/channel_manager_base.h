// The id-to-item table under every engine's channels. Creation and removal
// come from the API layer under the engine's API lock; lookups from any
// thread (API, capture, playout, process thread). A lookup holds the table's
// reader/writer lock shared until it is released, so a removal waits for
// every holder. Lock order: the item lock, then the reader/writer lock.
#pragma once

#include <cstdint>

#include "ostra/system_wrappers/map_wrapper.h"

namespace ostra {

class CriticalSectionWrapper;
class RWLockWrapper;

class ChannelManagerBase {
 public:
  static constexpr int32_t kMaxNumberOfItems = 100;

 protected:
  ChannelManagerBase();
  virtual ~ChannelManagerBase();

  virtual void* NewItem(int32_t itemId) = 0;
  virtual void DeleteItem(void* item) = 0;

  bool CreateItem(int32_t& itemId);
  void InsertItem(int32_t itemId, void* item);
  // Null when absent; otherwise the caller deletes the item. Waits until no
  // lookup holds items.
  void* RemoveItem(int32_t itemId);
  // Only for the destructor of the derived class, whose DeleteItem is still
  // there to call.
  void DestroyAllItems();
  int32_t NumOfItems() const;
  int32_t MaxNumOfItems() const;
  void GetItemIds(int32_t* channelsArray, int32_t& numOfChannels) const;
  // Found: the item, with the shared hold taken. Absent: null, no hold.
  void* GetItem(int32_t itemId) const;
  // Copies the table into `items`; takes the shared hold unless it is empty.
  void GetItems(MapWrapper* items) const;
  void ReleaseItems() const;

 private:
  bool GetFreeItemId(int32_t& itemId);
  void AddFreeItemId(int32_t itemId);
  bool RemoveItem(int32_t itemId, void*& item);

  CriticalSectionWrapper* _itemsCritSectPtr;
  MapWrapper _items;
  bool _freeItemIds[kMaxNumberOfItems];
  RWLockWrapper* _itemsRWLockPtr;
};

}  // namespace ostra
