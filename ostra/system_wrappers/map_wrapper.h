// An ordered map from a signed id to a pointer payload. Not locked: the
// owner serializes access.
#pragma once

#include <map>

namespace ostra {

class MapItem {
 public:
  MapItem(int id, void* item) : itemId_(id), item_(item) {}
  int GetId() const { return itemId_; }
  unsigned int GetUnsignedId() const { return static_cast<unsigned int>(itemId_); }
  void* GetItem() const { return item_; }
  void SetItem(void* ptr) { item_ = ptr; }

 private:
  int itemId_;
  void* item_;
};

class MapWrapper {
 public:
  MapWrapper() = default;
  ~MapWrapper();
  MapWrapper(const MapWrapper&) = delete;
  MapWrapper& operator=(const MapWrapper&) = delete;

  int Insert(int id, void* ptr);
  int Erase(MapItem* item);
  int Erase(int id);
  int Size() const { return static_cast<int>(map_.size()); }
  MapItem* First() const;
  MapItem* Last() const;
  MapItem* Next(MapItem* item) const;
  MapItem* Previous(MapItem* item) const;
  MapItem* Find(int id) const;

 private:
  std::map<int, MapItem*> map_;
};

}  // namespace ostra
