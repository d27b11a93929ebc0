// The curl callbacks of a transfer (header lines, body bytes in and out,
// rewinds, progress) and its end, each turned into connection events.
#include <time.h>


#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/InputStream.h"
#include "Platform/Net/URLLoaderInternal.h"

namespace plat {

using namespace url_loading;

namespace {

// "HTTP/1.1 200 OK" -> 200: the digits among the three characters after
// the first blank, 0 when there are none.
int32_t statusCodeOfLine(std::string_view line) {
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  int32_t code = 0;
  // The bound stops after three characters or at the line's end, so a cut-off "HTTP/2 20" gives 20
  // and reads nothing past the line.
  for (size_t i = sp + 1; i < std::min(line.size(), sp + 4); ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return code;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

// The kernel's tick-old clock is a few loads where the precise one reads
// the processor's counter. One tick is added, so that a time-out comes at
// most a tick late, never early.
Clock::time_point url_loading::activityTime() {
  // The tick's length is asked for once, on the first call, and kept: it is 4 ms on a kernel that
  // ticks 250 times a second.
  static const Clock::duration tick = [] {
    timespec resolution{};
    ::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(resolution.tv_sec) +
                                                       std::chrono::nanoseconds(resolution.tv_nsec));
  }();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                       std::chrono::nanoseconds(now.tv_nsec))) +
         tick;
}

// Gives all transfers that moved since the last call one shared time, so that a burst of callbacks
// costs a single clock read. The list holds bare pointers: a transfer must still exist when this
// runs. Each flag is cleared together with the list, so that the two stay in step.
void url_loading::stampActivity() {
  if (transfersThatMoved.empty()) return;
  const Clock::time_point now = activityTime();
  for (URLTransfer* t : transfersThatMoved) {
    t->lastActivity = now;
    t->movedInCall = false;
  }
  transfersThatMoved.clear();
}

// Curl takes any return value but the full byte count as an error and ends the transfer. So lines
// that are of no use (not HTTP, or cancelled) are still reported as taken.
size_t URLLoader::Impl::onHeader(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t n = size * count;
  noteActivity(t);
  if (!t.isHTTP || t.cancelled) return n;
  std::string_view line(buffer, n);
  if (line.starts_with("HTTP/")) {
    // A new response (after 100-continue or an authentication round).
    t.headerBlock.clear();
    // Whatever the earlier answer left behind goes, its held body too, so that finish() judges the
    // last answer alone.
    t.headersDone = false;
    t.mode = URLTransfer::Mode::Normal;
    t.held.clear();
    t.response.reset();
    t.status = statusCodeOfLine(line);
    return n;
  }
  // Most lines are fields; the blank one ends the header.
  if (t.headerBlock.addLine(line)) return n;
  // The blank line after an interim answer completes nothing: after "100 Continue" the real status
  // line is still to come, and it starts the block afresh.
  if (t.status >= 100 && t.status < 200) return n;
  headersCompleted(t);
  return n;
}

// Decides what becomes of the answer once its header is whole. A redirect or challenge only sets
// the mode, and finish() reports it when the body has ended; any other answer goes out as a
// Response event at once.
void URLLoader::Impl::headersCompleted(URLTransfer& t) {
  t.headersDone = true;
  t.response = URLResponse::responseWithHeaderBlock(t.request.url(), t.status, std::move(t.headerBlock));
  t.headerBlock.clear();
  // Cookies are stored before the answer is sorted, so that those set by a redirect or a 401 are
  // kept as well. configure() reads the same storage for later requests.
  if (t.request.HTTPShouldHandleCookies()) {
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(HTTPCookie::cookiesWithResponse(*t.response));
  }
  const int32_t s = t.status;
  std::string method, realm;
  if ((s == 301 || s == 302 || s == 303 || s == 307) && t.response->valueForHeaderField("Location")) {
    const URL next = URL::URLWithString_relativeToURL(*t.response->valueForHeaderField("Location"), t.request.url());
    if (next.isValid()) {
      t.mode = URLTransfer::Mode::HoldRedirect;
      return;
    }
  }
  // Only whether a challenge can be parsed counts here; finish() parses it again for the method
  // and realm. A 401 or 407 without such a challenge is delivered like any other answer.
  if ((s == 401 && parseChallenge(t.response->valuesForHeaderField("WWW-Authenticate"), method, realm)) ||
      (s == 407 && parseChallenge(t.response->valuesForHeaderField("Proxy-Authenticate"), method, realm))) {
    t.mode = URLTransfer::Mode::HoldChallenge;
    return;
  }
  // Keeps onWrite() and finish() from posting a second response.
  t.responsePosted = true;
  auto e = makeEvent(URLConnection::Event::Kind::Response);
  e.response = std::move(t.response);  // held answers keep theirs; this one is handed on
  t.response.reset();
  emit(t.connection, std::move(e));
}

size_t URLLoader::Impl::onWrite(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t n = size * count;
  noteActivity(t);
  if (t.cancelled) return n;
  // The body of a redirect or challenge is kept back and travels in the same event as its
  // response, instead of going out as Data.
  if (t.mode != URLTransfer::Mode::Normal) {
    t.held.insert(t.held.end(), buffer, buffer + n);
    return n;
  }
  if (!t.responsePosted) {
    // Not HTTP (file:): the response is the length and nothing more.
    t.responsePosted = true;
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    auto e = makeEvent(URLConnection::Event::Kind::Response);
    e.response = URLResponse::nonHTTPResponse(t.request.url(), "application/octet-stream", length);
    emit(t.connection, std::move(e));
  }
  auto e = makeEvent(URLConnection::Event::Kind::Data);
  // The bytes are copied because curl's buffer is only good during this call.
  e.data.assign(buffer, buffer + n);
  emit(t.connection, std::move(e));
  return n;
}

// Fills curl's buffer from the body in memory or the stream; a return of 0 tells curl that the
// body has ended.
size_t URLLoader::Impl::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<URLTransfer*>(user);
  const size_t room = size * count;
  noteActivity(t);
  if (t.bodyData) {
    // With a 10-byte body and room for 4, the calls give 4, 4, 2 and then 0 bytes. onSeek() moves
    // the same offset back when curl has to send the body again.
    const size_t n = std::min(room, t.bodyData->size() - t.bodyOffset);
    if (n) std::memcpy(buffer, t.bodyData->data() + t.bodyOffset, n);
    t.bodyOffset += n;
    return n;
  }
  if (t.bodyStream) {
    const int64_t n = t.bodyStream->read(reinterpret_cast<uint8_t*>(buffer), room);
    if (n < 0) {
      // Curl will only report that a callback aborted, so the stream's own error is kept for
      // finish().
      t.bodyStreamFailed = true;
      t.bodyStreamError = t.bodyStream->streamError();
      return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
  }
  return 0;
}

int URLLoader::Impl::onSeek(void* user, curl_off_t offset, int origin) {
  auto& t = *static_cast<URLTransfer*>(user);
  // Only a body in memory can be rewound. An offset equal to the size is allowed, and the next
  // read then gives 0.
  if (!t.bodyData || origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t.bodyData->size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  t.bodyOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int URLLoader::Impl::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto& t = *static_cast<URLTransfer*>(user);
  // A return other than 0 makes curl abort the transfer.
  if (t.cancelled) return 1;
  // Curl also calls when nothing has moved, so only growth past the last total makes an event:
  // totals of 1000, 1000 and 2500 give sent counts of 1000 and 1500.
  if (ulnow > t.lastUploaded) {
    noteActivity(t);
    auto e = makeEvent(URLConnection::Event::Kind::SentData);
    e.sent = ulnow - t.lastUploaded;
    e.totalSent = ulnow;
    // The length known from the request comes first, then curl's own total, then -1 for unknown.
    e.totalExpected = t.expectedUpload >= 0 ? t.expectedUpload : (ultotal > 0 ? ultotal : -1);
    t.lastUploaded = ulnow;
    emit(t.connection, std::move(e));
  }
  return 0;
}

// Turns the end of a transfer into one closing event. The order of the checks matters: a curl
// error or a missing header is settled before the held modes, which rely on a complete response.
void URLLoader::Impl::finish(URLTransfer& t, CURLcode code) {
  if (t.cancelled || !t.connection) {
    t.answer(0, std::nullopt);
    return;
  }
  if (code != CURLE_OK) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    // Checked before the curl code, which would only name the aborted callback and not the stream
    // that caused it.
    if (t.bodyStreamFailed) {
      e.error = urlError(kURLErrorRequestBodyStreamExhausted, "The request body stream could not be read.",
                         t.request.url());
      if (t.bodyStreamError) e.error.mutableUserInfo()[kUnderlyingErrorKey] = t.bodyStreamError->asValue();
    } else {
      // Curl's detailed message is not filled in for every failure; the general text for the code
      // stands in when it is empty.
      const std::string text = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
      e.error = urlError(urlErrorCodeForCurl(code), text, t.request.url());
    }
    emitEnd(t, std::move(e));
    return;
  }
  if (t.isHTTP && !t.headersDone) {
    auto e = makeEvent(URLConnection::Event::Kind::Fail);
    e.error = urlError(kURLErrorBadServerResponse, "The server's answer had no header.", t.request.url());
    emitEnd(t, std::move(e));
    return;
  }
  if (t.mode == URLTransfer::Mode::HoldRedirect) {
    const URL& current = t.request.url();
    // HoldRedirect is only set once Location has given a valid URL, so the field is present here,
    // and the same inputs give the same target.
    const URL next = URL::URLWithString_relativeToURL(*t.response->valueForHeaderField("Location"), current);
    URLRequest proposal = t.request;
    proposal.setURL(next);
    const std::string method = proposal.HTTPMethod();
    // A POST answered by 301, 302 or 303 is proposed as a GET without its body and the fields
    // describing it. A PUT becomes a GET on 303 but stays a PUT on 301 or 302, and a 307 keeps
    // method and body whatever the method.
    if ((t.status == 303 && method != "HEAD") || ((t.status == 301 || t.status == 302) && method == "POST")) {
      proposal.setHTTPMethod("GET");
      proposal.setHTTPBody(std::nullopt);
      proposal.setHTTPBodyStream(nullptr);
      proposal.setValue_forHTTPHeaderField(std::nullopt, "Content-Type");
      proposal.setValue_forHTTPHeaderField(std::nullopt, "Content-Length");
    }
    if (!sameOrigin(current, next)) {
      // Credentials of one site never travel to another.
      for (const char* field : kRedirectCredentialHeaderFields) proposal.setValue_forHTTPHeaderField(std::nullopt, field);
    }
    auto e = makeEvent(URLConnection::Event::Kind::Redirect);
    e.response = *t.response;
    e.data = std::move(t.held);
    e.proposal = std::make_unique<URLRequest>(std::move(proposal));
    emitEnd(t, std::move(e));
    return;
  }
  if (t.mode == URLTransfer::Mode::HoldChallenge) {
    std::string method, realm;
    const bool proxy = t.status == 407;
    parseChallenge(t.response->valuesForHeaderField(proxy ? "Proxy-Authenticate" : "WWW-Authenticate"), method, realm);
    const URL& url = t.request.url();
    auto e = makeEvent(URLConnection::Event::Kind::Challenge);
    e.response = *t.response;
    e.data = std::move(t.held);
    e.challenge = std::make_unique<URLAuthenticationChallenge>(
        URLProtectionSpace(url.host(), url.portOrDefault(), lowercase(url.scheme()), realm, method, proxy), 0,
        *t.response, 0);
    emitEnd(t, std::move(e));
    return;
  }
  // An empty file never reaches onWrite(), so its response is made here, with length 0, and still
  // comes before Finish.
  if (!t.responsePosted) {
    auto e = makeEvent(URLConnection::Event::Kind::Response);
    if (t.isHTTP) {
      e.response = *t.response;
    } else {
      e.response = URLResponse::nonHTTPResponse(t.request.url(), "application/octet-stream", 0);
    }
    t.responsePosted = true;
    emit(t.connection, std::move(e));
  }
  emitEnd(t, makeEvent(URLConnection::Event::Kind::Finish));
}

}  // namespace plat
