// What persons need of the social-network client: the social-network
// person and profile behind a person id, blocking, and the delegate that
// hears of block changes made elsewhere. The social-network syncer
// implements it; its answers come on its own queue unless it says other.
// Every handler answers once; one lost on some path answers its drop code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Dispatch/Completion.h"

class KRMKVexoPerson;
class KRMPersonProfile;

class KRMVexoClientDelegate {
 public:
  virtual ~KRMVexoClientDelegate() = default;
  // The block state of the person changed; `handler` gets a result code.
  virtual void blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(
      const std::string& obfuscatedTerrelId, bool isBlockedNow, plat::Completion<> handler) = 0;
};

class KRMPersonsVexoClient {
 public:
  virtual ~KRMPersonsVexoClient() = default;
  virtual void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
      plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) = 0;
  virtual void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string& obfuscatedTerrelId, bool forceFetch,
      plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) = 0;
  virtual void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& obfuscatedTerrelId,
                                                                      const std::string& displayName,
                                                                      plat::Completion<> handler) = 0;
  virtual void setDelegate(std::weak_ptr<KRMVexoClientDelegate> delegate) = 0;
};
