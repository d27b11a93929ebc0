// The system messages of each kind of event: who joined (shortened to fit,
// with the grey person icon once shortened), who left, the new name, the
// switch on or off the record, the call that ended or was missed, and the
// local changes that failed to reach the server.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Conversations/KRAConversationEventSystemMessageLabel.h"

class KRMConversationMembershipJoinEvent;
class KRMConversationMembershipLeaveEvent;
class KRMConversationRenameEvent;
class KRMConversationOtrModificationEvent;
class KRMConversationTavloEvent;

class KRAMembershipJoinMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRAMembershipJoinMessageLabel> label();
  void setMembershipJoinEvent(const std::shared_ptr<KRMConversationMembershipJoinEvent>& event);
  // How many entities the message names after the last layout.
  uint32_t visibleJoinedCount() const { return visibleJoinedCount_; }
  void layoutSubviews() override;

 protected:
  KRAMembershipJoinMessageLabel() = default;
  friend class plat::View;
  void eventStateDidChange() override { setNeedsLayout(); }

 private:
  std::shared_ptr<KRMConversationMembershipJoinEvent> joinEvent_;
  uint32_t visibleJoinedCount_ = 0;
};

class KRAMembershipLeaveMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRAMembershipLeaveMessageLabel> label();
  void setMembershipLeaveEvent(const std::shared_ptr<KRMConversationMembershipLeaveEvent>& event);

 protected:
  KRAMembershipLeaveMessageLabel() = default;
  friend class plat::View;
};

class KRARenameMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRARenameMessageLabel> label();
  void setRenameEvent(const std::shared_ptr<KRMConversationRenameEvent>& event);

 protected:
  KRARenameMessageLabel() = default;
  friend class plat::View;
};

class KRAOtrModificationMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRAOtrModificationMessageLabel> label();
  void setOtrModificationEvent(const std::shared_ptr<KRMConversationOtrModificationEvent>& event);
  void updateMessage();

 protected:
  KRAOtrModificationMessageLabel() = default;
  friend class plat::View;
};

class KRALocalEventMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRALocalEventMessageLabel> label();
  void setLocalEvent(const KRMEventRef& event);
  void updateMessage();

 protected:
  KRALocalEventMessageLabel() = default;
  friend class plat::View;
};

// The call card's line: the call's icon and text, with its date.
class KRATavloEventMessageLabel : public KRAConversationEventSystemMessageLabel {
 public:
  static std::shared_ptr<KRATavloEventMessageLabel> label();
  void setTavloEvent(const std::shared_ptr<KRMConversationTavloEvent>& event);

 protected:
  KRATavloEventMessageLabel() = default;
  friend class plat::View;
};
