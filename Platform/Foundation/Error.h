// An error value: a domain, an integer code and user-info values. Errors of
// URL loading, of the web services client and of the keychain travel as
// this. A default-constructed Error means "no error" (empty domain); pass
// std::optional<Error> where an error may be absent. Value type.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Foundation/Value.h"

namespace plat {

// The platform's URL-loading error domain and the codes the callers look at.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

enum URLErrorCode : int32_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorDNSLookupFailed = -1006,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorResourceUnavailable = -1008,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorRedirectToNonExistentLocation = -1010,
  kURLErrorBadServerResponse = -1011,
  kURLErrorUserCancelledAuthentication = -1012,
  kURLErrorUserAuthenticationRequired = -1013,
  kURLErrorZeroByteResource = -1014,
  kURLErrorCannotDecodeRawData = -1015,
  kURLErrorCannotDecodeContentData = -1016,
  kURLErrorCannotParseResponse = -1017,
  kURLErrorFileDoesNotExist = -1100,
  kURLErrorFileIsDirectory = -1101,
  kURLErrorNoPermissionsToReadFile = -1102,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateHasBadDate = -1201,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorServerCertificateHasUnknownRoot = -1203,
  kURLErrorServerCertificateNotYetValid = -1204,
  kURLErrorClientCertificateRejected = -1205,
  kURLErrorClientCertificateRequired = -1206,
  kURLErrorCannotLoadFromNetwork = -2000,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotOpenFile = -3001,
  kURLErrorCannotCloseFile = -3002,
  kURLErrorCannotWriteToFile = -3003,
  kURLErrorCannotRemoveFile = -3004,
  kURLErrorCannotMoveFile = -3005,
};

// User-info keys with the names the callers read.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* kErrorFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* kErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
// An underlying error is kept as a dictionary {"domain", "code", "userInfo"}.
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

class Error {
 public:
  Error() = default;
  Error(std::string domain, int64_t code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
  static Error errorWithDomain_code_userInfo(std::string domain, int64_t code, Dictionary userInfo = {}) {
    return Error(std::move(domain), code, std::move(userInfo));
  }
  // A POSIX error (domain kPOSIXErrorDomain) with strerror's text.
  static Error posixError(int errnoValue);

  bool isEmpty() const { return domain_.empty(); }
  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& mutableUserInfo() { return userInfo_; }

  // The user info's kLocalizedDescriptionKey string, else
  // "The operation couldn't be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;
  // "Error Domain=<domain> Code=<code> \"<localized description>\" UserInfo=<...>"
  std::string description() const;

  // The whole error as a dictionary value (for kUnderlyingErrorKey), and back.
  Value asValue() const;
  static Error fromValue(const Value& value);

  bool operator==(const Error& other) const {
    return domain_ == other.domain_ && code_ == other.code_ && userInfo_ == other.userInfo_;
  }

 private:
  std::string domain_;
  int64_t code_ = 0;
  Dictionary userInfo_;
};

}  // namespace plat
