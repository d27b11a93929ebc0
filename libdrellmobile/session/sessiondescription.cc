/*
 * Implements the lookups, additions and cleanup for the records of an offer or answer. Contents,
 * transports and groups sit in separate vectors, linked only by content name, and every lookup is
 * a linear scan that returns a pointer into the vector, or null. Such a pointer lasts until the
 * vector grows. The description destructor frees the application descriptions, so just one owner
 * may hold them.
 */
#include "libdrellmobile/session/sessiondescription.h"

#include <algorithm>

namespace corvid {

const char CN_AUDIO[] = "audio";
const char CN_VIDEO[] = "video";
const char CN_DATA[] = "data";
const char CN_OTHER[] = "main";
const char GROUP_TYPE_BUNDLE[] = "BUNDLE";
const char NS_JINGLE_RTP[] = "urn:xmpp:jingle:apps:rtp:1";

const std::string* ContentGroup::FirstContentName() const {
  return content_names_.empty() ? nullptr : &content_names_.front();
}

bool ContentGroup::HasContentName(const std::string& content_name) const {
  return std::find(content_names_.begin(), content_names_.end(), content_name) != content_names_.end();
}

// Keeps names unique in order of first insertion: adding audio, video and audio again leaves
// audio, video, and FirstContentName still returns audio.
void ContentGroup::AddContentName(const std::string& content_name) {
  if (!HasContentName(content_name)) content_names_.push_back(content_name);
}

void DeleteContentDescriptions(ContentInfos* contents) {
  for (ContentInfo& content : *contents) {
    delete content.description;
    // Cleared so that a second pass over the same contents deletes null, which does nothing,
    // instead of freed memory.
    content.description = nullptr;
  }
}

SessionDescription::~SessionDescription() { DeleteContentDescriptions(&contents_); }

const ContentInfo* SessionDescription::GetContentByName(const std::string& name) const {
  for (const ContentInfo& content : contents_) {
    if (content.name == name) return &content;
  }
  return nullptr;
}

ContentInfo* SessionDescription::GetContentByName(const std::string& name) {
  // Reuses the const search; casting const away is legal because this overload runs only on a
  // non-const object.
  return const_cast<ContentInfo*>(static_cast<const SessionDescription*>(this)->GetContentByName(name));
}

void SessionDescription::AddContent(const std::string& name, const std::string& type,
                                    ContentDescription* description) {
  // Takes over `description` and does not look for duplicates; with two contents of one name,
  // GetContentByName finds the first.
  contents_.push_back(ContentInfo(name, type, description));
}

void SessionDescription::AddContent(const std::string& name, const std::string& type, bool rejected,
                                    ContentDescription* description) {
  contents_.push_back(ContentInfo(name, type, rejected, description));
}

// Unlike AddContent, refuses a second entry for the same content and keeps the first one
// unchanged.
bool SessionDescription::AddTransportInfo(const TransportInfo& transport_info) {
  if (GetTransportInfoByName(transport_info.content_name) != nullptr) return false;
  transport_infos_.push_back(transport_info);
  return true;
}

const TransportInfo* SessionDescription::GetTransportInfoByName(const std::string& name) const {
  for (const TransportInfo& info : transport_infos_) {
    if (info.content_name == name) return &info;
  }
  return nullptr;
}

TransportInfo* SessionDescription::GetTransportInfoByName(const std::string& name) {
  return const_cast<TransportInfo*>(static_cast<const SessionDescription*>(this)->GetTransportInfoByName(name));
}

bool SessionDescription::HasGroup(const std::string& semantics) const { return GetGroupByName(semantics) != nullptr; }

// Several groups may share the same semantics, since AddGroup does not check; the first added is
// returned.
const ContentGroup* SessionDescription::GetGroupByName(const std::string& semantics) const {
  for (const ContentGroup& group : content_groups_) {
    if (group.semantics() == semantics) return &group;
  }
  return nullptr;
}

bool SessionDescription::GetTransportDescription(const SessionDescription* sdesc, const std::string& content_name,
                                                 TransportDescription* desc) {
  if (sdesc == nullptr) return false;
  const TransportInfo* info = sdesc->GetTransportInfoByName(content_name);
  if (info == nullptr) return false;
  *desc = info->description;
  return true;
}

}  // namespace corvid
