// Result codes. Inside the model, failures are model codes; the screens only
// see public codes. A network, HTTP or sign-in error becomes a model code
// once, where it is received; a model code becomes a public code once, where
// a completion or an observer is told.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>

#include "Platform/Foundation/Error.h"

// Model codes with a meaning fixed here; the subsystems define the rest.
enum : int32_t {
  KRMResultCodeSuccess = 0,
  KRMResultCodeOfflineAnswerServerFollows = 1,
  KRMResultCodeGenericFailure = 3,
  KRMResultCodeTimeout = 4,
  KRMResultCodeNetworkFailure = 5,
  KRMResultCodeNotFoundOrNoAccess = 6,
  KRMResultCodeAuthenticationFailure = 7,
  KRMResultCodeRequestRejected = 8,
};

// Error domains the translation looks at.
inline constexpr const char* KRMOAuth2ErrorDomain = "com.kavora.KTMOAuth2";
inline constexpr const char* KRMHTTPFetcherErrorDomain = "com.kavora.KTMHTTPFetcher";
inline constexpr const char* KRMHTTPStatusErrorDomain = "com.kavora.HTTPStatus";

// True for codes below 3 (success, answered offline, counts as success).
bool KRMIsSuccessResultCode(int32_t resultCode);
// The model code of an error; a default (empty) error gives 3.
int32_t KRMResultCodeForError(const plat::Error& error);
int32_t KRMPublicResultCode(int32_t modelResultCode);
int32_t KRMPublicResultCodeForError(const plat::Error& error);
