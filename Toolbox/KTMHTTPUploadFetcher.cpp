/*
 * Runs an upload as a chain of callbacks: the object itself fetches the opening request, then a
 * plain KTMHTTPFetcher held in chunkFetcher_ carries one PUT at a time. firstRequestEnded stores
 * the location and starts uploadNextChunkWithOffset_fetcherProperties; chunkFetcherFinished takes
 * the next offset from the server's reply and starts it again, until a reply comes without an
 * error. Success and failure both end in
 * invokeFinalCallbacksWithData_error_shouldInvalidateLocation, which finished_ lets through once
 * per begin. The body must be set before beginning, because its length is announced in the opening
 * request's headers. The shared state is not locked here.
 */
#include "Toolbox/KTMHTTPUploadFetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Platform/Foundation/RunLoop.h"
#include "Toolbox/KTMHTTPFetcherService.h"

namespace {
// The longest value has 20 digits, so with its terminator it fits the buffer.
std::string u64(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRIu64, v);
  return buffer;
}
// In bytes, the shortest tail that splitting leaves for a chunk of its own; a shorter one is
// joined to the chunk before it.
constexpr uint64_t kMinimumFinalChunk = 2500;
}  // namespace

KTMHTTPUploadFetcher::Ptr KTMHTTPUploadFetcher::uploadFetcherWithRequest_fetcherService(
    const std::optional<plat::URLRequest>& request, const std::shared_ptr<KTMHTTPFetcherService>& service) {
  // The constructor is protected, so make_shared cannot reach it; this lambda can, as it sits in a
  // member function.
  auto make = [](const plat::URLRequest& r) -> KTMHTTPFetcher::Ptr { return Ptr(new KTMHTTPUploadFetcher(r)); };
  if (service && request) {
    // The cast holds because the service builds the fetcher with `make`, which creates nothing but
    // upload fetchers.
    return std::static_pointer_cast<KTMHTTPUploadFetcher>(service->fetcherWithRequest_fetcherClass(*request, make));
  }
  // Without a service or without a request the fetcher is built directly and gets none of the
  // service's settings here.
  return Ptr(new KTMHTTPUploadFetcher(request));
}

KTMHTTPUploadFetcher::Ptr KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
    const plat::URLRequest& request, plat::Data data, const std::string& mimeType, uint64_t chunkSize,
    const std::shared_ptr<KTMHTTPFetcherService>& service) {
  auto fetcher = uploadFetcherWithRequest_fetcherService(request, service);
  fetcher->setLocationURL_uploadData_uploadFileHandle_uploadMIMEType_chunkSize(std::nullopt, std::move(data), "",
                                                                              mimeType, chunkSize);
  return fetcher;
}

KTMHTTPUploadFetcher::Ptr KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
    const plat::URLRequest& request, const std::string& filePath, const std::string& mimeType, uint64_t chunkSize,
    const std::shared_ptr<KTMHTTPFetcherService>& service) {
  auto fetcher = uploadFetcherWithRequest_fetcherService(request, service);
  fetcher->setLocationURL_uploadData_uploadFileHandle_uploadMIMEType_chunkSize(std::nullopt, std::nullopt, filePath,
                                                                              mimeType, chunkSize);
  return fetcher;
}

KTMHTTPUploadFetcher::Ptr KTMHTTPUploadFetcher::uploadFetcherWithLocation_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
    const plat::URL& location, const std::string& filePath, const std::string& mimeType, uint64_t chunkSize,
    const std::shared_ptr<KTMHTTPFetcherService>& service) {
  auto fetcher = uploadFetcherWithRequest_fetcherService(std::nullopt, service);
  // With no request the factory above bypasses the service, so the service and its fetch history
  // are attached by hand.
  if (service) {
    fetcher->setService(service);
    fetcher->setFetchHistory(service->fetchHistory());
  }
  fetcher->setLocationURL_uploadData_uploadFileHandle_uploadMIMEType_chunkSize(location, std::nullopt, filePath,
                                                                              mimeType, chunkSize);
  return fetcher;
}

// Sets what to upload and forgets what was known of an earlier body. Data, when given, wins over
// the file path. A location marks the upload as restarted, which makes the begin skip the opening
// request.
void KTMHTTPUploadFetcher::setLocationURL_uploadData_uploadFileHandle_uploadMIMEType_chunkSize(
    const std::optional<plat::URL>& location, std::optional<plat::Data> data, const std::string& filePath,
    const std::string& mimeType, uint64_t chunkSize) {
  locationURL_ = location;
  uploadData_ = std::move(data);
  uploadFilePath_ = filePath;
  uploadMIMEType_ = mimeType;
  chunkSize_ = chunkSize;
  // The cached length belongs to the previous file, so it has to be measured again before it goes
  // into the header below.
  uploadFileHandleLength_ = -1;
  statusCode_ = -1;
  isRestartedUpload_ = location.has_value();
  auto request = mutableRequest();
  if (request) {
    // An unmeasurable file only leaves the header out here; the begin is what fails.
    if (auto length = fullUploadLength()) request->setValue_forHTTPHeaderField(u64(*length), "X-Upload-Content-Length");
    request->setValue_forHTTPHeaderField(mimeType, "X-Upload-Content-Type");
  }
}

void KTMHTTPUploadFetcher::setLocationURL(const std::optional<plat::URL>& url) {
  // The new value is stored before the block runs, so a block that reads locationURL() sees it.
  // Setting an equal location does not call the block.
  const bool changed = url != locationURL_;
  locationURL_ = url;
  if (changed && locationChangeBlock_) locationChangeBlock_(url);
}

// Keeps the first successful measurement, so each chunk's Content-Range names the same total even
// if the file grows meanwhile. A failure is not kept, and the next call measures again. An empty
// file gives 0, which is a valid length and not nullopt.
std::optional<uint64_t> KTMHTTPUploadFetcher::fullUploadLength() {
  if (uploadData_) return uploadData_->size();
  if (uploadFileHandleLength_ >= 0) return static_cast<uint64_t>(uploadFileHandleLength_);
  struct stat st;
  if (uploadFilePath_.empty() || ::stat(uploadFilePath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  uploadFileHandleLength_ = st.st_size;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<plat::Data> KTMHTTPUploadFetcher::uploadSubdataWithOffset_length(uint64_t offset, uint64_t length) {
  if (uploadData_) {
    // Testing the offset first keeps the subtraction from wrapping, and comparing with the
    // remainder avoids adding two large numbers. With 10 bytes, offset 8 and length 3, 3 exceeds
    // the 2 left and the result is nullopt.
    if (offset > uploadData_->size() || length > uploadData_->size() - offset) return std::nullopt;
    return plat::Data(uploadData_->begin() + static_cast<ptrdiff_t>(offset),
                      uploadData_->begin() + static_cast<ptrdiff_t>(offset + length));
  }
  const int fd = ::open(uploadFilePath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "uploadFileHandle exception: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  plat::Data slice(length);
  uint64_t got = 0;
  // pread may deliver less than asked, so it is repeated until the slice is full. An interrupted
  // call is tried again; end of file or another failure leaves the loop with too few bytes, and
  // the slice is refused below.
  while (got < length) {
    const ssize_t n = ::pread(fd, slice.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  const int savedErrno = errno;
  ::close(fd);
  if (got != length) {
    std::fprintf(stderr, "uploadFileHandle exception: %s\n", got < length ? std::strerror(savedErrno) : "short read");
    return std::nullopt;
  }
  return slice;
}

// An errnoValue of 0 means there is no system error to attach; otherwise it goes in as the
// underlying error.
plat::Error KTMHTTPUploadFetcher::unreadableFileError(const std::string& path, int errnoValue) {
  plat::Dictionary info;
  info[plat::kLocalizedDescriptionKey] = plat::Value("the upload file cannot be read: " + path);
  if (errnoValue) info[plat::kUnderlyingErrorKey] = plat::Error::posixError(errnoValue).asValue();
  return plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorChunkUploadFailed, std::move(info));
}

// ---- beginning ----

bool KTMHTTPUploadFetcher::beginFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate,
                                                                    FinishedSelector finishedSel) {
  auto self = std::static_pointer_cast<KTMHTTPUploadFetcher>(shared_from_this());
  delegateFinishedSEL_ = std::move(finishedSel);
  uploadDelegate_ = delegate;
  // The caller's hooks are copied before the base class's retry hooks are cleared below;
  // chunkFetcherWillRetry and uploadFetcherProgress call these copies.
  callerSentDataBlock_ = sentDataBlock();
  callerRetrySEL_ = retrySelector();
  callerRetryBlock_ = retryBlock();
  // Where sent bytes are not reported by the platform, progress is given by hand as requests end.
  needsManualProgress_ = !doesSupportSentDataCallback();
  finished_ = false;
  // The opening request may have a body of its own, which counts in the progress totals next to
  // the upload body.
  initialBodyLength_ = postData() ? postData()->size() : 0;

  if (!fullUploadLength()) {
    // Never announce or send a body we cannot read: fail instead.
    const plat::Error error = unreadableFileError(uploadFilePath_, errno);
    // Handed to the run loop instead of being called from inside the begin; the captured self
    // keeps the fetcher alive until the block has run.
    plat::RunLoop::currentRunLoop()->performBlock(
        [self, error] { self->invokeFinalCallbacksWithData_error_shouldInvalidateLocation(std::nullopt, error, false); });
    return false;
  }
  if (isRestartedUpload_) {
    // A paused restart sends nothing yet; resumeFetching asks for the offset later.
    if (isPaused_) return true;
    uploadNextChunkWithOffset_fetcherProperties(kQueryOffset, properties());
    return true;
  }
  // The base class must not consult the caller's retry hooks for the opening request, nor report
  // the end of that request as the end of the upload, hence the null selector too.
  setRetrySelector(nullptr);
  setRetryBlock(nullptr);
  return KTMHTTPFetcher::beginFetchWithDelegate_didFinishSelector(delegate, nullptr);
}

bool KTMHTTPUploadFetcher::beginFetchWithCompletionHandler(CompletionHandler handler) {
  // Stored before beginning, as it is called from the final callbacks; the null selector leaves
  // this handler as the one to be told of the end.
  callerCompletion_ = std::move(handler);
  return beginFetchWithDelegate_didFinishSelector(delegate(), nullptr);
}

// ---- the first request ----

void KTMHTTPUploadFetcher::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
    plat::URLConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected) {
  if (needsManualProgress_) return;
  KTMHTTPFetcher::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(
      connection, bytesWritten, totalBytesWritten, totalBytesExpected);
}

void KTMHTTPUploadFetcher::connectionDidFinishLoading(plat::URLConnection& connection) {
  // Callbacks run below may drop the last outside reference, so the object holds itself until the
  // method returns. The base class goes first because firstRequestEnded reads the status, data and
  // fetching state it leaves behind.
  auto self = shared_from_this();
  KTMHTTPFetcher::connectionDidFinishLoading(connection);
  firstRequestEnded(std::nullopt);
}

void KTMHTTPUploadFetcher::connection_didFailWithError(plat::URLConnection& connection, const plat::Error& error) {
  auto self = shared_from_this();
  KTMHTTPFetcher::connection_didFailWithError(connection, error);
  firstRequestEnded(error);
}

// Decides what follows the opening request. A connection error or a status from 300 up ends the
// upload, and a lower status goes on only with a non-empty Location. Without one the upload ends
// with a 501 made here, not sent by the server.
void KTMHTTPUploadFetcher::firstRequestEnded(const std::optional<plat::Error>& connectionError) {
  if (finished_ || isFetching()) return;  // a retry of the first request is under way
  if (connectionError) {
    invokeFinalCallbacksWithData_error_shouldInvalidateLocation(std::nullopt, connectionError, true);
    return;
  }
  const int32_t status = KTMHTTPFetcher::statusCode();
  statusCode_ = status;
  auto data = downloadedData();
  if (status >= 300) {
    plat::Dictionary info;
    if (data && !data->empty()) info[kKTMHTTPFetcherStatusDataKey] = plat::Value(*data);
    invokeFinalCallbacksWithData_error_shouldInvalidateLocation(
        data, plat::Error(kKTMHTTPFetcherStatusDomain, status, std::move(info)), true);
    return;
  }
  auto headers = KTMHTTPFetcher::responseHeaders();
  auto location = headers ? headers->find("Location") : plat::HTTPHeaderFields::iterator();
  if (headers && location != headers->end() && !location->second.empty()) {
    const auto request = mutableRequest();
    // The header may hold a relative address, so it is resolved against the URL of the request
    // that was answered.
    setLocationURL(plat::URL::URLWithString_relativeToURL(location->second, request->url()));
    initialBodySent_ = initialBodyLength_;
    reportManualProgress();
    // When paused, the location is kept and no chunk goes out; resumeFetching carries on from it.
    if (!isPaused_) uploadNextChunkWithOffset_fetcherProperties(0, properties());
    return;
  }
  invokeFinalCallbacksWithData_error_shouldInvalidateLocation(data, plat::Error(kKTMHTTPFetcherStatusDomain, 501),
                                                              true);
}

// ---- chunks ----

void KTMHTTPUploadFetcher::uploadNextChunkWithOffset_fetcherProperties(uint64_t offset,
                                                                      const plat::Dictionary& properties) {
  auto self = std::static_pointer_cast<KTMHTTPUploadFetcher>(shared_from_this());
  const auto full = fullUploadLength();
  if (!full || !locationURL_) {
    invokeFinalCallbacksWithData_error_shouldInvalidateLocation(std::nullopt, unreadableFileError(uploadFilePath_, 0),
                                                                false);
    return;
  }
  std::string contentRange, contentLength;
  plat::Data slice;
  if (offset == kQueryOffset) {
    contentRange = "bytes */" + u64(*full);
    contentLength = "0";
    offset = 0;
  } else {
    // A chunk size of 0 means the whole body in one piece.
    uint64_t length = chunkSize_ ? chunkSize_ : *full;
    const uint64_t remaining = offset < *full ? *full - offset : 0;
    // Takes all that remains when it is less than a chunk or would leave a tail under
    // kMinimumFinalChunk. With chunks of 10000, a body of 12000 goes as one piece, since 12000 is
    // below 12500; a body of 13000 goes as 10000 and then 3000. The first test also keeps a huge
    // chunk size from reaching the addition.
    if (length > remaining || remaining < length + kMinimumFinalChunk) length = remaining;
    auto data = uploadSubdataWithOffset_length(offset, length);
    if (!data) {
      // An unreadable slice is an error, never a PUT whose length lies.
      invokeFinalCallbacksWithData_error_shouldInvalidateLocation(std::nullopt,
                                                                  unreadableFileError(uploadFilePath_, errno), false);
      return;
    }
    slice = std::move(*data);
    // The range's last byte is inclusive: offset 10000 and length 3000 of 13000 give "bytes
    // 10000-12999/13000". An empty slice has no last byte, and length - 1 would wrap, so it uses
    // the query form.
    contentRange = length ? "bytes " + u64(offset) + "-" + u64(offset + length - 1) + "/" + u64(*full)
                          : "bytes */" + u64(*full);
    contentLength = u64(length);
  }
  currentOffset_ = offset;

  plat::URLRequest request(*locationURL_);
  request.setHTTPMethod("PUT");
  // After the first chunk this is the previous chunk's request, so the User-Agent and timeout pass
  // from chunk to chunk. A restarted upload may have no request yet.
  auto current = mutableRequest();
  if (current) {
    auto ua = current->valueForHTTPHeaderField("User-Agent");
    if (ua && !ua->empty()) request.setValue_forHTTPHeaderField(*ua, "User-Agent");
    request.setTimeoutInterval(current->timeoutInterval());
  }
  request.setValue_forHTTPHeaderField(contentRange, "Content-Range");
  request.setValue_forHTTPHeaderField(contentLength, "Content-Length");
  request.setValue_forHTTPHeaderField(uploadMIMEType_, "Content-Type");

  auto chunk = KTMHTTPFetcher::fetcherWithRequest(request);
  chunk->setDelegateQueue(delegateQueue());
  chunk->setRunLoopModes(runLoopModes());
  chunk->setRetryEnabled(isRetryEnabled());
  chunk->setMaxRetryInterval(maxRetryInterval());
  chunk->setCookieStorageMethod(cookieStorageMethod());
  // The upload owns the chunk, so its callbacks hold the upload weakly; a strong capture would
  // make a cycle.
  std::weak_ptr<KTMHTTPUploadFetcher> weak = self;
  if (sentDataSelector()) {
    chunk->setSentDataSelector([weak](const KTMHTTPFetcher::Ptr&, int64_t sent, int64_t total, int64_t) {
      if (auto upload = weak.lock()) upload->uploadFetcherProgress(sent, total);
    });
  }
  if (!comment().empty()) chunk->setComment(comment() + " (" + contentRange + ")");
  chunk->setProperties(properties);
  chunk->setPostData(std::move(slice));
  if (isRetryEnabled()) {
    // Once the upload is gone, the answer is not to retry.
    chunk->setRetrySelector([weak](const KTMHTTPFetcher::Ptr& f, bool willRetry, const plat::Error& error) {
      auto upload = weak.lock();
      return upload ? upload->chunkFetcherWillRetry(f, willRetry, error) : false;
    });
  }
  setMutableRequest(chunk->mutableRequest());
  // Must be set before the chunk begins, because chunkFetcherFinished ignores any fetcher other
  // than this one.
  chunkFetcher_ = chunk;
  const bool begun = chunk->beginFetchWithDelegate_didFinishSelector(
      self, [weak](const KTMHTTPFetcher::Ptr& f, const std::optional<plat::Data>& data,
                   const std::optional<plat::Error>& error) {
        if (auto upload = weak.lock()) upload->chunkFetcherFinished(f, data, error);
      });
  if (!begun) {
    chunkFetcher_.reset();
    invokeFinalCallbacksWithData_error_shouldInvalidateLocation(
        std::nullopt, plat::Error(kKTMHTTPFetcherErrorDomain, kKTMHTTPFetcherErrorChunkUploadFailed), true);
  }
}

// Handles a chunk's end in three ways: 308 continues at the offset the server reports, another
// error ends the upload but keeps the location, and no error completes it and drops the location.
void KTMHTTPUploadFetcher::chunkFetcherFinished(const KTMHTTPFetcher::Ptr& chunk, const std::optional<plat::Data>& data,
                                               const std::optional<plat::Error>& error) {
  // A late callback from a chunk that was stopped or replaced is dropped here.
  if (chunk != chunkFetcher_) return;
  auto self = shared_from_this();
  statusCode_ = chunk->statusCode();
  responseHeaders_ = chunk->responseHeaders();
  if (error && error->code() == 308) {
    // "bytes=0-9999" means the next offset is 10000. Without a readable Range the server is taken
    // to hold nothing and sending starts over at 0.
    uint64_t next = 0;
    if (responseHeaders_) {
      auto range = responseHeaders_->find("Range");
      unsigned long long first = 0, last = 0;
      if (range != responseHeaders_->end() && std::sscanf(range->second.c_str(), "bytes=%llu-%llu", &first, &last) == 2) {
        next = last + 1;
      }
      auto location = responseHeaders_->find("Location");
      if (location != responseHeaders_->end() && !location->second.empty()) {
        setLocationURL(plat::URL::URLWithString_relativeToURL(location->second, *locationURL_));
      }
    }
    currentOffset_ = next;
    reportManualProgress();
    // Copied first, because destroyChunkFetcher empties the chunk's properties.
    const plat::Dictionary carried = chunk->properties();
    destroyChunkFetcher();
    if (!isPaused_) uploadNextChunkWithOffset_fetcherProperties(next, carried);
    return;
  }
  if (error) {
    destroyChunkFetcher();
    invokeFinalCallbacksWithData_error_shouldInvalidateLocation(
        data, plat::Error(kKTMHTTPFetcherStatusDomain, error->code(), error->userInfo()), false);
    return;
  }
  // The last chunk's reply becomes this fetcher's own downloaded data.
  setDownloadedData(data);
  if (needsManualProgress_) {
    currentOffset_ = fullUploadLength().value_or(0) + initialBodyLength_;
    reportManualProgress();
  }
  destroyChunkFetcher();
  invokeFinalCallbacksWithData_error_shouldInvalidateLocation(data, std::nullopt, true);
}

// A 308 is never retried, so that it reaches chunkFetcherFinished as the signal to continue. For
// other errors the caller's selector answers first, and its block gets that answer and has the
// last word.
bool KTMHTTPUploadFetcher::chunkFetcherWillRetry(const KTMHTTPFetcher::Ptr& chunk, bool willRetry,
                                                const plat::Error& error) {
  if (error.domain() == kKTMHTTPFetcherStatusDomain && error.code() == 308) return false;
  if (callerRetrySEL_ && uploadDelegate_) willRetry = callerRetrySEL_(shared_from_this(), willRetry, error);
  if (callerRetryBlock_) willRetry = callerRetryBlock_(willRetry, error);
  if (willRetry) {
    // Ask the server where to go on rather than resend what it may hold.
    auto request = chunk->mutableRequest();
    request->setValue_forHTTPHeaderField("bytes */" + u64(fullUploadLength().value_or(0)), "Content-Range");
    request->setValue_forHTTPHeaderField("0", "Content-Length");
    // The retried chunk becomes an offset query with an empty body; its 308 then leads to a new
    // chunk from where the server stands. Until then the progress offset is 0.
    chunk->setPostData(plat::Data());
    currentOffset_ = 0;
  }
  return willRetry;
}

// ---- progress ----

KTMHTTPFetcher::SentDataSelector KTMHTTPUploadFetcher::sentDataSelector() const {
  // Null when nobody listens or progress is reported by hand;
  // uploadNextChunkWithOffset_fetcherProperties uses this to decide whether a chunk needs a
  // progress callback.
  if ((delegateSentDataSEL_ || sentDataBlock() || callerSentDataBlock_) && !needsManualProgress_) {
    std::weak_ptr<const KTMHTTPFetcher> weak = weak_from_this();
    return [weak](const KTMHTTPFetcher::Ptr& fetcher, int64_t sent, int64_t total, int64_t) {
      auto upload = std::dynamic_pointer_cast<KTMHTTPUploadFetcher>(fetcher);
      if (upload) upload->uploadFetcherProgress(sent, total);
    };
  }
  return nullptr;
}

// Turns one request's count into a total for the upload. With an opening body of 100 bytes already
// sent, an upload of 5000, a chunk at offset 2000 and 500 of its bytes sent, the caller sees 2600
// of 5100.
void KTMHTTPUploadFetcher::uploadFetcherProgress(int64_t sent, int64_t chunkTotal) {
  const int64_t total = chunkTotal + static_cast<int64_t>(initialBodySent_ + currentOffset_);
  const int64_t expected = static_cast<int64_t>(initialBodyLength_ + fullUploadLength().value_or(0));
  if (delegateSentDataSEL_ && uploadDelegate_) delegateSentDataSEL_(shared_from_this(), sent, total, expected);
  if (callerSentDataBlock_) callerSentDataBlock_(sent, total, expected);
}

void KTMHTTPUploadFetcher::reportManualProgress() {
  if (needsManualProgress_) uploadFetcherProgress(0, 0);
}

// ---- pausing, stopping, the end ----

void KTMHTTPUploadFetcher::pauseFetching() {
  // Stops a running chunk but not the opening request, whose end checks this flag before sending
  // anything.
  isPaused_ = true;
  destroyChunkFetcher();
}

void KTMHTTPUploadFetcher::resumeFetching() {
  if (!isPaused_) return;
  isPaused_ = false;
  // The stopped chunk may have arrived in part, so the server is asked for its offset instead of
  // trusting currentOffset_.
  uploadNextChunkWithOffset_fetcherProperties(kQueryOffset, properties());
}

void KTMHTTPUploadFetcher::stopFetching() {
  destroyChunkFetcher();
  KTMHTTPFetcher::stopFetching();
}

void KTMHTTPUploadFetcher::destroyChunkFetcher() {
  // The member is emptied before the chunk is stopped, so a callback during the stop no longer
  // matches chunkFetcher_ and is ignored.
  auto chunk = std::move(chunkFetcher_);
  chunkFetcher_.reset();
  if (!chunk) return;
  chunk->stopFetching();
  chunk->setProperties({});
}

// -1 means that this upload has recorded no status yet, so the base class's own is used.
int32_t KTMHTTPUploadFetcher::statusCode() { return statusCode_ != -1 ? statusCode_ : KTMHTTPFetcher::statusCode(); }

std::optional<plat::HTTPHeaderFields> KTMHTTPUploadFetcher::responseHeaders() {
  return responseHeaders_ ? responseHeaders_ : KTMHTTPFetcher::responseHeaders();
}

KTMHTTPFetcher::Ptr KTMHTTPUploadFetcher::activeFetcher() { return chunkFetcher_ ? chunkFetcher_ : shared_from_this(); }

// Ends the upload; later calls do nothing until a new begin clears finished_. The location is
// cleared first, so the location block hears of it before the caller is told of the end.
void KTMHTTPUploadFetcher::invokeFinalCallbacksWithData_error_shouldInvalidateLocation(
    const std::optional<plat::Data>& data, const std::optional<plat::Error>& error, bool invalidateLocation) {
  if (finished_) return;
  finished_ = true;
  auto self = shared_from_this();
  if (invalidateLocation) setLocationURL(std::nullopt);
  // The callbacks are moved out and the members cleared before any is called, so whatever they
  // captured is let go even if a callback touches this fetcher.
  auto delegate = std::move(uploadDelegate_);
  auto selector = std::move(delegateFinishedSEL_);
  auto completion = std::move(callerCompletion_);
  uploadDelegate_.reset();
  delegateFinishedSEL_ = nullptr;
  callerCompletion_ = nullptr;
  callerSentDataBlock_ = nullptr;
  callerRetrySEL_ = nullptr;
  callerRetryBlock_ = nullptr;
  delegateSentDataSEL_ = nullptr;
  // A selector without a delegate is not called; the completion handler needs none and comes
  // second.
  if (selector && delegate) selector(self, data, error);
  if (completion) completion(data, error);
  locationChangeBlock_ = nullptr;
  releaseCallbacks();
}
