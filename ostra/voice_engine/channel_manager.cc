#include "ostra/voice_engine/channel_manager.h"

#include <cstdint>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"
#include "ostra/voice_engine/channel.h"

namespace ostra {

ChannelManagerBase::ChannelManagerBase()
    // Recursive: CreateItem takes a free id through GetFreeItemId, which
    // takes it again.
    : _itemsCritSectPtr(CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _itemsRWLockPtr(RWLockWrapper::CreateRWLock()) {
  for (bool& free : _freeItemIds) free = true;
}

ChannelManagerBase::~ChannelManagerBase() {
  delete _itemsRWLockPtr;
  delete _itemsCritSectPtr;
}

bool ChannelManagerBase::GetFreeItemId(int32_t& itemId) {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  for (int32_t i = 0; i < KMaxNumberOfItems; ++i) {
    if (_freeItemIds[i]) {
      itemId = i;
      _freeItemIds[i] = false;
      return true;
    }
  }
  return false;
}

void ChannelManagerBase::AddFreeItemId(int32_t itemId) { _freeItemIds[itemId] = true; }

bool ChannelManagerBase::CreateItem(int32_t& itemId) {
  void* itemPtr = nullptr;
  {
    CriticalSectionScoped cs(_itemsCritSectPtr);
    itemId = -1;
    int32_t id = -1;
    if (!GetFreeItemId(id)) return false;
    itemPtr = NewItem(id);
    if (!itemPtr) {
      AddFreeItemId(id);
      return false;
    }
    itemId = id;
  }
  InsertItem(itemId, itemPtr);
  return true;
}

void ChannelManagerBase::InsertItem(int32_t itemId, void* item) {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  _items[itemId] = item;
}

void* ChannelManagerBase::RemoveItem(int32_t itemId) {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  WriteLockScoped wlock(*_itemsRWLockPtr);
  auto it = _items.find(itemId);
  if (it == _items.end()) return nullptr;
  void* item = it->second;
  _items.erase(it);
  AddFreeItemId(itemId);
  return item;
}

void ChannelManagerBase::DestroyAllItems() {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  for (auto& entry : _items) DeleteItem(entry.second);
  _items.clear();
}

int32_t ChannelManagerBase::NumOfItems() const { return static_cast<int32_t>(_items.size()); }

void ChannelManagerBase::GetItemIds(int32_t* channelsArray, int32_t& numOfChannels) const {
  int32_t i = 0;
  for (auto it = _items.begin(); it != _items.end() && i < numOfChannels; ++it) channelsArray[i++] = it->first;
  numOfChannels = i;
}

void* ChannelManagerBase::GetItem(int32_t itemId) const {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  auto it = _items.find(itemId);
  if (it == _items.end()) return nullptr;
  _itemsRWLockPtr->AcquireLockShared();
  return it->second;
}

void ChannelManagerBase::GetItems(std::map<int32_t, void*>* items) const {
  CriticalSectionScoped cs(_itemsCritSectPtr);
  if (_items.empty()) return;
  _itemsRWLockPtr->AcquireLockShared();
  *items = _items;
}

void ChannelManagerBase::ReleaseItems() const { _itemsRWLockPtr->ReleaseLockShared(); }

ChannelManager::ChannelManager(uint32_t instanceId) : _instanceId(instanceId) {}

ChannelManager::~ChannelManager() { DestroyAllItems(); }

bool ChannelManager::CreateChannel(int32_t& channelId) { return CreateItem(channelId); }

int32_t ChannelManager::DestroyChannel(int32_t channelId) {
  voe::Channel* deleteChannel = static_cast<voe::Channel*>(RemoveItem(channelId));
  if (!deleteChannel) return -1;
  delete deleteChannel;
  return 0;
}

void* ChannelManager::NewItem(int32_t itemID) {
  voe::Channel* channel = nullptr;
  if (voe::Channel::CreateChannel(channel, itemID, _instanceId) == -1) return nullptr;
  return channel;
}

void ChannelManager::DeleteItem(void* item) { delete static_cast<voe::Channel*>(item); }

ScopedChannel::ScopedChannel(ChannelManager& chManager) : _chManager(chManager) { _chManager.GetItems(&_channels); }

ScopedChannel::ScopedChannel(ChannelManager& chManager, int32_t channelId) : _chManager(chManager) {
  _channelPtr = static_cast<voe::Channel*>(_chManager.GetItem(channelId));
}

ScopedChannel::~ScopedChannel() {
  if (_channelPtr != nullptr || !_channels.empty()) _chManager.ReleaseItems();
  _channels.clear();
}

// The iterator carries the current id (plus one, so that null means done):
// nothing to free when a walk stops early.
voe::Channel* ScopedChannel::GetFirstChannel(void*& iterator) const {
  if (_channels.empty()) {
    iterator = nullptr;
    return nullptr;
  }
  auto it = _channels.begin();
  iterator = reinterpret_cast<void*>(static_cast<intptr_t>(it->first) + 1);
  return static_cast<voe::Channel*>(it->second);
}

voe::Channel* ScopedChannel::GetNextChannel(void*& iterator) const {
  if (iterator == nullptr) return nullptr;
  const int32_t current = static_cast<int32_t>(reinterpret_cast<intptr_t>(iterator) - 1);
  auto it = _channels.upper_bound(current);
  if (it == _channels.end()) {
    iterator = nullptr;
    return nullptr;
  }
  iterator = reinterpret_cast<void*>(static_cast<intptr_t>(it->first) + 1);
  return static_cast<voe::Channel*>(it->second);
}

}  // namespace ostra
