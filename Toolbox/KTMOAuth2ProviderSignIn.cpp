/*
 * Makes the provider's flow the class the sign-in page uses, then hands that flow its three hosts
 * as given, set or not.
 */
#include "Toolbox/KTMOAuth2ProviderSignIn.h"

#include "Toolbox/KTMOAuth2SignInInternal.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

void KTMOAuth2InstallProviderSignIn(const KTMOAuth2ProviderHosts& hosts) {
  KTMOAuth2ViewControllerTouch::setSignInClass(KTMOAuth2SignInInternal::signInClass());
  KTMOAuth2SignInInternal::setAccountsHost(hosts.accountsHost);
  KTMOAuth2SignInInternal::setAuthorizationHost(hosts.authorizationHost);
  KTMOAuth2SignInInternal::setUserInfoHost(hosts.userInfoHost);
}
