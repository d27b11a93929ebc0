// The engine's table of voice channels (ids 0..99) and the scoped handle
// through which every thread reaches them. Creation and deletion run on the
// client's thread under the engine's API lock; handles may be opened on any
// thread, one at a time per thread, and must be gone before their owner
// deletes a channel.
#pragma once

#include <cstdint>

#include "ostra/system_wrappers/map_wrapper.h"
#include "ostra/voice_engine/channel_manager_base.h"

namespace ostra {

namespace voe {
class Channel;
}

class ScopedChannel;

class ChannelManager : private ChannelManagerBase {
  friend class ScopedChannel;

 public:
  explicit ChannelManager(uint32_t instanceId);
  ~ChannelManager() override;

  bool CreateChannel(int32_t& channelId);
  // -1 when no channel has the id; else 0, the channel deleted.
  int32_t DestroyChannel(int32_t channelId);
  int32_t MaxNumOfChannels() const;
  int32_t NumOfChannels() const;
  void GetChannelIds(int32_t* channelsArray, int32_t& numOfChannels) const;

 private:
  void* NewItem(int32_t itemId) override;
  void DeleteItem(void* item) override;
  voe::Channel* GetChannel(int32_t channelId) const;
  void GetChannels(MapWrapper& channels) const;
  void ReleaseChannel();

  const uint32_t _instanceId;
};

// One channel (with an id) or a copy of the whole table (without one); keeps
// what it holds from being deleted until it goes.
class ScopedChannel {
 public:
  explicit ScopedChannel(ChannelManager& chManager);
  ScopedChannel(ChannelManager& chManager, int channelId);
  ~ScopedChannel();
  ScopedChannel(const ScopedChannel&) = delete;
  ScopedChannel& operator=(const ScopedChannel&) = delete;

  // The one channel, or null when the id names none.
  voe::Channel* ChannelPtr();
  // Walk of the copy in id order; null at the end.
  voe::Channel* GetFirstChannel(void*& iterator) const;
  voe::Channel* GetNextChannel(void*& iterator) const;

 private:
  ChannelManager& _chManager;
  voe::Channel* _channelPtr = nullptr;
  MapWrapper _channels;
};

}  // namespace ostra
