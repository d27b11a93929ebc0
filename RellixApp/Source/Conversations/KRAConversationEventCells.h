// The rows of the conversation screen's event table: the cell base with its
// delegate, the one-line system messages (join, leave, rename, call,
// off-the-record, local failures, unknown events), the read-watermark row,
// and the table of cell classes the event table sizes and makes rows with.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Tables/KRFConversationDisplayItems.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

class KRMConversation;
class KRMPerson;
class KRMPhotoAttachment;
class KRAConversationEventTableCellView;

class KRAConversationEventTableCellDelegate {
 public:
  virtual ~KRAConversationEventTableCellDelegate() = default;
  virtual void conversationEventTableCell_didSelectLinkWithURL(KRAConversationEventTableCellView& cell,
                                                              const std::string& URL) = 0;
  virtual void conversationEventTableCell_didSelectPhotoAttachment(
      KRAConversationEventTableCellView& cell, const std::shared_ptr<KRMPhotoAttachment>& attachment) = 0;
  virtual void conversationEventTableCell_didSelectViewProfileForPerson(KRAConversationEventTableCellView& cell,
                                                                       const std::shared_ptr<KRMPerson>& person) = 0;
};

class KRAConversationEventTableCellView : public plat::TableViewCell {
 public:
  virtual void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation);
  std::shared_ptr<KRAConversationEventTableCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRAConversationEventTableCellDelegate> delegate) { delegate_ = std::move(delegate); }

 protected:
  KRAConversationEventTableCellView() = default;
  friend class plat::View;
  // A system-message row: the conversation's background, not selectable.
  void configureSystemMessageCell(const std::string& reuseIdentifier);

 private:
  std::weak_ptr<KRAConversationEventTableCellDelegate> delegate_;
};

// One cell class: its name (also the reuse identifier), its sizing and
// its maker.
struct KRAConversationEventCellClass {
  std::string name;
  std::function<float(float width)> minimumHeightForWidth;
  std::function<float(float width, const KRFDisplayItem& data)> heightForWidth_withData;
  std::function<std::shared_ptr<KRAConversationEventTableCellView>()> make;
};

// The nine classes, in the order the event table registers them.
const std::vector<KRAConversationEventCellClass>& KRAConversationEventCellClasses();
// The class for an event type (nullptr for a type without a cell).
const KRAConversationEventCellClass* KRAConversationEventCellClassForEventType(int32_t eventType);
// The class a row's data is shown with: events by type, aggregations as
// chat messages, watermarks by their own; nullptr for none.
const KRAConversationEventCellClass* KRAConversationEventCellClassForData(const KRFDisplayItem& data);
