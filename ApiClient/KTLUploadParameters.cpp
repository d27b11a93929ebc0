#include "ApiClient/KTLUploadParameters.h"

#include <cstdio>

std::shared_ptr<KTLUploadParameters> KTLUploadParameters::uploadParametersWithData_MIMEType(plat::Data data,
                                                                                          std::string mimeType) {
  auto p = std::make_shared<KTLUploadParameters>();
  p->setData(std::make_shared<const plat::Data>(std::move(data)));
  p->setMIMEType(std::move(mimeType));
  return p;
}

std::shared_ptr<KTLUploadParameters> KTLUploadParameters::uploadParametersWithFileHandle_MIMEType(
    std::string filePath, std::string mimeType) {
  auto p = std::make_shared<KTLUploadParameters>();
  p->setFileHandle(std::move(filePath));
  p->setMIMEType(std::move(mimeType));
  return p;
}

#define KTL_ATOMIC_PROPERTY(Type, getter, setter, field) \
  Type KTLUploadParameters::getter() const {             \
    std::lock_guard<std::mutex> lock(mutex_);            \
    return field;                                        \
  }                                                      \
  void KTLUploadParameters::setter(Type value) {         \
    std::lock_guard<std::mutex> lock(mutex_);            \
    field = std::move(value);                            \
  }

KTL_ATOMIC_PROPERTY(std::string, MIMEType, setMIMEType, MIMEType_)
KTL_ATOMIC_PROPERTY(std::shared_ptr<const plat::Data>, data, setData, data_)
KTL_ATOMIC_PROPERTY(std::optional<std::string>, fileHandle, setFileHandle, fileHandle_)
KTL_ATOMIC_PROPERTY(std::optional<plat::URL>, uploadLocationURL, setUploadLocationURL, uploadLocationURL_)
KTL_ATOMIC_PROPERTY(std::optional<std::string>, slug, setSlug, slug_)
KTL_ATOMIC_PROPERTY(bool, shouldSendUploadOnly, setShouldSendUploadOnly, shouldSendUploadOnly_)
#undef KTL_ATOMIC_PROPERTY

std::shared_ptr<KTLUploadParameters> KTLUploadParameters::copy() const {
  auto p = std::make_shared<KTLUploadParameters>();
  std::lock_guard<std::mutex> lock(mutex_);
  p->MIMEType_ = MIMEType_;
  p->data_ = data_;
  p->fileHandle_ = fileHandle_;
  p->uploadLocationURL_ = uploadLocationURL_;
  p->slug_ = slug_;
  p->shouldSendUploadOnly_ = shouldSendUploadOnly_;
  return p;
}

std::string KTLUploadParameters::description() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string fields = "MIMEType:" + MIMEType_;
  if (data_) fields += ", data:" + std::to_string(static_cast<unsigned long long>(data_->size())) + " bytes";
  if (fileHandle_) fields += ", fileHandle:" + *fileHandle_;
  if (uploadLocationURL_) fields += ", uploadLocation:" + uploadLocationURL_->absoluteString();
  if (slug_) fields += ", slug:" + *slug_;
  if (shouldSendUploadOnly_) fields += ", shouldSendUploadOnly";
  char head[96];
  std::snprintf(head, sizeof head, "KTLUploadParameters %p: {", static_cast<const void*>(this));
  return head + fields + "}";
}
