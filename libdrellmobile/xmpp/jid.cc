/*
 * Splits an address into node, domain and resource, and checks and normalises each part with its
 * Prep function. One bad part empties all three, so an object holds either a complete valid
 * address or nothing, and an empty domain is the mark of nothing. Because node and domain are
 * stored with ASCII letters in lower case, the comparisons can work on plain bytes.
 */
#include "libdrellmobile/xmpp/jid.h"

#include <cctype>

namespace vesk {

Jid::Jid(const std::string& jid_string) {
  if (jid_string.empty()) return;

  size_t slash = jid_string.find('/');
  std::string resource = slash == std::string::npos ? std::string() : jid_string.substr(slash + 1);
  std::string before_slash = jid_string.substr(0, slash);
  // An at sign after the first slash belongs to the resource.
  size_t at = before_slash.find('@');
  std::string node = at == std::string::npos ? std::string() : before_slash.substr(0, at);
  // Only the first at sign splits; in a@b@c the domain becomes b@c, which PrepDomain refuses,
  // leaving the Jid empty.
  std::string domain = at == std::string::npos ? before_slash : before_slash.substr(at + 1);

  bool valid_node = true, valid_domain = true, valid_resource = true;
  node_name_ = PrepNode(node, &valid_node);
  domain_name_ = PrepDomain(domain, &valid_domain);
  resource_name_ = PrepResource(resource, &valid_resource);
  if (!valid_node || !valid_domain || !valid_resource) {
    node_name_.clear();
    domain_name_.clear();
    resource_name_.clear();
  }
}

Jid::Jid(const std::string& node, const std::string& domain, const std::string& resource) {
  bool valid_node = true, valid_domain = true, valid_resource = true;
  node_name_ = PrepNode(node, &valid_node);
  domain_name_ = PrepDomain(domain, &valid_domain);
  resource_name_ = PrepResource(resource, &valid_resource);
  if (!valid_node || !valid_domain || !valid_resource) {
    node_name_.clear();
    domain_name_.clear();
    resource_name_.clear();
  }
}

std::string Jid::Str() const {
  if (domain_name_.empty()) return std::string();
  std::string ret;
  if (!node_name_.empty()) {
    ret = node_name_;
    ret += '@';
  }
  ret += domain_name_;
  if (!resource_name_.empty()) {
    ret += '/';
    ret += resource_name_;
  }
  return ret;
}

// Copies the stored parts directly, as they have already been through the Prep functions.
Jid Jid::BareJid() const {
  if (domain_name_.empty()) return Jid();
  Jid bare;
  bare.node_name_ = node_name_;
  bare.domain_name_ = domain_name_;
  return bare;
}

// Two empty Jids count as equal here, so test for an empty one first where that matters.
bool Jid::BareEquals(const Jid& other) const {
  return other.node_name_ == node_name_ && other.domain_name_ == domain_name_;
}

bool Jid::operator==(const Jid& other) const {
  return other.node_name_ == node_name_ && other.domain_name_ == domain_name_ &&
         other.resource_name_ == resource_name_;
}

// Orders by node, then domain, then resource, and gives 0 exactly when operator== holds.
int Jid::Compare(const Jid& other) const {
  int r = node_name_.compare(other.node_name_);
  if (r) return r;
  r = domain_name_.compare(other.domain_name_);
  if (r) return r;
  return resource_name_.compare(other.resource_name_);
}

// An empty node is valid, which lets an address consist of a domain alone. Failure is told by the
// flag, since the returned text is empty in both cases.
std::string Jid::PrepNode(const std::string& node, bool* valid) {
  *valid = false;
  std::string result;
  result.reserve(node.size());
  for (unsigned char ch : node) {
    // Every control byte is refused (not only the lower ones), as are the
    // characters an address reserves.
    if (ch < 0x20 || ch == 0x7f) return std::string();
    switch (ch) {
      case ' ':
      case '"':
      case '&':
      case '\'':
      case '/':
      case ':':
      case '<':
      case '>':
      case '@':
        return std::string();
    }
    if (ch >= 'A' && ch <= 'Z') {
      result += static_cast<char>(ch - 'A' + 'a');
    } else if (ch >= 0x80) {
      result += static_cast<char>(std::tolower(ch));
    } else {
      result += static_cast<char>(ch);
    }
  }
  if (result.size() > kMaxPartBytes) return std::string();
  *valid = true;
  return result;
}

// Unlike the other two parts, a domain may not be empty. It is checked label by label between
// dots: 1 to 63 bytes each, with no hyphen at either end.
std::string Jid::PrepDomain(const std::string& domain, bool* valid) {
  *valid = false;
  if (domain.empty()) return std::string();
  std::string result;
  result.reserve(domain.size());
  size_t start = 0;
  while (true) {
    size_t dot = domain.find('.', start);
    size_t end = dot == std::string::npos ? domain.size() : dot;
    size_t len = end - start;
    // Catches doubled, leading and trailing dots: "example.com." ends in a label of length 0 and
    // is refused.
    if (len == 0 || len > 63) return std::string();
    if (domain[start] == '-' || domain[end - 1] == '-') return std::string();
    for (size_t i = start; i < end; ++i) {
      unsigned char ch = static_cast<unsigned char>(domain[i]);
      if (ch >= 'A' && ch <= 'Z') {
        result += static_cast<char>(ch - 'A' + 'a');
      } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch >= 0x80) {
        result += static_cast<char>(ch);
      } else {
        return std::string();
      }
    }
    if (dot == std::string::npos) break;
    result += '.';
    start = dot + 1;
  }
  if (result.size() > kMaxPartBytes) return std::string();
  *valid = true;
  return result;
}

// Case is kept, so the resources Ann and ann are different; an empty resource is valid.
std::string Jid::PrepResource(const std::string& resource, bool* valid) {
  *valid = false;
  // Control bytes are refused rather than turned into zero bytes, which
  // would cut the address short wherever it is used as C text.
  for (unsigned char ch : resource) {
    if (ch < 0x20 || ch == 0x7f) return std::string();
  }
  if (resource.size() > kMaxPartBytes) return std::string();
  *valid = true;
  return resource;
}

}  // namespace vesk
