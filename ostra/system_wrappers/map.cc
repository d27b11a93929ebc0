/*
 * Keeps heap-made MapItem nodes in a std::map, so walks go in ascending signed id order. The map
 * owns the nodes and deletes them on erase, replacement or destruction; the payload pointers
 * inside are left to the caller.
 */
#include "ostra/system_wrappers/map_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

MapWrapper::~MapWrapper() {
  if (!map_.empty()) {
    Trace::Add(kTraceMemory, kTraceUtility, -1, "Potential memory leak in MapWrapper");
    while (!map_.empty()) Erase(map_.begin()->second);
  }
}

int MapWrapper::Insert(int id, void* ptr) {
  auto it = map_.find(id);
  if (it != map_.end()) {
    // Replacing an id frees its old node, so a MapItem pointer kept from before dangles.
    delete it->second;
    it->second = new MapItem(id, ptr);
  } else {
    map_[id] = new MapItem(id, ptr);
  }
  return 0;
}

int MapWrapper::Erase(MapItem* item) {
  if (item == nullptr) return -1;
  return Erase(item->GetId());
}

int MapWrapper::Erase(int id) {
  auto it = map_.find(id);
  if (it == map_.end()) return -1;
  delete it->second;
  map_.erase(it);
  return 0;
}

MapItem* MapWrapper::First() const { return map_.empty() ? nullptr : map_.begin()->second; }

MapItem* MapWrapper::Last() const { return map_.empty() ? nullptr : map_.rbegin()->second; }

// Looks the item's id up again, so a step costs a search; the item must not have been erased yet.
MapItem* MapWrapper::Next(MapItem* item) const {
  if (item == nullptr) return nullptr;
  auto it = map_.find(item->GetId());
  if (it == map_.end() || ++it == map_.end()) return nullptr;
  return it->second;
}

MapItem* MapWrapper::Previous(MapItem* item) const {
  if (item == nullptr) return nullptr;
  auto it = map_.find(item->GetId());
  if (it == map_.end() || it == map_.begin()) return nullptr;
  return (--it)->second;
}

MapItem* MapWrapper::Find(int id) const {
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second;
}

}  // namespace ostra
