// Result codes. The model speaks model codes internally and the screens see
// public codes only. Each outside failure (network, HTTP, sign-in) is mapped
// to a model code exactly once, at the point it arrives, and a model code to
// a public one exactly once, when a completion or observer hears of it.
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
