// A store file opened the way the store tests open it: the database loaded
// on the test's thread under the queue affinity its store has, then the
// store made over it and brought up from `version` (0 makes the tables of a
// new file). Where a step fails, what it would have made stays null, so a
// test under failing I/O sees which step refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Foundation/URL.h"

namespace rellix::test {

template <class Store>
struct OpenedStore {
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<Store> store;
  void close() {
    if (store) store->shutdownStore();
    if (database) database->shutdownSqlDB();
  }
};

// `make` makes the store over the loaded database.
template <class Store, class Make>
OpenedStore<Store> openStore(const std::string& path, int32_t affinity, uint32_t version, Make make) {
  OpenedStore<Store> o;
  o.database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), affinity);
  if (!o.database->load()) return o;
  o.store = make(o.database);
  if (!o.store->initializeDataStoreFromVersion(version)) o.store.reset();
  return o;
}

}  // namespace rellix::test
