// The engine's table of voice channels (ids 0..99). Creation and deletion
// come from the API thread under the engine's API lock; every other user
// (API calls, the capture, playout and process threads) reaches a channel
// through a ScopedChannel, which holds the table's reader lock so that a
// channel is not deleted while in use.
#pragma once

#include <cstdint>
#include <map>

namespace ostra {

class CriticalSectionWrapper;
class RWLockWrapper;

namespace voe {
class Channel;
}

class ChannelManagerBase {
 public:
  static constexpr int32_t KMaxNumberOfItems = 100;

  ChannelManagerBase();
  virtual ~ChannelManagerBase();
  ChannelManagerBase(const ChannelManagerBase&) = delete;
  ChannelManagerBase& operator=(const ChannelManagerBase&) = delete;

  bool CreateItem(int32_t& itemId);
  void InsertItem(int32_t itemId, void* item);
  void* RemoveItem(int32_t itemId);
  void* GetItem(int32_t itemId) const;
  void GetItems(std::map<int32_t, void*>* items) const;
  void ReleaseItems() const;
  int32_t NumOfItems() const;
  int32_t MaxNumOfItems() const { return KMaxNumberOfItems; }
  void GetItemIds(int32_t* channelsArray, int32_t& numOfChannels) const;

 protected:
  virtual void* NewItem(int32_t itemId) = 0;
  virtual void DeleteItem(void* item) = 0;
  void DestroyAllItems();

 private:
  bool GetFreeItemId(int32_t& itemId);
  void AddFreeItemId(int32_t itemId);

  CriticalSectionWrapper* _itemsCritSectPtr;
  std::map<int32_t, void*> _items;
  bool _freeItemIds[KMaxNumberOfItems];
  RWLockWrapper* _itemsRWLockPtr;
};

class ChannelManager : public ChannelManagerBase {
 public:
  explicit ChannelManager(uint32_t instanceId);
  ~ChannelManager() override;

  bool CreateChannel(int32_t& channelId);
  int32_t DestroyChannel(int32_t channelId);
  int32_t MaxNumOfChannels() const { return MaxNumOfItems(); }
  int32_t NumOfChannels() const { return NumOfItems(); }
  void GetChannelIds(int32_t* channelsArray, int32_t& numOfChannels) const {
    GetItemIds(channelsArray, numOfChannels);
  }

 protected:
  void* NewItem(int32_t itemId) override;
  void DeleteItem(void* item) override;

 private:
  uint32_t _instanceId;
};

class ScopedChannel {
 public:
  explicit ScopedChannel(ChannelManager& chManager);
  ScopedChannel(ChannelManager& chManager, int32_t channelId);
  ~ScopedChannel();
  ScopedChannel(const ScopedChannel&) = delete;
  ScopedChannel& operator=(const ScopedChannel&) = delete;

  voe::Channel* ChannelPtr() const { return _channelPtr; }
  voe::Channel* GetFirstChannel(void*& iterator) const;
  voe::Channel* GetNextChannel(void*& iterator) const;

 private:
  ChannelManager& _chManager;
  voe::Channel* _channelPtr = nullptr;
  std::map<int32_t, void*> _channels;
};

}  // namespace ostra
