/*
 * Supplies the cells of a conversation's event table and the list that says which cell shows which
 * data. KRAConversationEventCellClassForData picks an entry for a row's data; the entry can give
 * the row's height without a cell and makes a cell on demand. A cell is made empty, filled by
 * setData_forConversation, possibly again and again with other data, and places its content in
 * layoutSubviews. The cells here ignore data they cannot show and keep what they had. The lookups
 * go by position in the list, so its order and their indices must change together.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventCells.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventMessageLabels.h"
#include "RellixApp/Source/Conversations/KRAConversationEventTavloContentView.h"

// Does nothing by default; a cell that shows data overrides it.
void KRAConversationEventTableCellView::setData_forConversation(const KRFDisplayItem&,
                                                                const std::shared_ptr<KRMConversation>&) {}

// Shared setup for the one-line rows and the call card. It turns selection off, so a cell that
// wants to be selectable must set its style after this call.
void KRAConversationEventTableCellView::configureSystemMessageCell(const std::string& reuseIdentifier) {
  configure(plat::TableViewCellStyle::Default, reuseIdentifier);
  setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
}

namespace {

constexpr float kRowSideMargin = 14;
constexpr float kDividerHeight = 1;

// States below the KRAEventStateFailedBelow limit count as failed, the limit itself does not. A
// null event has not failed, which covers a cell that has no data yet.
bool failed(const KRMEventRef& event) { return event && event->eventState() < KRAEventStateFailedBelow; }

// A row of one system message that follows its event: a failed event's
// row can be selected (to retry or remove it), a sent one cannot.
template <class Label, class Event>
class ObservedLabelCell : public KRAConversationEventTableCellView, public KRMConversationObserver {
 public:
  using Setter = void (Label::*)(const std::shared_ptr<Event>&);
  // The setter is the Label method that takes the event, so one template serves labels whose
  // methods have different names. It has to be stored before any data arrives, because
  // setData_forConversation calls through it.
  static std::shared_ptr<ObservedLabelCell> make(const std::string& name, Setter setter) {
    auto cell = plat::View::make<ObservedLabelCell>(plat::Rect{});
    cell->configureSystemMessageCell(name);
    cell->setter_ = setter;
    cell->label_ = Label::label();
    cell->contentView()->addSubview(cell->label_);
    return cell;
  }
  // Binds the cell to an event. Data that holds no event of type Event changes nothing, nor does
  // the event already shown; later changes to that one arrive through conversation_eventChanged.
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override {
    const auto* item = std::get_if<KRMEventRef>(&data);
    auto event = item ? std::dynamic_pointer_cast<Event>(*item) : nullptr;
    if (!event || event == event_) return;
    event_ = event;
    // The event's own conversation is the one to observe, and the conversation passed in stands in
    // only when the event has none. The label is given the one passed in either way.
    auto target = event->conversation() ? event->conversation() : conversation;
    if (target != observed_) {
      // Leaves the old conversation before joining the new one, so the cell hears from one at a
      // time. When the next event belongs to the same conversation, the registration stays as it
      // is and is not doubled.
      if (observed_) observed_->removeObserver(observer());
      observed_ = target;
      if (observed_) observed_->addObserver(observer());
    }
    label_->setConversation(conversation);
    ((*label_).*setter_)(event);
    updateSelectionStyle();
    setNeedsLayout();
  }
  // The conversation reports changes to any of its events, so all but the bound one are ignored. A
  // changed state can turn a sent event into a failed one or back, hence the new selection style.
  void conversation_eventChanged(const ConversationRef&, const KRMEventRef& event) override {
    if (!event || event != event_) return;
    updateSelectionStyle();
    // Decided at compile time, so the other labels need no updateMessage method. Their text stays
    // as it was set; only the style above follows the event.
    if constexpr (std::is_same_v<Label, KRAOtrModificationMessageLabel>) {
      label_->updateMessage();
      setNeedsLayout();
    }
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    const plat::Rect bounds = contentView()->bounds();
    if constexpr (std::is_same_v<Label, KRAOtrModificationMessageLabel>) {
      // The text interrupts a line drawn across the row.
      const float centreY = std::floor(bounds.size.height / 2);
      // In a content view of 320 by 31, centreY is 15 and the line is 306 wide, from x = 7 and y =
      // 14.5. A view narrower than the margin gives a width of 0, not a negative one.
      const float lineWidth = std::max(0.f, bounds.size.width - kRowSideMargin);
      divider()->setFrame(plat::Rect{{std::floor((bounds.size.width - lineWidth) / 2), centreY - kDividerHeight / 2},
                                     {lineWidth, kDividerHeight}});
      // The label is only as wide as its text, so the line shows on both sides: a text 100 wide
      // starts at 110 of 320. A longer text is cut to the row's width and covers the line.
      plat::Size size = label_->sizeThatFits(bounds.size);
      size.width = std::min(size.width, bounds.size.width);
      label_->setFrame(plat::Rect{{std::floor((bounds.size.width - size.width) / 2), centreY - size.height / 2}, size});
    } else {
      label_->setFrame(bounds);
    }
    // Lays out the label's own content now, at the frame just given to it.
    label_->layoutIfNeeded();
  }
  const std::shared_ptr<Label>& label() const { return label_; }

 protected:
  ObservedLabelCell() = default;
  friend class plat::View;

 private:
  // Gives the same object each time, so removeObserver takes off what addObserver put on. The cell
  // must be owned by a shared_ptr, or shared_from_this throws.
  std::shared_ptr<KRMObserver> observer() {
    return std::dynamic_pointer_cast<KRMObserver>(shared_from_this());
  }
  // Made on first use, and only the off-the-record layout asks for it, so the other cells never
  // carry a line. It goes below the label so that the text is drawn over it.
  const std::shared_ptr<plat::View>& divider() {
    if (!divider_) {
      divider_ = plat::View::viewWithFrame(plat::Rect{});
      divider_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationEventTitle));
      contentView()->insertSubview_belowSubview(divider_, label_);
    }
    return divider_;
  }
  void updateSelectionStyle() {
    setSelectionStyle(failed(event_) ? plat::TableViewCellSelectionStyle::Blue : plat::TableViewCellSelectionStyle::None);
  }

  Setter setter_ = nullptr;
  std::shared_ptr<Label> label_;
  // The event on show, compared by pointer to skip repeated data and to filter changes.
  std::shared_ptr<Event> event_;
  // Held strongly so that the cell can still take itself off this conversation when it moves to
  // another.
  std::shared_ptr<KRMConversation> observed_;
  std::shared_ptr<plat::View> divider_;
};

// A local change that failed to reach the server: always selectable.
class LocalFailureCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<LocalFailureCell>(plat::Rect{});
    cell->configureSystemMessageCell(name);
    // Comes after configureSystemMessageCell, which would otherwise switch selection off again.
    cell->setSelectionStyle(plat::TableViewCellSelectionStyle::Default);
    cell->label_ = KRALocalEventMessageLabel::label();
    cell->contentView()->addSubview(cell->label_);
    return cell;
  }
  // Takes an event of any type, since several types share this row and the label is given the
  // event as it is. A missing or null event leaves the old text.
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override {
    const auto* event = std::get_if<KRMEventRef>(&data);
    if (!event || !*event) return;
    label_->setConversation(conversation);
    label_->setLocalEvent(*event);
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    label_->setFrame(contentView()->bounds());
    label_->layoutIfNeeded();
  }

 protected:
  LocalFailureCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRALocalEventMessageLabel> label_;
};

// An event of a kind this version does not know: one centred line.
class UnknownEventCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<UnknownEventCell>(plat::Rect{});
    cell->configureSystemMessageCell(name);
    cell->label_ = plat::Label::labelWithFrame(plat::Rect{});
    cell->label_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationEventTitle));
    cell->label_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationEventTitle));
    // Fully transparent, so the cell's own background shows behind the text.
    cell->label_->setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));
    cell->label_->setLineBreakMode(plat::LineBreakMode::TruncateTail);
    cell->contentView()->addSubview(cell->label_);
    return cell;
  }
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override {
    const auto* event = std::get_if<KRMEventRef>(&data);
    if (!event || !*event) return;
    const auto& sender = (*event)->sender();
    std::string name;
    // The conversation can give a name that suits its members; without one the sender's first name
    // serves. An event with no sender puts an empty name into the message.
    if (sender) name = conversation ? conversation->contextualNameForPerson_preferFirstName(sender, true) : sender->firstName();
    label_->setText(KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_unknown_event_message_format), {name}));
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    const plat::Rect bounds = contentView()->bounds();
    // At 320 by 31 the text may take 306. One that measures 200 by 15 is placed at x = 60 and y =
    // 8; a longer one is held to 306 and ends in an ellipsis. Rounding down keeps the origin on
    // whole points.
    const float room = std::max(0.f, bounds.size.width - kRowSideMargin);
    plat::Size size = label_->sizeThatFits(plat::Size{room, bounds.size.height});
    size.width = std::min(size.width, room);
    label_->setFrame(plat::Rect{{std::floor((bounds.size.width - size.width) / 2), std::floor((bounds.size.height - size.height) / 2)}, size});
  }
  std::string text() const { return label_->text(); }

 protected:
  UnknownEventCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> label_;
};

// A call that ended or was missed: the call card.
class TavloEventCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<TavloEventCell>(plat::Rect{});
    cell->configureSystemMessageCell(name);
    cell->content_ = KRAConversationEventTavloContentView::contentView();
    cell->contentView()->addSubview(cell->content_);
    return cell;
  }
  // Only a KRMConversationTavloEvent is accepted; with other data the card keeps the call it had.
  // The event goes to the content's layout object, and the cell then asks for a new layout pass.
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override {
    const auto* event = std::get_if<KRMEventRef>(&data);
    auto tavlo = event ? std::dynamic_pointer_cast<KRMConversationTavloEvent>(*event) : nullptr;
    if (!tavlo) return;
    content_->contentLayout()->setTavloEvent(tavlo, conversation);
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    // The card fills the whole row, so its frame must be set before its own content is laid out.
    content_->setFrame(contentView()->bounds());
    content_->layoutIfNeeded();
  }

 protected:
  TavloEventCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAConversationEventTavloContentView> content_;
};

// The avatars of the readers who have read up to here.
class WatermarkCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<WatermarkCell>(plat::Rect{});
    cell->configure(plat::TableViewCellStyle::Default, name);
    cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
    cell->strip_ = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect{});
    cell->contentView()->addSubview(cell->strip_);
    return cell;
  }
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>&) override {
    const auto* watermark = std::get_if<std::shared_ptr<KRFConversationWatermark>>(&data);
    if (!watermark || !*watermark) return;
    std::vector<std::shared_ptr<KRMPerson>> persons;
    // Persons that are not KRMPerson objects are left out, so the strip may show fewer avatars
    // than the watermark has readers.
    for (const auto& person : (*watermark)->participantPersons())
      if (auto known = std::dynamic_pointer_cast<KRMPerson>(person)) persons.push_back(known);
    strip_->setPersons_withAvatarType(std::move(persons), 0);
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    const plat::Rect bounds = contentView()->bounds();
    // Small avatars at the right edge, under the last message they read.
    const float side = 20;
    // The strip reports the width it needs, and the frame is then set back from the right edge. In
    // a row of 320 by 42, a strip 62 wide starts at 320 - 7 - 62 = 251, with y = (42 - 20) / 2 =
    // 11.
    const plat::Size fits = strip_->sizeThatFits(plat::Size{bounds.size.width - 14, side});
    strip_->setFrame(plat::Rect{{bounds.size.width - 7 - fits.width, (bounds.size.height - side) / 2}, {fits.width, side}});
  }

 protected:
  WatermarkCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFAvatarHorizontalFilmstrip> strip_;
};

// Builds an entry whose height depends on neither width nor data, so both sizing functions return
// the same number.
KRAConversationEventCellClass fixedClass(const std::string& name, float height,
                                         std::function<std::shared_ptr<KRAConversationEventTableCellView>()> make) {
  KRAConversationEventCellClass c;
  c.name = name;
  c.minimumHeightForWidth = [height](float) { return height; };
  c.heightForWidth_withData = [height](float, const KRFDisplayItem&) { return height; };
  c.make = std::move(make);
  return c;
}

// Label and Event are deduced from the setter, so a caller names only the method. The name and
// setter are captured by value because the maker outlives the call, and the name passed in is
// often a temporary string.
template <class Label, class Event>
std::function<std::shared_ptr<KRAConversationEventTableCellView>()> observed(const std::string& name,
                                                                            void (Label::*setter)(const std::shared_ptr<Event>&)) {
  return [name, setter] { return ObservedLabelCell<Label, Event>::make(name, setter); };
}

}  // namespace

// Built on first use and not changed afterwards, so pointers to its entries stay valid for the
// rest of the run. The positions are fixed: 0 unknown, 1 chat, 2 join, 3 leave, 4 rename, 5 call,
// 6 off-the-record, 7 local failure, 8 watermark. An entry inserted in the middle would shift
// those after it and break the lookups below.
const std::vector<KRAConversationEventCellClass>& KRAConversationEventCellClasses() {
  static const std::vector<KRAConversationEventCellClass> classes = [] {
    std::vector<KRAConversationEventCellClass> all;
    {
      const std::string name = "KRAConversationEventUnknownTableCellView";
      all.push_back(fixedClass(name, 31, [name] { return UnknownEventCell::make(name); }));
    }
    // The one entry whose height varies: both sizing functions ask the chat cell, which works from
    // the width and, for a real row, its data.
    KRAConversationEventCellClass chat;
    chat.name = "KRAConversationEventChatMessageTableCellView";
    chat.minimumHeightForWidth = [](float width) {
      return KRAConversationEventChatMessageTableCellView::minimumHeightForWidth(width);
    };
    chat.heightForWidth_withData = [](float width, const KRFDisplayItem& data) {
      return KRAConversationEventChatMessageTableCellView::heightForWidth_withData(width, data);
    };
    chat.make = [] { return KRAConversationEventChatMessageTableCellView::init(); };
    all.push_back(chat);
    all.push_back(fixedClass("KRAConversationEventMembershipJoinTableCellView", 31,
                             observed("KRAConversationEventMembershipJoinTableCellView",
                                      &KRAMembershipJoinMessageLabel::setMembershipJoinEvent)));
    all.push_back(fixedClass("KRAConversationEventMembershipLeaveTableCellView", 31,
                             observed("KRAConversationEventMembershipLeaveTableCellView",
                                      &KRAMembershipLeaveMessageLabel::setMembershipLeaveEvent)));
    all.push_back(fixedClass("KRAConversationEventRenameTableCellView", 31,
                             observed("KRAConversationEventRenameTableCellView", &KRARenameMessageLabel::setRenameEvent)));
    {
      const std::string name = "KRAConversationEventTavloTableCellView";
      all.push_back(fixedClass(name, 55, [name] { return TavloEventCell::make(name); }));
    }
    all.push_back(fixedClass("KRAConversationEventOTRModificationTableCellView", 31,
                             observed("KRAConversationEventOTRModificationTableCellView",
                                      &KRAOtrModificationMessageLabel::setOtrModificationEvent)));
    {
      const std::string name = "KRAConversationEventLocalFailureTableCellView";
      all.push_back(fixedClass(name, 31, [name] { return LocalFailureCell::make(name); }));
    }
    {
      const std::string name = "KRAConversationEventWatermarkTableCellView";
      all.push_back(fixedClass(name, 42, [name] { return WatermarkCell::make(name); }));
    }
    return all;
  }();
  return classes;
}

const KRAConversationEventCellClass* KRAConversationEventCellClassForEventType(int32_t eventType) {
  const auto& classes = KRAConversationEventCellClasses();
  switch (eventType) {
    case KRMConversationEventTypeUnknown: return &classes[0];
    case KRMConversationEventTypeChat: return &classes[1];
    case KRMConversationEventTypeMembershipJoin: return &classes[2];
    case KRMConversationEventTypeMembershipLeave: return &classes[3];
    case KRMConversationEventTypeRename: return &classes[4];
    case KRMConversationEventTypeTavlo: return &classes[5];
    case KRMConversationEventTypeOtrModification: return &classes[6];
    // These four types share the local failure row, whose label words each of them from the event.
    case KRMConversationEventTypeReplyToInvite:
    case KRMConversationEventTypeNotificationLevelChange:
    case KRMConversationEventTypeViewChange:
    case KRMConversationEventTypeDelete: return &classes[7];
    // A call start (5) is shown with the unknown-event row, so the window
    // keeps one row per event and the paging arithmetic stays whole.
    case KRMConversationEventTypeTavloStart: return &classes[0];
    // Callers must be ready for nullptr, which means there is no cell to size or make.
    default: return nullptr;
  }
}

// Picks by the kind of data first, and by event type only for events. A null event gives nullptr,
// while an aggregation or a watermark is judged by its kind alone, without a look at its pointer.
const KRAConversationEventCellClass* KRAConversationEventCellClassForData(const KRFDisplayItem& data) {
  const auto& classes = KRAConversationEventCellClasses();
  if (const auto* event = std::get_if<KRMEventRef>(&data))
    return *event ? KRAConversationEventCellClassForEventType((*event)->eventType()) : nullptr;
  if (std::holds_alternative<std::shared_ptr<KRFConversationEventAggregation>>(data)) return &classes[1];
  if (std::holds_alternative<std::shared_ptr<KRFConversationWatermark>>(data)) return &classes[8];
  return nullptr;
}
