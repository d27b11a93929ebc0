// Qualified XML names: a namespace and a local part. StaticQName is the
// constant form the vocabulary tables of the XMPP and session layers use;
// every operation that takes a name accepts either.
//
// A stream uses a handful of namespaces for thousands of names, so the
// namespace text is held once and shared by every QName copied or resolved
// from it (copying a name copies a pointer); the local part is a plain
// string, short enough to sit inside it.
//
// Plain values; no thread affinity: the shared namespace is immutable and
// counted atomically, so names may be copied on several threads at once.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk {

struct StaticQName {
  const char* const ns;
  const char* const local;
};

class QName {
 public:
  QName() noexcept : namespace_(nullptr) {}
  QName(std::string_view ns, std::string_view local)
      : namespace_(ns.empty() ? nullptr : new SharedText(ns)), local_part_(local) {}
  QName(const StaticQName& name);  // NOLINT: implicit by design
  // The namespace of `ns_of`, shared rather than copied, with another local part.
  QName(const QName& ns_of, std::string_view local) : namespace_(Share(ns_of.namespace_)), local_part_(local) {}
  QName(const QName& other) : namespace_(Share(other.namespace_)), local_part_(other.local_part_) {}
  QName(QName&& other) noexcept : namespace_(other.namespace_), local_part_(std::move(other.local_part_)) {
    other.namespace_ = nullptr;
  }
  QName& operator=(const QName& other);
  QName& operator=(QName&& other) noexcept;
  ~QName() { Release(namespace_); }

  const std::string& Namespace() const { return namespace_ ? namespace_->text : kNoNamespace; }
  const std::string& LocalPart() const { return local_part_; }
  // "ns:local", or the local part alone without a namespace.
  std::string Merged() const;
  // Local part first, then the namespace.
  int Compare(const QName& other) const;
  bool IsEmpty() const { return namespace_ == nullptr && local_part_.empty(); }

  bool operator==(const QName& other) const {
    return local_part_ == other.local_part_ &&
           (namespace_ == other.namespace_ || Namespace() == other.Namespace());
  }
  bool operator!=(const QName& other) const { return !(*this == other); }
  bool operator<(const QName& other) const { return Compare(other) < 0; }
  // Compared in place, without building a QName from the constant.
  bool Equals(const StaticQName& other) const {
    return local_part_ == other.local && std::strcmp(Namespace().c_str(), other.ns) == 0;
  }

 private:
  struct SharedText {
    explicit SharedText(std::string_view t) : refs(1), text(t) {}
    std::atomic<unsigned> refs;
    const std::string text;
  };
  static SharedText* Share(SharedText* shared) {
    if (shared) shared->refs.fetch_add(1, std::memory_order_relaxed);
    return shared;
  }
  static void Release(SharedText* shared) {
    if (shared && shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
  }
  static const std::string kNoNamespace;

  // Null for the empty namespace.
  SharedText* namespace_;
  std::string local_part_;
};

inline bool operator==(const StaticQName& a, const QName& b) { return b.Equals(a); }
inline bool operator==(const QName& a, const StaticQName& b) { return a.Equals(b); }

extern const char NS_XML[];
extern const char NS_XMLNS[];
extern const StaticQName kXmlnsAttrName;

}  // namespace vesk
