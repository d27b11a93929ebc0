// What an application URL asks for once parsed (which screen to open, for
// which account); the model root passes it on to the screens. Immutable;
// any thread.
//
// Launch types: 0 the home screen, 1 an account not signed in on this
// device (add account), 2 an account's conversation list, 3 composing to
// entities, 4 one text conversation, 5 one call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Foundation/URL.h"

class KRMUserClient;
class KRMConversation;
class KRMTavlo;

class KRMAppLaunchOptions {
 public:
  // The persons and circles to compose to (objects of the people model).
  using Entities = std::vector<std::shared_ptr<void>>;

  static std::shared_ptr<KRMAppLaunchOptions> initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
      int32_t appLaunchType, std::shared_ptr<KRMUserClient> userClient, Entities entities,
      std::shared_ptr<KRMConversation> conversation, std::shared_ptr<KRMTavlo> tavlo, plat::URL doneURL);

  int32_t appLaunchType() const { return appLaunchType_; }
  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  const Entities& entities() const { return entities_; }
  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  const std::shared_ptr<KRMTavlo>& tavlo() const { return tavlo_; }
  // An invalid URL when there is none.
  const plat::URL& doneURL() const { return doneURL_; }

 private:
  KRMAppLaunchOptions() = default;

  int32_t appLaunchType_ = 0;
  std::shared_ptr<KRMUserClient> userClient_;
  Entities entities_;
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRMTavlo> tavlo_;
  plat::URL doneURL_;
};
