/*
 * Keeps four sync timestamps in memory and mirrors them to one dictionary in the standard user
 * defaults. Loading fills the fields from that dictionary, and every setter defined here, like
 * reset, ends in saveSyncInfo, which rewrites it whole. The group accessors share groupField, so
 * the mapping from group number to field exists once.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationSyncInfo.h"

#include <cinttypes>
#include <cstdio>

#include "Platform/Foundation/UserDefaults.h"

namespace {
constexpr const char* kInbox = "InboxGroupBackwardTimestampKey";
constexpr const char* kArchive = "ArchiveGroupBackwardTimestampKey";
constexpr const char* kInvitedKnown = "InvitedKnownBackwardTimestampKey";
constexpr const char* kForward = "ForwardTimestampKey";

// A missing key reads as 0, the same value a field has when nothing was ever stored.
int64_t read(const plat::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? 0 : it->second.int64Value();
}
}  // namespace

std::shared_ptr<KRMConversationSyncInfo> KRMConversationSyncInfo::initWithUserDefaultsKey(const std::string& key) {
  auto info = std::shared_ptr<KRMConversationSyncInfo>(new KRMConversationSyncInfo(key));
  if (auto stored = plat::UserDefaults::standardUserDefaults()->dictionaryForKey(key)) {
    // The fields are filled directly because a setter would save halfway through, overwriting
    // stored values not yet read into the object with 0.
    info->inboxGroupBackwardTimestamp_ = read(*stored, kInbox);
    info->archiveGroupBackwardTimestamp_ = read(*stored, kArchive);
    info->invitedKnownBackwardTimestamp_ = read(*stored, kInvitedKnown);
    info->forwardTimestamp_ = read(*stored, kForward);
  }
  return info;
}

void KRMConversationSyncInfo::setForwardTimestamp(int64_t timestampMicros) {
  forwardTimestamp_ = timestampMicros;
  saveSyncInfo();
}

int64_t* KRMConversationSyncInfo::groupField(int32_t group) {
  switch (group) {
    case 0:
      return &inboxGroupBackwardTimestamp_;
    case 1:
      return &archiveGroupBackwardTimestamp_;
    case 2:
      return &invitedKnownBackwardTimestamp_;
    default:
      return nullptr;
  }
}

int64_t KRMConversationSyncInfo::backwardSyncTimestampForGroup(int32_t group) const {
  auto* field = const_cast<KRMConversationSyncInfo*>(this)->groupField(group);
  return field ? *field : 0;
}

void KRMConversationSyncInfo::setBackwardSyncTimestamp_forGroup(int64_t timestampMicros, int32_t group) {
  if (auto* field = groupField(group)) {
    *field = timestampMicros;
    saveSyncInfo();
  }
}

bool KRMConversationSyncInfo::isBackwardSyncCompleteForGroup(int32_t group) const {
  // A marker of 0 is ambiguous, so the forward timestamp decides: marker 0 with forward 0 is a
  // cold start, marker 0 with forward 500 is complete. The range check is needed because unknown
  // groups also read as 0.
  return group >= 0 && group <= 2 && backwardSyncTimestampForGroup(group) == 0 && forwardTimestamp_ != 0;
}

void KRMConversationSyncInfo::setDidFullForwardSyncSinceOnline(bool value) {
  didFullForwardSyncSinceOnline_ = value;
  saveSyncInfo();
}

void KRMConversationSyncInfo::reset() {
  inboxGroupBackwardTimestamp_ = archiveGroupBackwardTimestamp_ = invitedKnownBackwardTimestamp_ = 0;
  forwardTimestamp_ = mostRecentForwardSyncEventTimestamp_ = 0;
  didFullForwardSyncSinceOnline_ = false;
  saveSyncInfo();
}

void KRMConversationSyncInfo::saveSyncInfo() {
  // The full-forward flag and the newest event timestamp are not in the dictionary, so a loaded
  // object starts with false and 0.
  plat::Dictionary d;
  d[kInbox] = plat::Value(inboxGroupBackwardTimestamp_);
  d[kArchive] = plat::Value(archiveGroupBackwardTimestamp_);
  d[kInvitedKnown] = plat::Value(invitedKnownBackwardTimestamp_);
  d[kForward] = plat::Value(forwardTimestamp_);
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setObject_forKey(plat::Value(std::move(d)), key_);
  defaults->synchronize();
}

std::string KRMConversationSyncInfo::description() const {
  // Four numbers of at most 20 characters plus 46 characters of labels and the terminator need 127
  // bytes, so 160 holds any values.
  char text[160];
  std::snprintf(text, sizeof text, "InboxBSTS: %" PRId64 " ArchiveBSTS: %" PRId64 " InvitedBSTS: %" PRId64
                                   " FSTS: %" PRId64,
                inboxGroupBackwardTimestamp_, archiveGroupBackwardTimestamp_, invitedKnownBackwardTimestamp_,
                forwardTimestamp_);
  return text;
}
