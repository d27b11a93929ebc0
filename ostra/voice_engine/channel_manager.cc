#include "ostra/voice_engine/channel_manager.h"

#include "ostra/voice_engine/channel.h"

namespace ostra {

ChannelManager::ChannelManager(uint32_t instanceId) : _instanceId(instanceId) {}

ChannelManager::~ChannelManager() { ChannelManagerBase::DestroyAllItems(); }

bool ChannelManager::CreateChannel(int32_t& channelId) { return ChannelManagerBase::CreateItem(channelId); }

int32_t ChannelManager::DestroyChannel(int32_t channelId) {
  voe::Channel* channel = static_cast<voe::Channel*>(ChannelManagerBase::RemoveItem(channelId));
  if (channel == nullptr) return -1;
  delete channel;
  return 0;
}

int32_t ChannelManager::MaxNumOfChannels() const { return ChannelManagerBase::MaxNumOfItems(); }

int32_t ChannelManager::NumOfChannels() const { return ChannelManagerBase::NumOfItems(); }

void ChannelManager::GetChannelIds(int32_t* channelsArray, int32_t& numOfChannels) const {
  ChannelManagerBase::GetItemIds(channelsArray, numOfChannels);
}

void* ChannelManager::NewItem(int32_t itemId) {
  voe::Channel* channel = nullptr;
  if (voe::Channel::CreateChannel(channel, itemId, _instanceId) == -1) return nullptr;
  return channel;
}

void ChannelManager::DeleteItem(void* item) { delete static_cast<voe::Channel*>(item); }

voe::Channel* ChannelManager::GetChannel(int32_t channelId) const {
  return static_cast<voe::Channel*>(ChannelManagerBase::GetItem(channelId));
}

void ChannelManager::GetChannels(MapWrapper& channels) const { ChannelManagerBase::GetItems(&channels); }

void ChannelManager::ReleaseChannel() { ChannelManagerBase::ReleaseItems(); }

ScopedChannel::ScopedChannel(ChannelManager& chManager) : _chManager(chManager) {
  _chManager.GetChannels(_channels);
}

ScopedChannel::ScopedChannel(ChannelManager& chManager, int channelId) : _chManager(chManager) {
  _channelPtr = _chManager.GetChannel(channelId);
}

ScopedChannel::~ScopedChannel() {
  if (_channelPtr != nullptr || _channels.Size() != 0) _chManager.ReleaseChannel();
  while (_channels.Size() != 0) _channels.Erase(_channels.First());
}

voe::Channel* ScopedChannel::ChannelPtr() { return _channelPtr; }

voe::Channel* ScopedChannel::GetFirstChannel(void*& iterator) const {
  MapItem* entry = _channels.First();
  iterator = entry;
  return entry ? static_cast<voe::Channel*>(entry->GetItem()) : nullptr;
}

voe::Channel* ScopedChannel::GetNextChannel(void*& iterator) const {
  MapItem* entry = _channels.Next(static_cast<MapItem*>(iterator));
  iterator = entry;
  return entry ? static_cast<voe::Channel*>(entry->GetItem()) : nullptr;
}

}  // namespace ostra
