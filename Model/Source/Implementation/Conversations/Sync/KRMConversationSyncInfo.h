// How far an account's conversations are synced: for the inbox, the archive
// and the invitations from known people, where the next backward page ends
// (0: the group is complete), and the server time of the last forward
// step (0: nothing synced yet, a cold start). Kept as one dictionary in the
// standard user defaults under the account's key, written at every change.
//
// Queue: the sync queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KRMConversationSyncInfo {
 public:
  static std::shared_ptr<KRMConversationSyncInfo> initWithUserDefaultsKey(const std::string& key);

  int64_t forwardTimestamp() const { return forwardTimestamp_; }
  void setForwardTimestamp(int64_t timestampMicros);
  // Groups 0 to 2; 0 for any other.
  int64_t backwardSyncTimestampForGroup(int32_t group) const;
  void setBackwardSyncTimestamp_forGroup(int64_t timestampMicros, int32_t group);
  bool isBackwardSyncCompleteForGroup(int32_t group) const;
  bool isColdStart() const { return forwardTimestamp_ == 0; }

  bool didFullForwardSyncSinceOnline() const { return didFullForwardSyncSinceOnline_; }
  void setDidFullForwardSyncSinceOnline(bool value);
  int64_t mostRecentForwardSyncEventTimestamp() const { return mostRecentForwardSyncEventTimestamp_; }
  void setMostRecentForwardSyncEventTimestamp(int64_t value) { mostRecentForwardSyncEventTimestamp_ = value; }

  void reset();
  void saveSyncInfo();
  std::string description() const;

 private:
  explicit KRMConversationSyncInfo(std::string key) : key_(std::move(key)) {}
  int64_t* groupField(int32_t group);

  std::string key_;
  int64_t inboxGroupBackwardTimestamp_ = 0;
  int64_t archiveGroupBackwardTimestamp_ = 0;
  int64_t invitedKnownBackwardTimestamp_ = 0;
  int64_t forwardTimestamp_ = 0;
  bool didFullForwardSyncSinceOnline_ = false;
  int64_t mostRecentForwardSyncEventTimestamp_ = 0;
};
