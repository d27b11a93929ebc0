/*
 * Turns errors into model result codes and model codes into public ones. The error's domain is
 * tested before its code, so a number is read only within its own domain.
 */
#include "Common/Source/KRMResultCodes.h"

#include <string>

// Gives the same answer before and after KRMPublicResultCode, which leaves codes below 3
// unchanged.
bool KRMIsSuccessResultCode(int32_t resultCode) { return resultCode < 3; }

int32_t KRMResultCodeForError(const plat::Error& error) {
  const std::string& domain = error.domain();
  const int64_t code = error.code();
  if (domain == KRMOAuth2ErrorDomain) return KRMResultCodeAuthenticationFailure;
  if (domain == KRMHTTPFetcherErrorDomain || domain == KRMHTTPStatusErrorDomain) {
    switch (code) {
      case 304:
      case 400:
      case 412:
        return KRMResultCodeRequestRejected;
      case 401:
      case 403:
        return KRMResultCodeAuthenticationFailure;
      case 404:
        return KRMResultCodeNotFoundOrNoAccess;
      case -2:
        return KRMResultCodeAuthenticationFailure;
      default:
        return KRMResultCodeGenericFailure;
    }
  }
  if (domain == plat::kURLErrorDomain) {
    return code == plat::kURLErrorTimedOut ? KRMResultCodeTimeout : KRMResultCodeNetworkFailure;
  }
  return KRMResultCodeGenericFailure;
}

// Apply this once only, to a model code: 4 becomes 5, and a second pass would make it 6. It cannot
// be reversed, as 3, 9, 10, 22, 23 and 35 all become 4.
int32_t KRMPublicResultCode(int32_t modelResultCode) {
  const int32_t m = modelResultCode;
  if (m >= 0 && m <= 2) return m;
  if (m == 3) return 4;
  if (m >= 4 && m <= 8) return m + 1;
  if (m == 9 || m == 10) return 4;
  if (m >= 11 && m <= 17) return m - 1;
  if (m == 18 || m == 19) return 18;
  if (m == 20 || m == 21) return 17;
  if (m == 22 || m == 23) return 4;
  if (m >= 24 && m <= 34) return m - 4;
  if (m == 35) return 4;
  return m;
}

int32_t KRMPublicResultCodeForError(const plat::Error& error) {
  return KRMPublicResultCode(KRMResultCodeForError(error));
}
