#include "libdrellmobile/base/xmlnsstack.h"

namespace vesk {

const QName XmlnsStack::kNoNamespaceName;

void XmlnsStack::DropDeclarationsFrom(size_t size) {
  // Declarations go in stack order, so the defaults they hid come back in it.
  while (default_pos_ != kNoDefault && default_pos_ >= size) default_pos_ = pxmlnsStack_[default_pos_].hidden_default;
  pxmlnsStack_.erase(pxmlnsStack_.begin() + static_cast<std::ptrdiff_t>(size), pxmlnsStack_.end());
}

template <typename Ns>
void XmlnsStack::Push(std::string_view prefix, Ns&& ns) {
  pxmlnsStack_.emplace_back(prefix, std::forward<Ns>(ns));
  if (prefix.empty()) {
    pxmlnsStack_.back().hidden_default = default_pos_;
    default_pos_ = pxmlnsStack_.size() - 1;
  }
}

void XmlnsStack::AddDeclaration(const std::string& prefix, const std::string& ns) {
  Push(prefix, QName(ns, std::string_view()));
}

void XmlnsStack::AddDeclaration(std::string_view prefix, const QName& ns) { Push(prefix, ns); }

namespace {

bool StartsWithXmlIgnoringCase(std::string_view s) {
  return s.size() >= 3 && (s[0] == 'x' || s[0] == 'X') && (s[1] == 'm' || s[1] == 'M') &&
         (s[2] == 'l' || s[2] == 'L');
}

bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

char AsciiToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

std::pair<std::string, bool> XmlnsStack::NamespaceForPrefix(const std::string& prefix) {
  const std::string* ns = FindNamespace(prefix);
  return ns ? std::pair<std::string, bool>(*ns, true) : std::pair<std::string, bool>(std::string(), false);
}

const std::string* XmlnsStack::FindNamespace(std::string_view prefix) const {
  const QName* ns = FindNamespaceName(prefix);
  return ns ? &ns->Namespace() : nullptr;
}

const QName* XmlnsStack::FindNamespaceName(std::string_view prefix) const {
  static const QName kXml(NS_XML, ""), kXmlns(NS_XMLNS, "");
  if (StartsWithXmlIgnoringCase(prefix)) {
    if (prefix == "xml") return &kXml;
    if (prefix == "xmlns") return &kXmlns;
    return nullptr;
  }
  if (prefix.empty()) return &DefaultNamespaceName();
  for (size_t pos = pxmlnsStack_.size(); pos > 0;) {
    --pos;
    if (pxmlnsStack_[pos].prefix == prefix) return &pxmlnsStack_[pos].ns;
  }
  return nullptr;
}

bool XmlnsStack::PrefixMatches(const std::string& prefix, const std::string& ns) {
  std::pair<std::string, bool> match = NamespaceForPrefix(prefix);
  return match.second && (match.first == ns);
}

std::pair<std::string, bool> XmlnsStack::PrefixForNamespace(const std::string& ns, bool isattr) {
  if (ns == NS_XML) return {"xml", true};
  if (ns == NS_XMLNS) return {"xmlns", true};
  if (isattr ? ns.empty() : PrefixMatches(std::string(), ns)) return {std::string(), true};

  for (size_t pos = pxmlnsStack_.size(); pos > 0;) {
    const Declaration& declaration = pxmlnsStack_[--pos];
    if (declaration.ns.Namespace() == ns && (!isattr || !declaration.prefix.empty()) &&
        PrefixMatches(declaration.prefix, ns)) {
      return {declaration.prefix, true};
    }
  }
  return {std::string(), false};
}

std::pair<std::string, bool> XmlnsStack::AddNewPrefix(const std::string& ns, bool isAttr) {
  if (PrefixForNamespace(ns, isAttr).second) return {std::string(), false};

  std::string base("ns");
  size_t pos = ns.size();
  size_t dot = ns.rfind('.');
  // A short suffix after the last dot (".org", ".com") is not the name.
  if (dot != std::string::npos && dot + 5 >= ns.size()) pos = dot;
  size_t end = pos;
  while (end > 0 && !IsAsciiLetter(ns[end - 1])) --end;
  size_t start = end;
  while (start > 0 && IsAsciiLetter(ns[start - 1])) --start;
  if (end > start) {
    size_t len = end - start;
    base = len <= 4 ? ns.substr(start, len) : ns.substr(start, 3);
    for (char& c : base) c = AsciiToLower(c);
    if (StartsWithXmlIgnoringCase(base)) base = "ns";
  }

  std::string result(base);
  int i = 2;
  while (NamespaceForPrefix(result).second) result = base + std::to_string(i++);

  AddDeclaration(result, ns);
  return {result, true};
}

std::string XmlnsStack::FormatName(const QName& name, bool isAttr) {
  std::string prefix(PrefixForNamespace(name.Namespace(), isAttr).first);
  if (prefix.empty()) return name.LocalPart();
  return prefix + ':' + name.LocalPart();
}

void XmlnsStack::Reset() {
  pxmlnsStack_.clear();
  pxmlnsDepthStack_.clear();
  default_pos_ = kNoDefault;
}

}  // namespace vesk
