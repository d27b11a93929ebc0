// Fakes the model tests share: a root as an account sees it, an OAuth 2.0
// authentication as a finished sign-in leaves it, and main-queue pumping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace rellix::test {

inline std::shared_ptr<KTMOAuth2Authentication> makeAuthentication(const std::string& email,
                                                                   const std::string& refreshToken) {
  auto auth = KTMOAuth2Authentication::init();
  auth->setUserEmail(email);
  auth->setRefreshToken(refreshToken);
  auth->setClientID("client-id");
  auth->setClientSecret("client-secret");
  return auth;
}

// Runs main-queue blocks until none is left (blocks may post more).
inline void pumpMainQueue() {
  for (int i = 0; i < 50; ++i) {
    if (plat::MainLoop::drainMainQueue() == 0) break;
  }
}

// Pumps the main queue until `done`, for work that comes back from other
// queues; about ten seconds at most.
inline bool pumpMainQueueUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    if (plat::MainLoop::drainMainQueue() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pumpMainQueue();
  return done();
}

class FakeAccountRoot : public KRMUserAccountRoot {
 public:
  explicit FakeAccountRoot(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}
  std::string appBundleId() const override { return "com.example.rellix"; }
  std::string locale() const override { return "en_US"; }
  std::string majorVersion() const override { return "2.1"; }
  int64_t clientVersion() const override { return 21234; }
  std::string resourcePrefix() const override { return "rellix"; }
  std::string userAgent() const override { return "com.example.rellix_iOS/2.1.21234 (gzip)"; }
  std::string dataStoreDirectory() const override { return dataFolder_; }
  std::string clientId() const override { return "client-id"; }
  std::string clientSecret() const override { return "client-secret"; }
  void invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>&) override { ++invalidations; }
  int invalidations = 0;

 private:
  std::string dataFolder_;
};

}  // namespace rellix::test
