// What persons need of the social-network client: the social-network
// person and profile behind a person id, blocking, and the delegate that
// hears of block changes made elsewhere. The social-network syncer
// implements it; its answers come on its own queue unless it says other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KRMKVexoPerson;
class KRMPersonProfile;

class KRMVexoClientDelegate {
 public:
  virtual ~KRMVexoClientDelegate() = default;
  // The block state of the person changed; `handler` gets a result code.
  virtual void blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(
      const std::string& obfuscatedTerrelId, bool isBlockedNow, std::function<void(int32_t code)> handler) = 0;
};

class KRMPersonsVexoClient {
 public:
  virtual ~KRMPersonsVexoClient() = default;
  virtual void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
      std::function<void(int32_t code, std::shared_ptr<KRMKVexoPerson> person)> handler) = 0;
  virtual void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string& obfuscatedTerrelId, bool forceFetch,
      std::function<void(int32_t code, std::shared_ptr<KRMPersonProfile> profile)> handler) = 0;
  virtual void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& obfuscatedTerrelId,
                                                                      const std::string& displayName,
                                                                      std::function<void(int32_t code)> handler) = 0;
  virtual void setDelegate(std::weak_ptr<KRMVexoClientDelegate> delegate) = 0;
};
