/*
 * Keeps one process-wide map from singleton name to extension, reading and writing it under its
 * mutex; it stores bare pointers, so a registered extension must outlive its lookups.
 */
#include "ProtocolBuffers/PBRootObject.h"

#include <map>
#include <mutex>

#include "ProtocolBuffers/PBExtensionField.h"

namespace {
struct ExtensionTable {
  std::mutex lock;
  std::map<std::string, const PBExtensionField*> byName;
};
ExtensionTable& table() {
  // Never deleted, so the table stays usable while static objects are destroyed at exit.
  static ExtensionTable* t = new ExtensionTable();
  return *t;
}
}  // namespace

void PBRootObject::globallyRegisterExtension(const PBExtensionField* extension) {
  if (extension == nullptr) return;
  std::lock_guard<std::mutex> guard(table().lock);
  table().byName[extension->descriptor().singletonName()] = extension;
}

const PBExtensionField* PBRootObject::extensionForSingletonName(const std::string& singletonName) {
  std::lock_guard<std::mutex> guard(table().lock);
  auto it = table().byName.find(singletonName);
  return it == table().byName.end() ? nullptr : it->second;
}
