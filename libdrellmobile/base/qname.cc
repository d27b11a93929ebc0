#include "libdrellmobile/base/qname.h"

namespace vesk {

const char NS_XML[] = "http://www.w3.org/XML/1998/namespace";
const char NS_XMLNS[] = "http://www.w3.org/2000/xmlns/";
const StaticQName kXmlnsAttrName = {"", "xmlns"};

// Constant-initialised, so a name used by another file's static constructors
// still finds it.
constinit const std::string QName::kNoNamespace;

QName::QName(const StaticQName& name)
    : namespace_(*name.ns ? new SharedText(name.ns) : nullptr), local_part_(name.local) {}

QName& QName::operator=(const QName& other) {
  if (this != &other) {
    SharedText* shared = Share(other.namespace_);
    Release(namespace_);
    namespace_ = shared;
    local_part_ = other.local_part_;
  }
  return *this;
}

QName& QName::operator=(QName&& other) noexcept {
  if (this != &other) {
    Release(namespace_);
    namespace_ = other.namespace_;
    other.namespace_ = nullptr;
    local_part_ = std::move(other.local_part_);
  }
  return *this;
}

std::string QName::Merged() const {
  if (namespace_ == nullptr) return local_part_;
  return namespace_->text + ":" + local_part_;
}

int QName::Compare(const QName& other) const {
  int result = local_part_.compare(other.local_part_);
  if (result != 0 || namespace_ == other.namespace_) return result;
  return Namespace().compare(other.Namespace());
}

}  // namespace vesk
