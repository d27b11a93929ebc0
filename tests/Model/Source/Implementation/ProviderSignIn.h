// Signing a person of the stand-ins in as the user would on the
// provider's page, for the tests that add accounts to a root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"

namespace rellix::test {

// The user's part of the provider's page: the form post, whose cookies
// carry the code the sign-in takes.
inline std::shared_ptr<KTMOAuth2Authentication> signInThroughTheProvidersPage(KRMRoot& root, const std::string& email,
                                                                   const std::string& password) {
  const auto& cls = KTMOAuth2SignInInternal::signInClass();
  auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(
      cls, root.oAuth2Scope(), root.clientId(), root.clientSecret());
  std::optional<plat::URLRequest> page;
  bool finished = false;
  std::optional<plat::Error> error;
  auto owner = std::make_shared<int>(0);
  auto signIn = cls.create(
      auth, cls.kavoraAuthorizationURL(), owner,
      [&](KTMOAuth2SignIn&, const std::optional<plat::URLRequest>& r) {
        if (r) page = r;
      },
      [&](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>&, const std::optional<plat::Error>& e) {
        finished = true;
        error = e;
      });
  signIn->setShouldFetchKavoraUserEmail(true);
  EXPECT_TRUE(signIn->startSigningIn());
  EXPECT_TRUE(page);
  if (!page) return nullptr;
  plat::URLRequest post(page->url());
  post.setHTTPMethod("POST");
  post.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
  auto fetcher = KTMHTTPFetcher::fetcherWithRequest(post);
  fetcher->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
  fetcher->setPostData(plat::dataFromString("client_id=" + plat::formURLEncode(root.clientId()) +
                                            "&Email=" + plat::formURLEncode(email) +
                                            "&Passwd=" + plat::formURLEncode(password) + "&signIn=1"));
  bool posted = false;
  fetcher->beginFetchWithCompletionHandler([&](const std::optional<plat::Data>&, const std::optional<plat::Error>&) {
    posted = true;
  });
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return posted; }));
  auto storage = std::make_shared<plat::HTTPCookieStorage>();
  storage->setCookies(plat::HTTPCookie::cookiesWithResponse(*fetcher->response()));
  EXPECT_TRUE(signIn->cookiesChanged(*storage));
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return finished; }));
  EXPECT_FALSE(error);
  return auth;
}

}  // namespace rellix::test
