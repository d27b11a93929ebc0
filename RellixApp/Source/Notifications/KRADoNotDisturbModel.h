// What the do-not-disturb page asks of the account: the user client's
// do-not-disturb request behind a small interface, so that the page can be
// driven by a scripted model in tests. liveModelForUserClient speaks to
// the real one.
//
// Main queue only; the completion runs on the callback queue (the main
// queue in the app), once, unless the returned request was cancelled.
#pragma once

#include <memory>

#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMUserClient;

class KRADoNotDisturbModel {
 public:
  virtual ~KRADoNotDisturbModel() = default;
  static std::shared_ptr<KRADoNotDisturbModel> liveModelForUserClient(const std::shared_ptr<KRMUserClient>& userClient);

  // 0 seconds ends do not disturb.
  virtual std::shared_ptr<KRCAsyncRequest> doNotDisturbForDuration_completionHandler(double durationSeconds,
                                                                                     plat::Completion<> handler) = 0;
};
