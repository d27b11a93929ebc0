// Resumable upload of a body whose length is known up front (in memory or
// in a file). An opening request tells the server what is coming and gets
// back where to send it; from then on each piece is a PUT there carrying
// "Content-Range", and a 308 with "Range" means "more, I have this much".
// After an interruption we ask the same place how far it got and go on. Offsets and lengths are 64-bit.
//
// The caller is told once per upload, at the very end; the location
// survives a failed chunk so that a later fetcher can resume.
// Same threading as KTMHTTPFetcher.
#pragma once

#include <optional>
#include <string>

#include "Toolbox/KTMHTTPFetcher.h"

class KTMHTTPFetcherService;

class KTMHTTPUploadFetcher : public KTMHTTPFetcher {
 public:
  using Ptr = std::shared_ptr<KTMHTTPUploadFetcher>;
  using LocationChangeBlock = std::function<void(const std::optional<plat::URL>& location)>;
  static constexpr uint64_t kQueryOffset = UINT64_MAX;

  static Ptr uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
      const plat::URLRequest& request, plat::Data data, const std::string& mimeType, uint64_t chunkSize,
      const std::shared_ptr<KTMHTTPFetcherService>& service);
  // The file is read by path when the chunks go.
  static Ptr uploadFetcherWithRequest_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
      const plat::URLRequest& request, const std::string& filePath, const std::string& mimeType, uint64_t chunkSize,
      const std::shared_ptr<KTMHTTPFetcherService>& service);
  // Resumes an upload at a known location: there is no first request.
  static Ptr uploadFetcherWithLocation_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
      const plat::URL& location, const std::string& filePath, const std::string& mimeType, uint64_t chunkSize,
      const std::shared_ptr<KTMHTTPFetcherService>& service);
  static Ptr uploadFetcherWithRequest_fetcherService(const std::optional<plat::URLRequest>& request,
                                                    const std::shared_ptr<KTMHTTPFetcherService>& service);

  void setLocationURL_uploadData_uploadFileHandle_uploadMIMEType_chunkSize(
      const std::optional<plat::URL>& location, std::optional<plat::Data> data, const std::string& filePath,
      const std::string& mimeType, uint64_t chunkSize);

  bool beginFetchWithDelegate_didFinishSelector(std::shared_ptr<void> delegate, FinishedSelector finishedSel) override;
  bool beginFetchWithCompletionHandler(CompletionHandler handler) override;
  void pauseFetching();
  void resumeFetching();
  bool isPaused() const { return isPaused_; }
  void stopFetching() override;

  // The body's length; nullopt when the file cannot be measured.
  std::optional<uint64_t> fullUploadLength();
  // nullopt when the file cannot be read (logged).
  std::optional<plat::Data> uploadSubdataWithOffset_length(uint64_t offset, uint64_t length);

  int32_t statusCode() override;
  std::optional<plat::HTTPHeaderFields> responseHeaders() override;
  KTMHTTPFetcher::Ptr activeFetcher();
  SentDataSelector sentDataSelector() const override;
  void setSentDataSelector(SentDataSelector sel) override { delegateSentDataSEL_ = std::move(sel); }

  const std::optional<plat::URL>& locationURL() const { return locationURL_; }
  void setLocationURL(const std::optional<plat::URL>& url);
  const std::optional<plat::Data>& uploadData() const { return uploadData_; }
  const std::string& uploadFileHandle() const { return uploadFilePath_; }
  const std::string& uploadMIMEType() const { return uploadMIMEType_; }
  uint64_t chunkSize() const { return chunkSize_; }
  void setChunkSize(uint64_t size) { chunkSize_ = size; }
  uint64_t currentOffset() const { return currentOffset_; }
  KTMHTTPFetcher::Ptr chunkFetcher() const { return chunkFetcher_; }
  void setLocationChangeBlock(LocationChangeBlock block) { locationChangeBlock_ = std::move(block); }

  void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(plat::URLConnection& connection,
                                                                              int64_t bytesWritten,
                                                                              int64_t totalBytesWritten,
                                                                              int64_t totalBytesExpected) override;
  void connectionDidFinishLoading(plat::URLConnection& connection) override;
  void connection_didFailWithError(plat::URLConnection& connection, const plat::Error& error) override;

 protected:
  explicit KTMHTTPUploadFetcher(const std::optional<plat::URLRequest>& request) : KTMHTTPFetcher(request) {}
  bool shouldReleaseCallbacksUponCompletion() override { return false; }

 private:
  void uploadNextChunkWithOffset_fetcherProperties(uint64_t offset, const plat::Dictionary& properties);
  void chunkFetcherFinished(const KTMHTTPFetcher::Ptr& chunk, const std::optional<plat::Data>& data,
                            const std::optional<plat::Error>& error);
  bool chunkFetcherWillRetry(const KTMHTTPFetcher::Ptr& chunk, bool willRetry, const plat::Error& error);
  void uploadFetcherProgress(int64_t sent, int64_t chunkTotal);
  void reportManualProgress();
  void invokeFinalCallbacksWithData_error_shouldInvalidateLocation(const std::optional<plat::Data>& data,
                                                                   const std::optional<plat::Error>& error,
                                                                   bool invalidateLocation);
  void destroyChunkFetcher();
  void firstRequestEnded(const std::optional<plat::Error>& connectionError);
  static plat::Error unreadableFileError(const std::string& path, int errnoValue);

  KTMHTTPFetcher::Ptr chunkFetcher_;
  SentDataSelector delegateSentDataSEL_;
  FinishedSelector delegateFinishedSEL_;
  std::shared_ptr<void> uploadDelegate_;
  CompletionHandler callerCompletion_;
  SentDataBlock callerSentDataBlock_;
  RetrySelector callerRetrySEL_;
  RetryBlock callerRetryBlock_;
  bool needsManualProgress_ = false;
  uint64_t initialBodyLength_ = 0;
  uint64_t initialBodySent_ = 0;
  std::optional<plat::URL> locationURL_;
  LocationChangeBlock locationChangeBlock_;
  std::optional<plat::Data> uploadData_;
  std::string uploadFilePath_;
  int64_t uploadFileHandleLength_ = -1;
  std::string uploadMIMEType_;
  uint64_t chunkSize_ = 0;
  bool isPaused_ = false;
  bool isRestartedUpload_ = false;
  bool finished_ = false;
  uint64_t currentOffset_ = 0;
  std::optional<plat::HTTPHeaderFields> responseHeaders_;
  int32_t statusCode_ = -1;
};
