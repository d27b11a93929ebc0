/*
 * Shows a conversation's name and its notification and history switches in a two-section table,
 * and writes switch changes back to the model. The first section holds one long-lived name cell,
 * while the second fills reusable switch cells from the conversation each time they are requested.
 * A toggle travels from the switch through its cell's block to the card, which compares it with
 * the conversation before calling the model. The card and the name cell each observe the
 * conversation themselves, and on a merge each moves its observation to the merged conversation.
 * Metadata changes come back through the same observation and redraw the rows.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationMetadataTableViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"

namespace {
// Used both to configure a new switch cell and to ask the table for a spare one; the two must
// agree or no cell is ever reused.
constexpr const char* kToggleReuseIdentifier = "KRAConversationSettingToggleTableCellView";
// The platform cells' own text inset, so that these rows line up with the
// page's other rows ("Add people" above them).
constexpr float kEdge = 15;
constexpr float kGap = 10;
// Row numbers within the second section. The section's row count and the branch in the cell
// builder depend on them.
constexpr int kNotificationsRow = 0;
constexpr int kHistoryRow = 1;
}  // namespace

// The name row.

std::shared_ptr<KRAConversationEditNameTableCellView> KRAConversationEditNameTableCellView::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The height given here is also the row height, because the card reads it back from the cell's
  // bounds.
  auto cell = make<KRAConversationEditNameTableCellView>(plat::RectMake(0, 0, 320, kFixedHeight));
  cell->configure(plat::TableViewCellStyle::Default, "KRAConversationEditNameTableCellView");
  cell->setAccessoryView(plat::ImageView::imageViewWithImage(KRAImages::imageForId(85)));
  cell->titleLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->titleLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->titleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonTitle));
  cell->titleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  cell->titleLabel_->setText(KRAStrings::stringForId(KRAStringId::conversation_settings_edit_conversation_name_label));
  cell->nameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->nameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->nameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonSubtitle));
  cell->nameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  cell->nameLabel_->setTextAlignment(plat::TextAlignment::Right);
  cell->nameLabel_->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  cell->contentView()->addSubview(cell->titleLabel_);
  cell->contentView()->addSubview(cell->nameLabel_);
  // Must follow the creation of the labels, since a changed conversation leads to refresh, which
  // writes to nameLabel_. It also needs the cell to be held by a shared pointer already, because
  // it registers the cell as observer.
  cell->setConversation(conversation);
  return cell;
}

// conversation_ is changed only through this helper, which keeps the stored conversation and the
// observed one the same. The text is refreshed only when the helper reports a change.
void KRAConversationEditNameTableCellView::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  if (KRASetObservedConversation(conversation_, conversation,
                                 std::dynamic_pointer_cast<KRMConversationObserver>(shared_from_this())))
    refresh();
}

// Without a conversation the name is shown as empty text.
void KRAConversationEditNameTableCellView::refresh() {
  nameLabel_->setText(conversation_ ? conversation_->name() : std::string());
  setNeedsLayout();
}

void KRAConversationEditNameTableCellView::conversationChangedMetadata(const ConversationRef&) { refresh(); }

// Moves on to the conversation this one was merged into; a null argument leaves the cell with no
// conversation.
void KRAConversationEditNameTableCellView::conversationMerged(const ConversationRef& conversation) {
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}

void KRAConversationEditNameTableCellView::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  // The title keeps its whole width; the name takes what is left.
  const plat::Rect bounds = contentView()->bounds();
  // In a row 320 wide, 290 points are available. A title 80 wide spans 15 to 95, the name starts
  // at 105 and gets 320 - 15 - 105 = 200. If the title took all 290, the name would start at 315
  // and its width would be held at 0 instead of going negative.
  const float available = std::max(0.0f, bounds.size.width - 2 * kEdge);
  const float titleWidth = std::min(available, titleLabel_->sizeThatFits(bounds.size).width);
  titleLabel_->setFrame(plat::RectMake(kEdge, 0, titleWidth, bounds.size.height));
  const float nameX = kEdge + titleWidth + kGap;
  nameLabel_->setFrame(
      plat::RectMake(nameX, 0, std::max(0.0f, bounds.size.width - kEdge - nameX), bounds.size.height));
}

// The switch rows.

std::shared_ptr<KRAConversationSettingToggleTableCellView> KRAConversationSettingToggleTableCellView::init() {
  auto cell = make<KRAConversationSettingToggleTableCellView>(plat::RectMake(0, 0, 320, kFixedHeight));
  cell->configure(plat::TableViewCellStyle::Default, kToggleReuseIdentifier);
  cell->nameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->nameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->nameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonTitle));
  cell->nameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  cell->contentView()->addSubview(cell->nameLabel_);
  auto setting = plat::Switch::switchWithFrame(plat::Rect{});
  cell->contentView()->addSubview(setting);
  cell->setSettingSwitch(setting);
  return cell;
}

// Wires a switch to this cell and first unhooks the one it replaces, so an old switch no longer
// reports here. It does not add the switch to the view tree; init does that itself. Null only
// unhooks, but layoutSubviews uses the switch directly, so a cell on screen needs one.
void KRAConversationSettingToggleTableCellView::setSettingSwitch(const std::shared_ptr<plat::Switch>& setting) {
  if (settingSwitch_) settingSwitch_->removeTarget_action_forControlEvents(nullptr, "didToggleSetting",
                                                                           plat::kControlEventValueChanged);
  settingSwitch_ = setting;
  if (!settingSwitch_) return;
  settingSwitch_->addTarget_action_forControlEvents(nullptr, "didToggleSetting", plat::kControlEventValueChanged);
  std::weak_ptr<KRAConversationSettingToggleTableCellView> weak =
      weakSelf<KRAConversationSettingToggleTableCellView>();
  // The closure is stored on the switch, so a strong pointer to the switch would make it own
  // itself. The cell is held weakly for a similar reason, as it owns the switch.
  std::weak_ptr<plat::Switch> weakSwitch = settingSwitch_;
  settingSwitch_->setActionHandler("didToggleSetting", [weak, weakSwitch](const std::shared_ptr<plat::Responder>&) {
    auto self = weak.lock();
    auto setting = weakSwitch.lock();
    if (self && setting) self->didToggleSetting(*setting);
  });
}

// The block is empty until the card sets it, and a toggle before then does nothing.
void KRAConversationSettingToggleTableCellView::didToggleSetting(plat::Switch& setting) {
  if (handleToggleBlock_) handleToggleBlock_(*this, setting);
}

// The switch is placed first and the label gets the rest. For a switch of 50 by 30 in a row of 320
// by 43, the switch sits at x 255 and y 6.5, and the label is 255 - 10 - 15 = 230 wide.
void KRAConversationSettingToggleTableCellView::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  const plat::Rect bounds = contentView()->bounds();
  const plat::Size switchSize = settingSwitch_->sizeThatFits(bounds.size);
  const float switchX = std::max(0.0f, bounds.size.width - kEdge - switchSize.width);
  settingSwitch_->setFrame(plat::RectMake(switchX, (bounds.size.height - switchSize.height) / 2, switchSize.width,
                                          switchSize.height));
  nameLabel_->setFrame(plat::RectMake(kEdge, 0, std::max(0.0f, switchX - kGap - kEdge), bounds.size.height));
}

// The card.

std::shared_ptr<KRAConversationMetadataTableViewController>
KRAConversationMetadataTableViewController::initWithConversation_model(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model) {
  auto card = std::shared_ptr<KRAConversationMetadataTableViewController>(new KRAConversationMetadataTableViewController());
  card->model_ = std::move(model);
  // Done after construction because registering as observer needs a shared pointer to the card,
  // which does not exist inside the constructor.
  card->setConversation(conversation);
  return card;
}

void KRAConversationMetadataTableViewController::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  if (KRASetObservedConversation(conversation_, conversation,
                                 self<KRAConversationMetadataTableViewController>()))
    reloadIfLoaded();
}

// Every type other than one-to-one counts as a group. With no conversation the answer is false,
// which hides the name row.
bool KRAConversationMetadataTableViewController::isGroupConversation() const {
  return conversation_ && conversation_->conversationType() != KRMConversationTypeOneToOne;
}

// Does nothing while there is no loaded table; the rows read the conversation when the table asks
// for them.
void KRAConversationMetadataTableViewController::reloadIfLoaded() {
  if (auto table = loadedTableView()) table->reloadData();
}

void KRAConversationMetadataTableViewController::loadView() {
  KRFTableViewController::loadView();
  // The cell receives the current conversation once here and from then on follows renames and
  // merges through its own observation.
  editNameCellView_ = KRAConversationEditNameTableCellView::initWithConversation(conversation_);
  editNameCellView_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  tableView()->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  tableView()->setBackgroundColor(plat::Color{1, 1, 1, 1});
}

// Drops the name cell along with the view; the next loadView builds a new one.
void KRAConversationMetadataTableViewController::didUnloadView() {
  editNameCellView_.reset();
  KRFTableViewController::didUnloadView();
}

// The name section stays in place with no rows when it is not wanted, so the switches are in
// section 1 for every conversation. A group has 1 + 2 rows, a one-to-one conversation 0 + 2.
int KRAConversationMetadataTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  if (section == 0) return isGroupConversation() ? 1 : 0;
  return 2;
}

float KRAConversationMetadataTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&,
                                                                                    plat::IndexPath path) {
  // The name cell is missing before loadView and after the view is unloaded, and the height is
  // then 0.
  if (path.section == 0) return editNameCellView_ ? editNameCellView_->bounds().size.height : 0;
  return KRAConversationSettingToggleTableCellView::kFixedHeight;
}

std::shared_ptr<plat::TableViewCell> KRAConversationMetadataTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  if (path.section == 0) return editNameCellView_;
  // A spare cell may last have served the other switch row, so label, switch state and block are
  // all set again below. The cast gives null when there is no spare cell, and a new one is made.
  auto cell = std::dynamic_pointer_cast<KRAConversationSettingToggleTableCellView>(
      table.dequeueReusableCellWithIdentifier(kToggleReuseIdentifier));
  if (!cell) cell = KRAConversationSettingToggleTableCellView::init();
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(plat::Color{1, 1, 1, 1});
  // The blocks live in cells that the table may keep, so they hold the card weakly and do nothing
  // once it is gone.
  std::weak_ptr<KRAConversationMetadataTableViewController> weak =
      weakSelf<KRAConversationMetadataTableViewController>();
  if (path.row == kNotificationsRow) {
    cell->nameLabel()->setText(KRAStrings::stringForId(KRAStringId::conversation_settings_notifications_label));
    // Any level other than quiet shows as on; with no conversation the switch is off.
    cell->settingSwitch()->setOn(conversation_ && conversation_->notificationLevel() != KRMNotificationLevelQuiet);
    cell->setHandleToggleBlock([weak](KRAConversationSettingToggleTableCellView&, plat::Switch& setting) {
      if (auto self = weak.lock()) self->didToggleNotifications(setting.isOn());
    });
  } else {
    cell->nameLabel()->setText(KRAStrings::stringForId(KRAStringId::conversation_settings_otr_label));
    // Only the on-the-record status shows as on. Any other status, or no conversation, shows as
    // off.
    cell->settingSwitch()->setOn(conversation_ && conversation_->otrStatus() == KRMOtrStatusOnTheRecord);
    cell->setHandleToggleBlock([weak](KRAConversationSettingToggleTableCellView&, plat::Switch& setting) {
      if (auto self = weak.lock()) self->didToggleHistory(setting.isOn());
    });
  }
  return cell;
}

// Compares on/off states, not levels. If the switch is on and the level is already anything but
// quiet, nothing is sent, so that level is not overwritten with the ring level. Turning off always
// sends quiet unless it is quiet already.
void KRAConversationMetadataTableViewController::didToggleNotifications(bool on) {
  if (!conversation_) return;
  const bool modelOn = conversation_->notificationLevel() != KRMNotificationLevelQuiet;
  if (on == modelOn) return;
  model_->setNotificationLevel(conversation_, on ? KRMNotificationLevelRing : KRMNotificationLevelQuiet);
}

// Works like the notification toggle: a switch that already agrees with the conversation sends
// nothing, and otherwise one of the two statuses goes to the model.
void KRAConversationMetadataTableViewController::didToggleHistory(bool on) {
  if (!conversation_) return;
  const bool modelOn = conversation_->otrStatus() == KRMOtrStatusOnTheRecord;
  if (on == modelOn) return;
  model_->setOtrStatus(conversation_, on ? KRMOtrStatusOnTheRecord : KRMOtrStatusOffTheRecord);
}

// Only the name row reacts; taps on the switch rows return at once. The row is deselected before
// the delegate is called, so it is not left highlighted if another page opens. If the delegate is
// gone, the tap only deselects.
void KRAConversationMetadataTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                   plat::IndexPath path) {
  if (path.section != 0 || path.row != 0) return;
  table.deselectRowAtIndexPath_animated(path, false);
  if (auto delegate = delegate_.lock()) delegate->conversationMetadataDidSelectRename(*this);
}

// The full reload asks for the row counts again as well, so the name row comes or goes if the
// conversation's type has changed.
void KRAConversationMetadataTableViewController::conversationChangedMetadata(const ConversationRef&) {
  reloadIfLoaded();
}

// Changing the conversation also moves the observation, so later changes to the merged
// conversation arrive here. If there is none to follow, the name row disappears, both switches
// show off and their toggles are ignored.
void KRAConversationMetadataTableViewController::conversationMerged(const ConversationRef& conversation) {
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}
