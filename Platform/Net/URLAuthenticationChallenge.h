// Authentication of a URL load: the credential a delegate answers with, the
// protection space that asks for it, and the challenge itself (a 401 or 407
// response asking for Basic or Digest authentication). Value types.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Net/URLResponse.h"

namespace plat {

inline constexpr const char* kURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* kURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";

class URLCredential {
 public:
  enum class Persistence { None, ForSession, Permanent };
  URLCredential() = default;
  URLCredential(std::string user, std::string password, Persistence persistence = Persistence::ForSession)
      : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}
  static URLCredential credentialWithUser_password_persistence(std::string user, std::string password,
                                                               Persistence persistence) {
    return URLCredential(std::move(user), std::move(password), persistence);
  }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  Persistence persistence() const { return persistence_; }
  bool operator==(const URLCredential&) const = default;

 private:
  std::string user_;
  std::string password_;
  Persistence persistence_ = Persistence::ForSession;
};

class URLProtectionSpace {
 public:
  URLProtectionSpace() = default;
  URLProtectionSpace(std::string host, int port, std::string protocol, std::string realm, std::string method,
                     bool isProxy)
      : host_(std::move(host)),
        port_(port),
        protocol_(std::move(protocol)),
        realm_(std::move(realm)),
        method_(std::move(method)),
        isProxy_(isProxy) {}
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& protocol() const { return protocol_; }
  const std::string& realm() const { return realm_; }
  const std::string& authenticationMethod() const { return method_; }
  bool isProxy() const { return isProxy_; }

 private:
  std::string host_;
  int port_ = 0;
  std::string protocol_;
  std::string realm_;
  std::string method_;
  bool isProxy_ = false;
};

class URLAuthenticationChallenge {
 public:
  URLAuthenticationChallenge() = default;
  URLAuthenticationChallenge(URLProtectionSpace space, int32_t previousFailureCount, URLResponse failureResponse,
                             uint64_t identifier)
      : space_(std::move(space)),
        failures_(previousFailureCount),
        response_(std::move(failureResponse)),
        identifier_(identifier) {}
  const URLProtectionSpace& protectionSpace() const { return space_; }
  // How many earlier answers to this protection space failed in this load.
  int32_t previousFailureCount() const { return failures_; }
  const URLResponse& failureResponse() const { return response_; }
  // Tells the connection which challenge an answer is for.
  uint64_t identifier() const { return identifier_; }

 private:
  URLProtectionSpace space_;
  int32_t failures_ = 0;
  URLResponse response_;
  uint64_t identifier_ = 0;
};

}  // namespace plat
