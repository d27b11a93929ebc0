#include "libdrellmobile/base/qname.h"

namespace vesk {

const char NS_XML[] = "http://www.w3.org/XML/1998/namespace";
const char NS_XMLNS[] = "http://www.w3.org/2000/xmlns/";
const StaticQName kXmlnsAttrName = {"", "xmlns"};

std::string QName::Merged() const {
  if (namespace_.empty()) return local_part_;
  return namespace_ + ":" + local_part_;
}

int QName::Compare(const QName& other) const {
  int result = local_part_.compare(other.local_part_);
  if (result != 0) return result;
  return namespace_.compare(other.namespace_);
}

}  // namespace vesk
