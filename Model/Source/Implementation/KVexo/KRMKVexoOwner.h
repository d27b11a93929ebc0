// What the social-network objects ask of the account that owns them (the
// user client implements it). Read from any queue: the values are set when
// the account signs in and stay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KRMUserClient;

class KRMKVexoOwner {
 public:
  virtual ~KRMKVexoOwner() = default;
  virtual std::string selfTerrelId() const = 0;
  virtual std::string selfEmailAddress() const = 0;
  // 0 while shut down.
  virtual int32_t state() const = 0;
  // Tells the account's observers that a block or an unblock went through.
  virtual void raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string& obfuscatedTerrelId) = 0;
  // The user client the people's avatars load for (none: avatars load without an account).
  virtual std::weak_ptr<KRMUserClient> userClientForAvatars() const { return {}; }
};
