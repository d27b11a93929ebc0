#include "ostra/voice_engine/channel_manager_base.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {

ChannelManagerBase::ChannelManagerBase()
    : _itemsCritSectPtr(CriticalSectionWrapper::CreateCriticalSection()),
      _itemsRWLockPtr(RWLockWrapper::CreateRWLock()) {
  for (bool& free : _freeItemIds) free = true;
}

ChannelManagerBase::~ChannelManagerBase() {
  delete _itemsRWLockPtr;
  delete _itemsCritSectPtr;
}

bool ChannelManagerBase::GetFreeItemId(int32_t& itemId) {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  for (int32_t i = 0; i < kMaxNumberOfItems; ++i) {
    if (_freeItemIds[i]) {
      _freeItemIds[i] = false;
      itemId = i;
      return true;
    }
  }
  return false;
}

void ChannelManagerBase::AddFreeItemId(int32_t itemId) {
  if (itemId >= 0 && itemId < kMaxNumberOfItems) _freeItemIds[itemId] = true;
}

bool ChannelManagerBase::CreateItem(int32_t& itemId) {
  void* item = nullptr;
  {
    CriticalSectionScoped lock(_itemsCritSectPtr);
    itemId = -1;
    int32_t freeId = -1;
    if (!GetFreeItemId(freeId)) return false;
    item = NewItem(freeId);
    if (item == nullptr) {
      // The id was never used: give it back, or it would be lost for good.
      AddFreeItemId(freeId);
      return false;
    }
    itemId = freeId;
  }
  InsertItem(itemId, item);
  return true;
}

void ChannelManagerBase::InsertItem(int32_t itemId, void* item) {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  _items.Insert(itemId, item);
}

void* ChannelManagerBase::RemoveItem(int32_t itemId) {
  void* item = nullptr;
  RemoveItem(itemId, item);
  return item;
}

bool ChannelManagerBase::RemoveItem(int32_t itemId, void*& item) {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  WriteLockScoped exclusive(*_itemsRWLockPtr);
  MapItem* entry = _items.Find(itemId);
  if (entry == nullptr) return false;
  item = entry->GetItem();
  _items.Erase(entry);
  AddFreeItemId(itemId);
  return true;
}

void ChannelManagerBase::DestroyAllItems() {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  for (MapItem* entry = _items.First(); entry != nullptr; entry = _items.First()) {
    DeleteItem(entry->GetItem());
    AddFreeItemId(entry->GetId());
    _items.Erase(entry);
  }
}

int32_t ChannelManagerBase::NumOfItems() const { return _items.Size(); }

int32_t ChannelManagerBase::MaxNumOfItems() const { return kMaxNumberOfItems; }

void ChannelManagerBase::GetItemIds(int32_t* channelsArray, int32_t& numOfChannels) const {
  int32_t written = 0;
  for (MapItem* entry = _items.First(); entry != nullptr && written < numOfChannels; entry = _items.Next(entry)) {
    channelsArray[written++] = entry->GetId();
  }
  numOfChannels = written;
}

void* ChannelManagerBase::GetItem(int32_t itemId) const {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  MapItem* entry = _items.Find(itemId);
  if (entry == nullptr) return nullptr;
  _itemsRWLockPtr->AcquireLockShared();
  return entry->GetItem();
}

void ChannelManagerBase::GetItems(MapWrapper* items) const {
  CriticalSectionScoped lock(_itemsCritSectPtr);
  if (_items.Size() == 0) return;
  _itemsRWLockPtr->AcquireLockShared();
  for (MapItem* entry = _items.First(); entry != nullptr; entry = _items.Next(entry)) {
    items->Insert(entry->GetId(), entry->GetItem());
  }
}

void ChannelManagerBase::ReleaseItems() const { _itemsRWLockPtr->ReleaseLockShared(); }

}  // namespace ostra
