// The namespace declarations in scope while printing or parsing: (prefix,
// namespace) pairs in declaration order with frame marks. One stack serves a
// whole stream; PushFrame and PopFrame must balance. Each namespace is held
// as a QName (with no local part) so that names resolved against it share
// its text.
//
// Not thread-safe; owned by whoever prints or parses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libdrellmobile/base/qname.h"

namespace vesk {

class XmlnsStack {
 public:
  XmlnsStack() {}

  // Once per element while parsing or printing, so kept inline.
  void PushFrame() { pxmlnsDepthStack_.push_back(pxmlnsStack_.size()); }
  // True when the frame held declarations (so lookups may now answer
  // differently).
  bool PopFrame() {
    if (pxmlnsDepthStack_.empty()) return false;
    size_t prev_size = pxmlnsDepthStack_.back();
    pxmlnsDepthStack_.pop_back();
    if (prev_size >= pxmlnsStack_.size()) return false;
    DropDeclarationsFrom(prev_size);
    return true;
  }

  void AddDeclaration(const std::string& prefix, const std::string& ns);
  // The same with the namespace already held by `ns` (shared, not copied).
  void AddDeclaration(std::string_view prefix, const QName& ns);

  // (namespace, found).
  std::pair<std::string, bool> NamespaceForPrefix(const std::string& prefix);
  // The same without copies: the namespace as held here (valid until the
  // stack changes), or null when the prefix is not declared.
  const std::string* FindNamespace(std::string_view prefix) const;
  // The namespace as a QName with no local part, to share with the names
  // resolved against it; null when the prefix is not declared.
  const QName* FindNamespaceName(std::string_view prefix) const;
  // The default namespace in scope (the empty one when none is declared),
  // without a search: most names a parser resolves are unprefixed.
  const QName& DefaultNamespaceName() const {
    return default_pos_ == kNoDefault ? kNoNamespaceName : pxmlnsStack_[default_pos_].ns;
  }
  bool PrefixMatches(const std::string& prefix, const std::string& ns);
  // (prefix, found).
  std::pair<std::string, bool> PrefixForNamespace(const std::string& ns, bool isAttr);
  // (prefix, added): the prefix a printer invents for an undeclared namespace.
  std::pair<std::string, bool> AddNewPrefix(const std::string& ns, bool isAttr);
  std::string FormatName(const QName& name, bool isAttr);

  void Reset();

 private:
  void DropDeclarationsFrom(size_t size);

  static constexpr size_t kNoDefault = static_cast<size_t>(-1);
  static const QName kNoNamespaceName;

  struct Declaration {
    Declaration(std::string_view p, QName&& n) : prefix(p), ns(std::move(n)) {}
    // Shares the namespace of `n` in place, without a name to move from.
    // Most declarations are of the default namespace, whose empty prefix
    // needs no copy.
    Declaration(std::string_view p, const QName& n) : ns(n, std::string_view()) {
      if (!p.empty()) prefix.assign(p.data(), p.size());
    }
    std::string prefix;
    QName ns;  // local part empty
    // For a default declaration: the position of the default it hides
    // (kNoDefault for none), in force again once this one is dropped.
    size_t hidden_default = kNoDefault;
  };
  // Appends a declaration, keeping the default namespace's position.
  template <typename Ns>
  void Push(std::string_view prefix, Ns&& ns);

  std::vector<Declaration> pxmlnsStack_;
  std::vector<size_t> pxmlnsDepthStack_;
  // The position of the innermost default declaration, or kNoDefault.
  size_t default_pos_ = kNoDefault;
};

}  // namespace vesk
