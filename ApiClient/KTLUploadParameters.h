// Data to upload with a query: bytes or a file, its MIME type, the location
// of an upload already begun (to resume it), a file-name hint and whether
// the upload goes without the call's JSON body. Properties are atomic.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/URL.h"

class KTLUploadParameters {
 public:
  static std::shared_ptr<KTLUploadParameters> uploadParametersWithData_MIMEType(plat::Data data, std::string mimeType);
  // The upload reads the file at `filePath` when its chunks go.
  static std::shared_ptr<KTLUploadParameters> uploadParametersWithFileHandle_MIMEType(std::string filePath,
                                                                                      std::string mimeType);
  KTLUploadParameters() = default;

  std::string MIMEType() const;
  void setMIMEType(std::string type);
  std::shared_ptr<const plat::Data> data() const;
  void setData(std::shared_ptr<const plat::Data> data);
  // The path of the file to upload instead of bytes.
  std::optional<std::string> fileHandle() const;
  void setFileHandle(std::optional<std::string> filePath);
  std::optional<plat::URL> uploadLocationURL() const;
  void setUploadLocationURL(std::optional<plat::URL> url);
  std::optional<std::string> slug() const;
  void setSlug(std::optional<std::string> slug);
  bool shouldSendUploadOnly() const;
  void setShouldSendUploadOnly(bool only);

  std::shared_ptr<KTLUploadParameters> copy() const;
  // "KTLUploadParameters 0x...: {MIMEType:image/jpeg, data:10 bytes}"
  std::string description() const;

 private:
  mutable std::mutex mutex_;
  std::string MIMEType_;
  std::shared_ptr<const plat::Data> data_;
  std::optional<std::string> fileHandle_;
  std::optional<plat::URL> uploadLocationURL_;
  std::optional<std::string> slug_;
  bool shouldSendUploadOnly_ = false;
};
