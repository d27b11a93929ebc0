/*
 * A small blocking HTTP/1.1 client for JSON. setBaseUrl splits the address once; get and post both
 * go through send, which opens a new connection for each request, reads until the other end closes
 * and parses the body. setBaseUrl must have returned true before a request is made, as the host,
 * port and path prefix come from it.
 */
#include "RellixApp/Source/Demo/StandinControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/Foundation/JSON.h"

bool StandinControl::setBaseUrl(const std::string& baseUrl) {
  const std::string scheme = "http://";
  if (baseUrl.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = baseUrl.substr(scheme.size());
  const size_t slash = rest.find('/');
  const std::string hostPort = rest.substr(0, slash);
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  host_ = hostPort.substr(0, colon);
  // atoi gives 0 when no digits follow the colon, which the range check below refuses.
  port_ = std::atoi(hostPort.c_str() + colon + 1);
  pathPrefix_ = slash == std::string::npos ? "" : rest.substr(slash);
  // The control endpoint is test tooling: never talk to it off the machine.
  return host_ == "127.0.0.1" && port_ > 0 && port_ < 65536;
}

std::optional<plat::Value> StandinControl::post(const std::string& path, const plat::Value& body, std::string* error) {
  const auto json = plat::JSON::serialize(body);
  if (!json) {
    *error = "the request does not serialize";
    return std::nullopt;
  }
  return send("POST", path, *json, error);
}

std::optional<plat::Value> StandinControl::get(const std::string& path, std::string* error) {
  return send("GET", path, "", error);
}

std::optional<plat::Value> StandinControl::send(const std::string& method, const std::string& path,
                                                const std::string& json, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = "no socket";
    return std::nullopt;
  }
  // Thirty seconds for each single send or receive, not for the whole exchange. A receive that
  // runs out returns -1 and ends the reading loop.
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    *error = "the control endpoint does not answer";
    return std::nullopt;
  }
  const std::string request = method + " " + pathPrefix_ + path + " HTTP/1.1\r\nHost: " + host_ + ":" +
                              std::to_string(port_) +
                              (token_.empty() ? std::string() : "\r\nAuthorization: Bearer " + token_) +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(json.size()) + "\r\n\r\n" + json;
  size_t sent = 0;
  while (sent < request.size()) {
    // One call may take just part of the request, hence the loop. MSG_NOSIGNAL makes a connection
    // closed by the peer an error return; without it SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buffer[4096];
  for (;;) {
    // The request asks for "Connection: close", so a return of 0 marks the end of the answer.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
    if (reply.size() > (4u << 20)) break;  // no answer of ours is this big
  }
  ::close(fd);
  // "HTTP/1.1 201 Created\r\n...\r\n\r\n{json}" (the stand-ins send a
  // Content-Length and close, never chunks).
  const size_t end = reply.find("\r\n\r\n");
  // "HTTP/1.1 " is nine characters, so the status starts at index 9 and atoi stops at the space
  // after it. A reply too short to hold three digits counts as 0, reported as "nothing".
  const int status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
  if (end == std::string::npos || status < 200 || status >= 300) {
    *error = "the control endpoint answered " + (status ? std::to_string(status) : std::string("nothing")) + " to " +
             path + (end == std::string::npos ? "" : ": " + reply.substr(end + 4, 300));
    return std::nullopt;
  }
  auto value = plat::JSON::parse(std::string_view(reply).substr(end + 4));
  if (!value) *error = "the control endpoint's answer to " + path + " is not JSON";
  return value;
}
