// Qualified XML names: a namespace and a local part. StaticQName is the
// constant form the vocabulary tables of the XMPP and session layers use;
// every operation that takes a name accepts either.
//
// Plain values; no thread affinity.
#pragma once

#include <string>

namespace vesk {

struct StaticQName {
  const char* const ns;
  const char* const local;
};

class QName {
 public:
  QName() {}
  QName(const std::string& ns, const std::string& local) : namespace_(ns), local_part_(local) {}
  QName(const StaticQName& name) : namespace_(name.ns), local_part_(name.local) {}  // NOLINT: implicit by design
  QName(const QName&) = default;
  QName& operator=(const QName&) = default;

  const std::string& Namespace() const { return namespace_; }
  const std::string& LocalPart() const { return local_part_; }
  // "ns:local", or the local part alone without a namespace.
  std::string Merged() const;
  // Local part first, then the namespace.
  int Compare(const QName& other) const;
  bool IsEmpty() const { return namespace_.empty() && local_part_.empty(); }

  bool operator==(const QName& other) const { return Compare(other) == 0; }
  bool operator!=(const QName& other) const { return Compare(other) != 0; }
  bool operator<(const QName& other) const { return Compare(other) < 0; }

 private:
  std::string namespace_;
  std::string local_part_;
};

inline bool operator==(const StaticQName& a, const QName& b) { return QName(a) == b; }
inline bool operator==(const QName& a, const StaticQName& b) { return a == QName(b); }

extern const char NS_XML[];
extern const char NS_XMLNS[];
extern const StaticQName kXmlnsAttrName;

}  // namespace vesk
