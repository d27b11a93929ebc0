// The stand-ins' control endpoint, as the main job uses it to play the
// other side: plain HTTP with JSON bodies, on loopback only (the stand-ins
// never open it anywhere else, so no TLS and no proxy here).
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

class StandinControl {
 public:
  // `baseUrl` is the addresses file's `endpoints.control`, such as
  // "http://127.0.0.1:40007/control". False when it is not a loopback
  // http URL.
  bool setBaseUrl(const std::string& baseUrl);
  // The token each request carries (the endpoints ask for it).
  void setToken(const std::string& token) { token_ = token; }

  // POST `body` (JSON) to baseUrl + path; the parsed answer of a 2xx reply,
  // otherwise nothing, with the reason in `error`.
  std::optional<plat::Value> post(const std::string& path, const plat::Value& body, std::string* error);
  // GET baseUrl + path, answered the same way.
  std::optional<plat::Value> get(const std::string& path, std::string* error);

 private:
  std::optional<plat::Value> send(const std::string& method, const std::string& path, const std::string& json,
                                  std::string* error);
  std::string host_;
  int port_ = 0;
  std::string pathPrefix_;
  std::string token_;
};
