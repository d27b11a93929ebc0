/*
 * Builds one-line explanations from error objects, result codes, answer bodies and a trial TCP
 * connection. FailureTextForError() does the main work: it takes the failing URL from the error,
 * names the place by host, port and service, and then words the failure by the error's domain and
 * code. For an HTTP status it adds the server's own words through FailureTextOfAnswer(). The
 * functions share no state.
 */
#include "RellixApp/Source/Demo/FailureText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Foundation/URL.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {

constexpr size_t kAnswerChars = 160;

// An absent key and a value that is not a string both give an empty string, so callers need only
// one check.
std::string userInfoString(const plat::Error& error, const char* key) {
  auto found = error.userInfo().find(key);
  return found != error.userInfo().end() && found->second.isString() ? found->second.stringValue() : std::string();
}

// A URL in which no host is found is returned whole, so the message still shows what was tried.
// The port is left out when it is not positive.
std::string hostPortOf(const std::string& url) {
  if (url.empty()) return "";
  const plat::URL parsed = plat::URL::URLWithString(url);
  const std::string host = parsed.host();
  if (host.empty()) return url;
  const int port = parsed.port();
  return port > 0 ? host + ":" + std::to_string(port) : host;
}

// Leading white space is dropped because a space is added only after other text, and a run of it
// becomes one space. The cut is made last, so the limit applies to the collapsed text; the three
// dots come on top of it.
std::string collapseSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > kAnswerChars) out = out.substr(0, kAnswerChars) + "...";
  return out;
}

std::string withoutTags(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') {
      inTag = true;
      // Each tag leaves a space behind, so "one<br>two" becomes "one two" and not "onetwo";
      // collapseSpaces() removes the surplus.
      out.push_back(' ');
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      out.push_back(c);
    }
  }
  return out;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string FailureTextServiceOfPath(const std::string& path) {
  // One host serves them all, so only the path tells them apart.
  if (startsWith(path, "/chat/") || startsWith(path, "/upload/chat/")) return "the chat API";
  if (startsWith(path, "/tavlos/")) return "the call API";
  if (path == "/rpc" || path == "/upload/rpc") return "the social API";
  if (path == "/oauth2/v1/userinfo") return "the sign-in's user-info service";
  return "";
}

std::string FailureTextForResultCode(int32_t code, const std::string& server) {
  switch (code) {
    case 5: return server + " did not answer in time";
    case 6: return server + " could not be reached";
    case 7: return server + " says it is not there or not for this account";
    case 8: return server + " refused the account's token";
    case 9: return server + " refused the request";
    default: return "it failed, with no answer from " + server + " to say why";
  }
}

std::string FailureTextOfAnswer(const std::string& body) {
  // A sign-in page that refuses says why in its error paragraph.
  const size_t error = body.find("class=\"error\"");
  if (error != std::string::npos) {
    const size_t start = body.find('>', error);
    // A failed search for '>' is carried over as npos, so a cut-off page falls through to the
    // general text below. From <p class="error">Wrong password.</p> this takes "Wrong password."
    const size_t end = start == std::string::npos ? start : body.find('<', start);
    if (end != std::string::npos) return collapseSpaces(body.substr(start + 1, end - start - 1));
  }
  // Starting at the body keeps the page's title and head styles out of the text; an answer without
  // a body tag, such as plain text, is used whole.
  const size_t bodyStart = body.find("<body");
  return collapseSpaces(withoutTags(bodyStart == std::string::npos ? body : body.substr(bodyStart)));
}

std::string FailureTextForError(const plat::Error& error, const std::string& server) {
  if (error.isEmpty()) return "an unknown failure";
  const std::string url = userInfoString(error, plat::kErrorFailingURLStringKey).empty()
                              ? userInfoString(error, plat::kErrorFailingURLKey)
                              : userInfoString(error, plat::kErrorFailingURLStringKey);
  const std::string where = hostPortOf(url);
  const std::string service = url.empty() ? std::string() : FailureTextServiceOfPath(plat::URL::URLWithString(url).path());
  const std::string detail = userInfoString(error, plat::kLocalizedDescriptionKey);
  const std::string because = detail.empty() ? std::string() : " (" + detail + ")";
  // The error's own URL comes first, then the caller's server, then a fixed phrase, so the
  // sentence always has a subject.
  const std::string hostPort = !where.empty() ? where : !server.empty() ? server : std::string("the server");
  const std::string at = service.empty() ? hostPort : service + " at " + hostPort;
  // Here the server did answer, so the code is its HTTP status and the body, if the error carries
  // one, gives the reason.
  if (error.domain() == kKTMHTTPFetcherStatusDomain) {
    std::string answer;
    auto data = error.userInfo().find(kKTMHTTPFetcherStatusDataKey);
    if (data != error.userInfo().end() && data->second.isData()) {
      const auto& bytes = data->second.dataValue();
      answer = FailureTextOfAnswer(std::string(bytes.begin(), bytes.end()));
    }
    return at + " answered HTTP " + std::to_string(error.code()) + (answer.empty() ? "" : ": " + answer);
  }
  if (error.domain() == plat::kURLErrorDomain) {
    switch (error.code()) {
      case plat::kURLErrorCannotConnectToHost:
        // With a service the place is the subject of the sentence; without one, "nothing answers
        // at" reads better before a bare host and port.
        return (service.empty() ? "nothing answers at " + at : at + " does not answer") + because;
      case plat::kURLErrorTimedOut:
        return at + " did not answer in time" + because;
      case plat::kURLErrorCannotFindHost:
      case plat::kURLErrorDNSLookupFailed:
        return "cannot find the host of " + at + because;
      case plat::kURLErrorSecureConnectionFailed:
      case plat::kURLErrorServerCertificateUntrusted:
      case plat::kURLErrorServerCertificateHasUnknownRoot:
      case plat::kURLErrorServerCertificateHasBadDate:
      case plat::kURLErrorServerCertificateNotYetValid:
        return "the TLS connection to " + at + " failed" + because;
      case plat::kURLErrorNetworkConnectionLost:
        return "the connection to " + at + " broke off" + because;
      case plat::kURLErrorNotConnectedToInternet:
        return "this machine has no network to reach " + at;
      default:
        return "loading from " + at + " failed" + because;
    }
  }
  return error.domain() + " error " + std::to_string(error.code()) + (where.empty() ? "" : " at " + where) + because;
}

// Tries the resolved addresses in order and returns empty at the first that accepts. If none does,
// the reason given is that of the last one tried.
std::string FailureTextForTcpConnect(const std::string& host, int port, int timeoutMillis) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // getaddrinfo() reports through its own codes, which need gai_strerror() and not strerror().
  if (const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
    return std::string("cannot find the host: ") + ::gai_strerror(code);
  }
  std::string why = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so that connect() returns at once and poll() can limit the wait.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // The attempt is still under way. Once the socket is writable, SO_ERROR holds the outcome
      // and overwrites error: 0 for a connection made, else the reason it failed.
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMillis);
        socklen_t length = sizeof error;
        if (ready == 0) {
          // A poll() that runs out of time returns 0 without setting errno, so the code is set by
          // hand to get a proper text below.
          error = ETIMEDOUT;
        } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
          error = errno;
        }
      }
    }
    ::close(fd);
    if (error == 0) {
      ::freeaddrinfo(found);
      return "";
    }
    why = std::strerror(error);
  }
  ::freeaddrinfo(found);
  return why;
}
