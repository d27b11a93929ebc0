// The fetch log. Each fetch gets a text record (XML and image bodies also
// get a file beside it) and a line on the run's HTML page, all kept in a
// folder per run under the logging directory, which sits in the caches
// folder because a diagnostic log is not a document. Every secret is replaced by
// "_snip_" before anything is written: authorization values, tokens, codes,
// assertions, secrets and passwords in headers, URLs, forms and JSON, and
// the values of Cookie and Set-Cookie.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <strings.h>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/InputStream.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherDownloadFile.h"
#include "Toolbox/KTMHTTPFetcherLogRedaction.h"
#include "Toolbox/KTMReadMonitorInputStream.h"

namespace {

using ktm_log::kSnip;

using plat::lowercase;

// Process-wide state of the log, shared by all fetchers; mutex guards every field. An unset
// optional means "work it out at first use", and an empty runFolder means that no folder has been
// chosen for this run yet.
struct LogSettings {
  plat::ShortLock mutex;
  std::optional<std::string> directory;
  bool enabled = false;
  bool toFile = true;
  std::optional<std::string> processName;
  std::optional<std::string> dateStamp;
  std::string runFolder;
  int fetchCounter = 0;
  bool announced = false;
};

// Allocated once and not deleted, so a fetch that still logs while the process exits finds a live
// mutex. The initialisation of a function's static runs once even when threads race to it.
LogSettings& settings() {
  static auto* s = new LogSettings;
  return *s;
}

// Linux gives the process name in this file, cut to 15 characters; when it cannot be opened the
// default stays. The name becomes part of file names, hence no spaces.
std::string processNameNow() {
  std::string name = "rellix";
  if (std::ifstream comm("/proc/self/comm"); comm) std::getline(comm, name);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Works character by character, so an "&" it has just written is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". With the double quote covered, the result also fits inside a quoted
// attribute.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so testing the stream only afterwards also catches a write that
  // fails at the very end, such as on a full disk.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s logging write error:%s (%s)\n", "KTMHTTPFetcher", "write failed", path.c_str());
    return false;
  }
  ::chmod(path.c_str(), 0600);
  return true;
}

}  // namespace

// ---- settings ----

std::string KTMHTTPFetcher::loggingDirectory() {
  // Gives an empty string when there is no caches folder or the log folder cannot be made. The
  // setting stays unset then, so the next call tries again.
  auto& s = settings();
  std::lock_guard<plat::ShortLock> lock(s.mutex);
  if (!s.directory) {
    const std::string caches = plat::Folders::cachesFolder();
    if (caches.empty()) return {};
    const std::string folder = plat::files::appendingPathComponent(caches, "KTMHTTPDebugLogs");
    if (!plat::files::createFolder(folder, true, 0700)) return {};
    s.directory = folder;
  }
  return *s.directory;
}

void KTMHTTPFetcher::setLoggingDirectory(std::string path) {
  auto& s = settings();
  std::lock_guard<plat::ShortLock> lock(s.mutex);
  s.directory = std::move(path);
  // The old run folder lies under the former directory; clearing it makes the next entry choose
  // one under the new path. The fetch counter runs on, so numbering does not restart at 1.
  s.runFolder.clear();
}

bool KTMHTTPFetcher::isLoggingEnabled() {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  return settings().enabled;
}
void KTMHTTPFetcher::setLoggingEnabled(bool enabled) {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  settings().enabled = enabled;
}
bool KTMHTTPFetcher::isLoggingToFileEnabled() {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  return settings().toFile;
}
void KTMHTTPFetcher::setLoggingToFileEnabled(bool enabled) {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  settings().toFile = enabled;
}
std::string KTMHTTPFetcher::loggingProcessName() {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  // Fixed at first use, because the name goes into the run folder and the link: both must agree
  // for the whole run.
  if (!settings().processName) settings().processName = processNameNow();
  return *settings().processName;
}
void KTMHTTPFetcher::setLoggingProcessName(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  settings().processName = std::move(name);
}
std::string KTMHTTPFetcher::loggingDateStamp() {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  // Taken once, so that all entries of a run share one folder. In the C locale, 7 March at
  // 14:05:09 gives "3-07_02-05-09PM"; there is no colon or slash in it to trouble a file name.
  if (!settings().dateStamp) {
    const std::time_t now = static_cast<std::time_t>(plat::Date::now().timeIntervalSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%-m-%d_%I-%M-%S%p", &local);
    settings().dateStamp = buffer;
  }
  return *settings().dateStamp;
}
void KTMHTTPFetcher::setLoggingDateStamp(std::string stamp) {
  std::lock_guard<plat::ShortLock> lock(settings().mutex);
  settings().dateStamp = std::move(stamp);
}
// Takes the settings mutex through loggingProcessName, so call it before locking that mutex, as
// logFetchWithError does.
std::string KTMHTTPFetcher::processNameLogPrefix() { return loggingProcessName() + "_log_"; }
std::string KTMHTTPFetcher::symlinkNameSuffix() { return "_log_newest.html"; }
std::string KTMHTTPFetcher::htmlFileName() { return "aperçu_http_log.html"; }

std::optional<std::string> KTMHTTPFetcher::logRequestBody() const {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  return logRequestBody_;
}
// The text replaces the real request body in the next entry written and is used up by it; a later
// entry shows the actual body again unless this is set anew.
void KTMHTTPFetcher::setLogRequestBody(std::optional<std::string> body) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  logRequestBody_ = std::move(body);
}
std::optional<std::string> KTMHTTPFetcher::logResponseBody() const {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  return logResponseBody_;
}
void KTMHTTPFetcher::setLogResponseBody(std::optional<std::string> body) {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  logResponseBody_ = std::move(body);
}
bool KTMHTTPFetcher::shouldDeferResponseBodyLogging() const {
  std::lock_guard<plat::ShortLock> lock(mutex_);
  return shouldDeferResponseBodyLogging_;
}
void KTMHTTPFetcher::setShouldDeferResponseBodyLogging(bool defer) {
  bool writeNow = false;
  {
    std::lock_guard<plat::ShortLock> lock(mutex_);
    // Reads the old flag before the next line overwrites it, so only a change from true to false
    // can release the entry, and only if the connection has ended and nothing was logged.
    // Switching off before the end writes nothing here.
    writeNow = shouldDeferResponseBodyLogging_ && !defer && hasConnectionEnded_ && !hasLoggedFetch_;
    shouldDeferResponseBodyLogging_ = defer;
  }
  if (writeNow) {
    // The block holds its own reference, so the fetcher lives until the main run loop gets to it.
    // shared_from_this requires that the fetcher is owned by a shared_ptr.
    auto self = shared_from_this();
    plat::RunLoop::mainRunLoop()->performBlock([self] {
      std::lock_guard<plat::ShortLock> lock(self->mutex_);
      // Asked again because the flag may be switched on and off twice before the main loop runs,
      // which queues two blocks; the second must not log the fetch again.
      if (self->hasLoggedFetch_) return;
      self->hasLoggedFetch_ = true;
      self->logFetchWithError(std::nullopt);
    });
  }
}

// ---- text helpers ----

std::optional<std::string> KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(
    const std::optional<std::string>& text, const std::string& start, const std::string& end) {
  // Cuts what lies between the first start and the next end, keeping both marks: with "pw=" and
  // "&", "pw=abc&x=1" becomes "pw=_snip_&x=1". Without a start the text comes back unchanged;
  // without an end everything after the start is cut.
  if (!text) return std::nullopt;
  const size_t s = text->find(start);
  if (s == std::string::npos) return text;
  const size_t from = s + start.size();
  const size_t to = text->find(end, from);
  return text->substr(0, from) + kSnip + (to == std::string::npos ? std::string() : text->substr(to));
}

std::string KTMHTTPFetcher::headersStringForDictionary(const plat::HTTPHeaderFields& headers) {
  std::string out;
  for (const auto& [name, value] : headers) out += "  " + name + ": " + ktm_log::redactHeaderValue(name, value) + "\n";
  return out;
}

std::string KTMHTTPFetcher::headersStringForHeaderLines(
    const std::vector<std::pair<std::string, std::string>>& lines) {
  // Field by field as they came: joined Set-Cookie values would hide all
  // but the first cookie from the cut.
  std::vector<std::pair<std::string, std::string>> sorted = lines;
  // Names are compared without case, and the sort is stable, so several fields of one name, such
  // as Set-Cookie, keep the order in which they arrived.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  std::string out;
  for (const auto& [name, value] : sorted) out += "  " + name + ": " + ktm_log::redactHeaderValue(name, value) + "\n";
  return out;
}

std::string KTMHTTPFetcher::redactedURLString(const plat::URL& url) {
  if (!url.isValid()) return {};
  return ktm_log::redactURLText(url.absoluteString());
}

std::optional<std::string> KTMHTTPFetcher::formattedStringFromData_contentType(const plat::Data& data,
                                                                               const std::string& contentType) {
  return ktm_log::redactBody(data, contentType);
}

// Text bodies are handled by the first line alone. Binary ones are tried as multipart, where each
// part is shown or counted separately, so one image does not hide the form fields beside it;
// whatever is left becomes a byte count.
std::string KTMHTTPFetcher::stringFromStreamData_contentType(const plat::Data& data, const std::string& contentType) {
  if (auto text = formattedStringFromData_contentType(data, contentType)) return *text;
  plat::Data cleaned = data;
  for (auto& b : cleaned) {
    // Each byte is replaced by exactly one other, which leaves plain ASCII text in which the first
    // line can be searched for whatever the rest holds.
    if (b == 0 || b >= 0x80) b = '_';
  }
  const std::string text = plat::stringFromData(cleaned);
  const size_t lineEnd = text.find("\r\n");
  // A multipart body opens with its own delimiter line, "--" plus the boundary, so the delimiter
  // is taken from the body and no Content-Type parameter is needed.
  if (text.rfind("--", 0) == 0 && lineEnd != std::string::npos) {
    const std::string boundary = text.substr(0, lineEnd);
    const std::string raw = plat::stringFromData(data);
    std::string out;
    size_t pos = 0;
    bool firstPiece = true;
    // The "<=" matters when the body ends right at a boundary: the last piece is then empty, but
    // its turn is what writes that final boundary to the output.
    while (pos <= raw.size()) {
      size_t next = raw.find(boundary, pos);
      std::string piece = raw.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      if (!firstPiece) out += boundary;
      firstPiece = false;
      const size_t partBody = piece.find("\r\n\r\n");
      const size_t bodyStart = partBody == std::string::npos ? 0 : partBody + 4;
      // The part's body starts after the blank line that ends its headers; a piece without one is
      // taken as body from its first byte. The empty type passed below leaves redactBody to judge
      // by content alone.
      const plat::Data partBytes(piece.begin() + static_cast<std::ptrdiff_t>(bodyStart), piece.end());
      auto partText = ktm_log::redactBody(partBytes, "");
      if (partText) {
        out += piece.substr(0, bodyStart) + *partText;
      } else {
        const size_t headerEnd = piece.find("\r\n\r\n");
        const std::string header = headerEnd == std::string::npos ? std::string() : piece.substr(0, headerEnd);
        char count[64];
        // The piece runs up to the next boundary, so its closing line break is counted: ten image
        // bytes followed by "\r\n" show as "<<12 bytes>>".
        std::snprintf(count, sizeof count, "<<%lu bytes>>",
                      static_cast<unsigned long>(piece.size() - (headerEnd == std::string::npos ? 0 : headerEnd + 4)));
        out += "\r" + header + "\r" + count + "\r";
      }
      if (next == std::string::npos) break;
      pos = next + boundary.size();
    }
    return out;
  }
  char count[64];
  std::snprintf(count, sizeof count, "<<%u bytes>>", static_cast<unsigned>(data.size()));
  return count;
}

bool KTMHTTPFetcher::makeDirectoryUpToPath(const std::string& path) {
  return plat::files::createFolder(path, true, 0700);
}

// ---- stream capture ----

void KTMHTTPFetcher::setupStreamLogging() {
  if (!isLoggingEnabled()) return;
  std::shared_ptr<plat::InputStream> stream;
  {
    std::lock_guard<plat::ShortLock> lock(mutex_);
    // An existing capture means that the stream is already wrapped; a second monitor around the
    // first would make a second capture of the same bytes.
    if (loggedStreamData_ || !postStream_) return;
    stream = postStream_;
  }
  auto captured = std::make_shared<StreamCapture>();
  auto monitor = KTMReadMonitorInputStream::inputStreamWithStream(stream);
  // The monitor reports on the URL loading thread, the log reads on ours.
  monitor->setReadDelegate([captured](const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(captured->mutex);
    captured->bytes.insert(captured->bytes.end(), bytes, bytes + count);
  });
  std::lock_guard<plat::ShortLock> lock(mutex_);
  loggedStreamData_ = captured;
  // From here on the body must be read through the monitor; bytes read from the inner stream
  // directly do not reach the log.
  postStream_ = monitor;
}

// ---- writing an entry ----

void KTMHTTPFetcher::logFetchWithError(const std::optional<plat::Error>& error) {
  if (!isLoggingEnabled()) return;
  // What the entry shows is copied under the lock; the entry itself is made
  // and written without it.
  std::shared_ptr<plat::URLRequest> requestRef;
  std::optional<plat::Data> downloadedData, postData;
  std::optional<plat::URLResponse> response;
  std::shared_ptr<StreamCapture> streamCapture;
  std::optional<std::string> logRequestBody, logResponseBody;
  std::string comment, temporaryDownloadPath;
  uint64_t length;
  {
    std::lock_guard<plat::ShortLock> lock(mutex_);
    if (!request_) return;
    requestRef = request_;
    downloadedData = downloadedData_;
    postData = postData_;
    response = response_;
    streamCapture = loggedStreamData_;
    logRequestBody = std::move(logRequestBody_);
    logRequestBody_.reset();
    // The replacement for the response body is spent only if this entry has a response with bytes
    // to replace; otherwise it waits for a later entry.
    if (response_ && downloadedLength_ > 0) {
      logResponseBody = std::move(logResponseBody_);
      logResponseBody_.reset();
    }
    comment = commentLocked();
    temporaryDownloadPath = downloadFile_ ? downloadFile_->temporaryPath() : std::string();
    length = downloadedLength_;
  }
  std::optional<plat::Data> streamed;
  if (streamCapture) {
    // The loading thread may still be appending, so the bytes are copied under the capture's own
    // mutex and not under the fetcher's.
    std::lock_guard<std::mutex> lock(streamCapture->mutex);
    streamed = streamCapture->bytes;
  }
  auto& s = settings();
  const bool toFile = isLoggingToFileEnabled();
  std::string runFolder;
  const std::string prefix = processNameLogPrefix();
  const std::string stamp = loggingDateStamp();
  if (toFile) {
    // loggingDirectory locks the settings mutex itself, so it has to be called before settingsLock
    // is taken below; the same goes for the prefix and the stamp above.
    const std::string directory = loggingDirectory();
    if (directory.empty()) return;
    std::lock_guard<plat::ShortLock> settingsLock(s.mutex);
    if (s.runFolder.empty()) {
      const std::string base = plat::files::appendingPathComponent(directory, prefix + stamp);
      std::string chosen = base;
      if (plat::files::exists(base)) {
        // A folder left by another run with the same stamp is not mixed with this one: the name
        // gets "_2", then "_3" and so on. If all up to "_19" exist, "_19" is used.
        for (int i = 2; i <= 19; ++i) {
          chosen = base + "_" + std::to_string(i);
          if (!plat::files::exists(chosen)) break;
        }
      }
      s.runFolder = chosen;
    }
    runFolder = s.runFolder;
  }
  // Done for every entry, not just the first, so a run folder deleted meanwhile comes back. On
  // failure the entry is dropped and log_ keeps its former text.
  if (toFile && !makeDirectoryUpToPath(runFolder)) return;
  int number;
  {
    std::lock_guard<plat::ShortLock> settingsLock(s.mutex);
    // Incremented and read under one lock, so concurrent fetches get different numbers and do not
    // overwrite each other's "fetch_<n>" files. Entries that are not written to file use up a
    // number too.
    number = ++s.fetchCounter;
  }

  const plat::Data empty;
  const plat::Data& body = downloadedData ? *downloadedData : empty;
  const std::string responseType = response ? response->valueForHeaderField("Content-Type").value_or("") : "";
  const std::string mime = response ? response->MIMEType() : "";
  std::optional<std::string> responseText;
  std::string responseFile;
  if (length > 0 && downloadedData) {
    // No text here means that the body is not valid UTF-8, which is why the image types below
    // require its absence and XML its presence.
    responseText = formattedStringFromData_contentType(body, responseType);
    std::string extension;
    if (responseText && (mime == "application/atom+xml" || (mime.size() >= 4 && mime.ends_with("/xml")))) {
      extension = "xml";
    } else if (!responseText && mime == "image/jpeg") {
      extension = "jpg";
    } else if (!responseText && mime == "image/gif") {
      extension = "gif";
    } else if (!responseText && mime == "image/png") {
      extension = "png";
    }
    if (!extension.empty()) {
      responseFile = "fetch_" + std::to_string(number) + "_response." + extension;
      if (toFile) {
        // An XML file receives the redacted text, not the received bytes; an image is stored byte
        // for byte.
        writeFile(plat::files::appendingPathComponent(runFolder, responseFile),
                  extension == "xml" ? *responseText : plat::stringFromData(body));
      }
    }
  }

  const plat::URLRequest request = *requestRef;
  const std::string url = redactedURLString(request.url());
  const auto& requestHeaders = request.allHTTPHeaderFields();
  const int32_t status = statusCode();

  // Request body text.
  std::optional<std::string> requestBodyText;
  size_t requestBodyLength = 0;
  bool hasRequestBody = false;
  // What was actually read from the stream comes first, then the data to post, then the body set
  // on the request. A capture counts even when it is empty, and is then reported as 0 bytes.
  const plat::Data* requestBody = streamed   ? &*streamed
                                  : postData ? &*postData
                                  : request.HTTPBody() ? &*request.HTTPBody()
                                                       : nullptr;
  if (requestBody) {
    hasRequestBody = true;
    requestBodyLength = requestBody->size();
    // A replacement text is shown as given, while the byte count still tells the size of the real
    // body.
    if (logRequestBody) {
      requestBodyText = *logRequestBody;
    } else {
      requestBodyText = stringFromStreamData_contentType(*requestBody, request.valueForHTTPHeaderField("Content-Type").value_or(""));
    }
  }

  // HTML entry.
  char timeText[32];
  const std::time_t now = static_cast<std::time_t>(plat::Date::now().timeIntervalSince1970());
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(timeText, sizeof timeText, "%H:%M:%S", &local);
  // The link is relative, so the page still works when the whole run folder is moved or copied.
  std::string html = "<b>" + std::string(timeText) + "</b> " + htmlEscape(comment) + " <a href=\"fetch_" +
                     std::to_string(number) + ".txt\">request/response log</a><br>\n";
  html += "<b>request:</b> " + htmlEscape(request.HTTPMethod()) + " <code>" + htmlEscape(url) + "</code><br>\n";
  if (requestHeaders.empty()) {
    html += "headers: none<br>\n";
  } else {
    html += "headers: " + std::to_string(requestHeaders.size());
    if (request.valueForHTTPHeaderField("Authorization")) {
      // Credentials sent over plain http are put in bold, so they stand out on the page.
      html += lowercase(request.url().scheme()) == "http" ? " <b>authorized, non-SSL</b>" : " authorized";
    }
    if (request.valueForHTTPHeaderField("Cookie")) html += " cookies";
    if (request.valueForHTTPHeaderField("If-Match")) html += " if-match";
    if (request.valueForHTTPHeaderField("If-None-Match")) html += " if-none-match";
    html += "<br>\n";
  }
  if (hasRequestBody) {
    html += "body: " + std::to_string(requestBodyLength) + " bytes, " +
            htmlEscape(request.valueForHTTPHeaderField("Content-Type").value_or("<no type>")) + "<br>\n";
  }
  if (response) {
    html += "<b>response:</b> status ";
    // Status 0 is left blank, as there is no number worth showing. 200 and 201 are plain and all
    // others red, with a flag from 400 up: 304 is red only, 404 is red and flagged.
    if (status == 0) {
    } else if (status == 200 || status == 201) {
      html += std::to_string(status);
    } else {
      html += "<font color=\"red\">" + std::to_string(status) + (status >= 400 ? " &#x2691;" : "") + "</font>";
    }
    html += "<br>\n";
    // The full URLs are compared but the redacted ones printed, so two that differ only in a cut
    // value can look alike here.
    if (response->url() != request.url()) html += "response URL: <code>" + htmlEscape(redactedURLString(response->url())) + "</code><br>\n";
    html += "headers: " + std::to_string(response->allHeaderFields().size());
    if (response->valueForHeaderField("Set-Cookie")) html += " sets cookies";
    if (status >= 300 && status < 400 && response->valueForHeaderField("Location")) html += " redirects";
    html += "<br>\n";
  }
  if (error) html += "<b>Error:</b> " + htmlEscape(ktm_log::redactErrorDescription(*error)) + " <br>\n";
  html += "length: " + std::to_string(length) + " " + htmlEscape(mime);
  if (!responseFile.empty()) html += " <a href=\"" + responseFile + "\">" + responseFile + "</a>";
  html += "<br>\n";

  // Text record.
  std::string text;
  if (!comment.empty()) text += comment + "\n\n";
  char dateText[64];
  std::strftime(dateText, sizeof dateText, "%Y-%m-%d %H:%M:%S %z", &local);
  text += std::string(dateText) + "\n";
  text += "Request: " + request.HTTPMethod() + " " + url + "\n";
  if (!requestHeaders.empty()) text += "Request headers:\n" + headersStringForDictionary(requestHeaders) + "\n";
  if (hasRequestBody) {
    text += "Request body: (" + std::to_string(requestBodyLength) + " bytes)\n";
    if (requestBodyText && !requestBodyText->empty()) text += *requestBodyText + "\n";
    text += "\n";
  }
  if (response) {
    text += "Response: status " + std::to_string(status) + "\n";
    text += "Response headers:\n" + headersStringForHeaderLines(response->headerLines()) + "\n";
    text += "Response body: (" + std::to_string(length) + " bytes)\n";
    if (length > 0) {
      // The order decides what is shown: the caller's replacement, then the body as text, then the
      // content of a download file, and a bare count when none of these applies.
      if (logResponseBody) {
        text += *logResponseBody + "\n";
      } else if (responseText) {
        text += *responseText + "\n";
      } else if (!downloadedData && status >= 400 && !temporaryDownloadPath.empty()) {
        auto fileText = plat::files::readTextFile(temporaryDownloadPath);
        const plat::Data fileBytes = fileText ? plat::dataFromString(*fileText) : plat::Data();
        auto formatted = fileText ? formattedStringFromData_contentType(fileBytes, responseType) : std::nullopt;
        text += formatted ? *formatted + "\n" : "<<" + std::to_string(length) + " bytes to file>>\n";
      } else {
        text += "<<" + std::to_string(length) + " bytes>>\n";
      }
    }
  }
  if (error) text += "Error: " + ktm_log::redactErrorDescription(*error) + "\n";
  // The error's body copy ("data") may hold a token response: it went out
  // above already, redacted.
  {
    std::lock_guard<plat::ShortLock> lock(mutex_);
    // Stored before the separator line is added and also when files are switched off, so log_
    // holds this one entry alone.
    log_ = text;
  }
  text += "-----------------------------------------------------------\n";

  if (toFile) {
    writeFile(plat::files::appendingPathComponent(runFolder, "fetch_" + std::to_string(number) + ".txt"), text);
    const std::string page = plat::files::appendingPathComponent(runFolder, htmlFileName());
    // Must be asked before the stream opens, because opening in append mode creates the page and
    // the head would then not be written.
    const bool fresh = !plat::files::exists(page);
    std::ofstream out(page, std::ios::app);
    if (fresh) {
      out << "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"><title>"
          << loggingProcessName() << " HTTP fetch log " << loggingDateStamp() << "</title>";
    }
    // The page is given no closing tags, so each new entry can simply be appended; browsers accept
    // that.
    out << html << "<br><hr><p>";
    out.close();
    ::chmod(page.c_str(), 0600);
    // The link lies beside the run folders, for instance "rellix_log_newest.html", and points to
    // the page of the run that logged last. The old one is removed first because symlink refuses
    // an existing name.
    const std::string link = plat::files::appendingPathComponent(
        plat::files::deletingLastPathComponent(runFolder), loggingProcessName() + symlinkNameSuffix());
    ::unlink(link.c_str());
    if (::symlink(page.c_str(), link.c_str()) != 0) {
      // A missing newest-run link only costs the shortcut.
    }
    std::lock_guard<plat::ShortLock> settingsLock(s.mutex);
    // Printed once per process, and not again when the directory is changed later.
    if (!s.announced) {
      s.announced = true;
      std::fprintf(stderr, "KTMHTTPFetcher logging to \"%s\"\n", plat::files::deletingLastPathComponent(runFolder).c_str());
    }
  }
}
