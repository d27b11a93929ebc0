/*
 * Builds a form body from the fields and the file part, posts it through plat::URLConnection and
 * blocks until the load ends. The boundary is fixed in the constructor, so the Content-type header
 * and the body agree on it. send() starts the connection with a SyncDelegate whose callbacks run
 * on a queue of their own and fill in status, body and error under a mutex. The waiting thread
 * wakes once finish() sets done, and then turns those fields into the result.
 */
#include "CrashReporter/HTTPMultipartUpload.h"

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/random.h>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLConnection.h"

namespace {

uint32_t random32() {
  uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != sizeof v) v = 0x5EED5EED;
  return v;
}

// Works byte by byte on UTF-8, so a space becomes %20 and a two-byte é becomes %C3%A9. The
// unsigned char keeps bytes above 127 within the range isalnum accepts.
std::string percentEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Collects one load's answer for the waiting sender.
class SyncDelegate : public plat::URLConnectionDelegate {
 public:
  void connection_didReceiveResponse(plat::URLConnection&, const plat::URLResponse& response) override {
    std::lock_guard<std::mutex> lock(mutex);
    status = response.statusCode();
  }
  void connection_didReceiveData(plat::URLConnection&, const plat::Data& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    // An answer may arrive in several pieces, which are appended in order.
    body.insert(body.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(plat::URLConnection&) override { finish(std::nullopt); }
  void connection_didFailWithError(plat::URLConnection&, const plat::Error& e) override { finish(e); }

  // Both endings of a load come here, with nullopt for success. Setting done under the mutex means
  // the sender cannot miss the wake-up between its check and its wait.
  void finish(std::optional<plat::Error> e) {
    std::lock_guard<std::mutex> lock(mutex);
    error = std::move(e);
    done = true;
    cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  int32_t status = 0;
  plat::Data body;
  std::optional<plat::Error> error;
};

}  // namespace

HTTPMultipartUpload::HTTPMultipartUpload(std::string url) : url_(std::move(url)) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "---------------------------%08X%08X", random32(), random32());
  boundary_ = buf;
}

// Replaces an earlier file of either kind: contents and path exclude each other, and body() takes
// the contents first.
void HTTPMultipartUpload::addFileContents_name(plat::Data data, const std::string& name) {
  fileContents_ = std::move(data);
  filePath_.clear();
  fileName_ = name;
}

void HTTPMultipartUpload::addFileAtPath_name(const std::string& path, const std::string& name) {
  filePath_ = path;
  fileContents_.reset();
  fileName_ = name;
}

std::string HTTPMultipartUpload::formDataForKey_value(const std::string& key, const std::string& value) const {
  return "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + percentEscape(key) + "\"\r\n\r\n" + value +
         "\r\n";
}

std::string HTTPMultipartUpload::filePartHeader(const std::string& name) const {
  return "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"minidump.dmp\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

plat::Data HTTPMultipartUpload::body() const {
  std::string text;
  for (const auto& [k, v] : parameters_) text += formDataForKey_value(k, v);
  plat::Data out(text.begin(), text.end());
  if (!fileName_.empty()) {
    const std::string head = filePartHeader(fileName_);
    out.insert(out.end(), head.begin(), head.end());
    if (fileContents_) {
      out.insert(out.end(), fileContents_->begin(), fileContents_->end());
    } else if (auto bytes = plat::files::readFile(filePath_)) {
      out.insert(out.end(), bytes->begin(), bytes->end());
    }
  }
  // The leading line break ends the file's bytes, which carry none of their own; the two dashes
  // after the boundary close the form.
  const std::string tail = "\r\n--" + boundary_ + "--\r\n";
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::optional<plat::Data> HTTPMultipartUpload::send(plat::Error* error) {
  status_ = 0;
  const plat::URL url = plat::URL::URLWithString(url_);
  if (!url.isValid()) {
    if (error) *error = plat::Error(plat::kURLErrorDomain, -1002, {});
    return std::nullopt;
  }
  plat::URLRequest request(url);
  request.setTimeoutInterval(kTimeoutSeconds);
  request.setHTTPMethod("POST");
  request.setValue_forHTTPHeaderField("multipart/form-data; boundary=" + boundary_, "Content-type");
  request.setHTTPBody(body());
  auto delegate = std::make_shared<SyncDelegate>();
  auto queue = plat::OperationQueue::operationQueue();
  auto connection = plat::URLConnection::connectionWithRequest_delegate_startImmediately(request, delegate, false);
  // The connection is created unstarted so that the queue is in place before any callback can
  // come. Callbacks need a queue other than the caller's, whose thread is blocked below.
  connection->setDelegateQueue(queue);
  connection->start();
  {
    std::unique_lock<std::mutex> lock(delegate->mutex);
    // The predicate covers a load that finished before the wait began, as well as spurious
    // wake-ups.
    delegate->cv.wait(lock, [&] { return delegate->done; });
  }
  // The status is kept even when the load then fails. An answer such as 500 is no error here: its
  // body is returned, and the caller has to look at responseStatusCode().
  status_ = delegate->status;
  if (delegate->error) {
    if (error) *error = *delegate->error;
    return std::nullopt;
  }
  return delegate->body;
}
