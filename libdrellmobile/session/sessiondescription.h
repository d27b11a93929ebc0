// The records of one offer or answer: contents with their application
// descriptions, the transport of each content, and the content groups.
//
// Plain data owned and used on the signaling thread; nothing is locked.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/p2p/transportdescription.h"

namespace corvid {

extern const char CN_AUDIO[];
extern const char CN_VIDEO[];
extern const char CN_DATA[];
extern const char CN_OTHER[];
extern const char GROUP_TYPE_BUNDLE[];
extern const char NS_JINGLE_RTP[];

class ContentDescription {
 public:
  virtual ~ContentDescription() {}
  // A new copy of the same concrete type, owned by the caller.
  virtual ContentDescription* Copy() const = 0;
};

struct ContentInfo {
  ContentInfo() : rejected(false), description(nullptr) {}
  ContentInfo(const std::string& name, const std::string& type, ContentDescription* description)
      : name(name), type(type), rejected(false), description(description) {}
  ContentInfo(const std::string& name, const std::string& type, bool rejected, ContentDescription* description)
      : name(name), type(type), rejected(rejected), description(description) {}

  std::string name;
  std::string type;
  bool rejected;
  // Not owned here: the session description or message record holding the
  // content owns it, so copying this record copies only the pointer.
  ContentDescription* description;
};

typedef std::vector<ContentInfo> ContentInfos;
typedef std::vector<TransportInfo> TransportInfos;
typedef std::vector<std::string> ContentNames;

class ContentGroup {
 public:
  explicit ContentGroup(const std::string& semantics) : semantics_(semantics) {}

  const std::string& semantics() const { return semantics_; }
  const ContentNames& content_names() const { return content_names_; }

  const std::string* FirstContentName() const;
  bool HasContentName(const std::string& content_name) const;
  void AddContentName(const std::string& content_name);

 private:
  std::string semantics_;
  ContentNames content_names_;
};

typedef std::vector<ContentGroup> ContentGroups;

// Deletes each content description it holds when destroyed.
void DeleteContentDescriptions(ContentInfos* contents);

class SessionDescription {
 public:
  SessionDescription() {}
  // Takes the contents together with their descriptions.
  SessionDescription(const ContentInfos& contents, const TransportInfos& transports, const ContentGroups& groups)
      : contents_(contents), transport_infos_(transports), content_groups_(groups) {}
  ~SessionDescription();
  SessionDescription(const SessionDescription&) = delete;
  SessionDescription& operator=(const SessionDescription&) = delete;

  const ContentInfos& contents() const { return contents_; }
  const TransportInfos& transport_infos() const { return transport_infos_; }
  const ContentGroups& groups() const { return content_groups_; }

  const ContentInfo* GetContentByName(const std::string& name) const;
  ContentInfo* GetContentByName(const std::string& name);
  void AddContent(const std::string& name, const std::string& type, ContentDescription* description);
  void AddContent(const std::string& name, const std::string& type, bool rejected, ContentDescription* description);

  bool AddTransportInfo(const TransportInfo& transport_info);
  const TransportInfo* GetTransportInfoByName(const std::string& name) const;
  TransportInfo* GetTransportInfoByName(const std::string& name);

  bool HasGroup(const std::string& semantics) const;
  const ContentGroup* GetGroupByName(const std::string& semantics) const;
  void AddGroup(const ContentGroup& group) { content_groups_.push_back(group); }

  // Copies the content's transport description into `desc`; false (and
  // `desc` untouched) when `sdesc` is null or has no transport for it.
  static bool GetTransportDescription(const SessionDescription* sdesc, const std::string& content_name,
                                      TransportDescription* desc);

 private:
  ContentInfos contents_;
  TransportInfos transport_infos_;
  ContentGroups content_groups_;
};

}  // namespace corvid
