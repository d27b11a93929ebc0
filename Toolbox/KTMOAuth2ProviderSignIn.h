// The maker's identity provider as the model root starts it: its sign-in
// flow becomes the one the sign-in page runs, and its hosts are set, so that
// no caller outside the web services client reaches the flow's own class.
//
// Called on the main queue at start-up, before any sign-in starts.
#pragma once

#include <optional>
#include <string>

struct KTMOAuth2ProviderHosts {
  std::optional<std::string> accountsHost;
  std::optional<std::string> authorizationHost;
  std::optional<std::string> userInfoHost;
};

void KTMOAuth2InstallProviderSignIn(const KTMOAuth2ProviderHosts& hosts);
