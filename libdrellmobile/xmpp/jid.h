// An XMPP address: node, domain and resource, prepared when it is made so
// that two JIDs naming the same address compare equal. A JID with any part
// that fails preparation is empty. A value type; use it on any thread.
#pragma once

#include <string>

namespace vesk {

class Jid {
 public:
  // The longest prepared part, in bytes.
  static constexpr size_t kMaxPartBytes = 1023;

  Jid() {}
  explicit Jid(const std::string& jid_string);
  Jid(const std::string& node, const std::string& domain, const std::string& resource);

  const std::string& node() const { return node_name_; }
  const std::string& domain() const { return domain_name_; }
  const std::string& resource() const { return resource_name_; }

  std::string Str() const;
  Jid BareJid() const;

  bool IsEmpty() const { return node_name_.empty() && domain_name_.empty() && resource_name_.empty(); }
  bool IsValid() const { return !domain_name_.empty(); }
  bool IsBare() const { return IsValid() && resource_name_.empty(); }
  bool IsFull() const { return IsValid() && !resource_name_.empty(); }

  bool BareEquals(const Jid& other) const;
  bool operator==(const Jid& other) const;
  bool operator!=(const Jid& other) const { return !operator==(other); }
  bool operator<(const Jid& other) const { return Compare(other) < 0; }
  int Compare(const Jid& other) const;

  // Each returns the prepared text, or sets *valid to false.
  static std::string PrepNode(const std::string& node, bool* valid);
  static std::string PrepDomain(const std::string& domain, bool* valid);
  static std::string PrepResource(const std::string& resource, bool* valid);

 private:
  void ValidateOrReset();

  std::string node_name_;
  std::string domain_name_;
  std::string resource_name_;
};

}  // namespace vesk
