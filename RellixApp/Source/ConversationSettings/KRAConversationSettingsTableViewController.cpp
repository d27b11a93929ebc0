/*
 * Shows a conversation's settings as a table with a fixed set of rows, where the section number
 * alone decides which row appears. The rows for both kinds of conversation are made once per view
 * load, and isGroupConversation picks the set to show each time the table asks. Taps go to a
 * weakly held delegate, and those that leave, block, unblock or clear pass through an alert first.
 * A merge or a metadata change reaches the table by observation and ends in a reload. The Archive
 * and Clear row is a cell of its own that observes the conversation separately.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsTableViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"

namespace {

// Serves as the starting height of the button rows, the least height of the row with a subtitle,
// and the height of rows that have no rule of their own.
constexpr float kRowHeight = 36;
constexpr float kSectionSeparatorHeight = 10;

// Sections of a group conversation.
enum : int { kGroupAdd = 0, kGroupView = 1, kGroupCard = 2, kGroupFork = 3, kGroupArchive = 4, kGroupLeave = 5 };
// Must match the enum above: numberOfSectionsInTableView returns it, and cellForSection needs a
// case for each section from 0 to 5.
constexpr int kGroupSections = 6;
// Sections of a one-to-one conversation.
enum : int { kOneStartGroup = 0, kOneCard = 1, kOneArchiveClear = 2, kOneBlock = 3 };
// Covers sections 0 to 3 and must grow together with the enum and with the second switch in
// cellForSection.
constexpr int kOneSections = 4;

plat::Color white() { return plat::Color{1, 1, 1, 1}; }

// A row that reads like a button: a bold title on a white card.
std::shared_ptr<plat::TableViewCell> navigationButtonCell(plat::TableViewCellStyle style, const std::string& title) {
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(style, "");
  cell->setBackgroundColor(white());
  cell->textLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  cell->textLabel()->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonTitle));
  cell->textLabel()->setText(title);
  // Only styles with a detail label get the subtitle font and color; the "add more people" row,
  // made with the Subtitle style, is the one that fills it.
  if (auto detail = cell->detailTextLabel()) {
    detail->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonSubtitle));
    detail->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonSubtitle));
  }
  // The height matters beyond the start: tableView_heightForRowAtIndexPath reads it back from the
  // bounds for the plain button rows, so the 36 set here is the height they get in the table.
  cell->setFrame(plat::RectMake(0, 0, 320, kRowHeight));
  return cell;
}

// A row whose action cannot be undone: white title on red.
std::shared_ptr<plat::TableViewCell> destructiveButtonCell(const std::string& title) {
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "");
  // The channels are bytes scaled to the range 0 to 1: 0xdb is 219, and 219 / 255 is about 0.86
  // for red, with green about 0.27 and blue about 0.22.
  cell->setBackgroundColor(plat::Color{0xdb / 255.0f, 0x44 / 255.0f, 0x37 / 255.0f, 1});
  cell->textLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  cell->textLabel()->setTextColor(KRAColorForRole(KRAColorRole::kraDestructiveButtonTitle));
  cell->textLabel()->setTextAlignment(plat::TextAlignment::Center);
  cell->textLabel()->setText(title);
  cell->setFrame(plat::RectMake(0, 0, 320, kRowHeight));
  return cell;
}

}  // namespace

// The Archive and Clear row.

std::shared_ptr<KRAConversationSettingsArchiveClearTableCellView>
KRAConversationSettingsArchiveClearTableCellView::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  auto cell = make<KRAConversationSettingsArchiveClearTableCellView>(plat::RectMake(0, 0, 320, kRowHeight));
  cell->configure(plat::TableViewCellStyle::Default, "KRAConversationSettingsArchiveClearTableCellView");
  // The row itself is not selectable; its two buttons take the taps, which is why the table's tap
  // handling has no case for this section.
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  cell->contentLayout_ = KRFHorizontalLayout::layoutWithFrame(cell->contentView()->bounds());
  cell->contentLayout_->setSubViewSizingMode(KRFSubviewSizingModeFill);
  cell->contentLayout_->setHorizontalGap(10);
  cell->archiveButton_ = cell->createButtonWithTitle_action(
      KRAStrings::stringForId(KRAStringId::conversation_settings_archive_button_title), "didSelectArchive");
  cell->clearButton_ = cell->createButtonWithTitle_action(
      KRAStrings::stringForId(KRAStringId::conversation_settings_clear_button_title), "didSelectClear");
  cell->contentLayout_->addSubview(cell->archiveButton_);
  cell->contentLayout_->addSubview(cell->clearButton_);
  cell->contentView()->addSubview(cell->contentLayout_);
  // Comes last because it may call updateButtons, which uses both buttons and the layout. With a
  // null conversation nothing changes, so updateButtons does not run and the row stays as built,
  // with both buttons shown and the Archive title.
  cell->setConversation(conversation);
  return cell;
}

std::shared_ptr<plat::Button> KRAConversationSettingsArchiveClearTableCellView::createButtonWithTitle_action(
    const std::string& title, const std::string& action) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  button->setTitleColor_forState(plat::Color{0, 0, 0, 1}, plat::kControlStateNormal);
  button->setTitle_forState(title, plat::kControlStateNormal);
  // The button images are stretchable: their rounded ends stay as drawn.
  const KRACapInsets caps = KRAImages::capInsetsForId(10);
  const plat::ImageCaps imageCaps{static_cast<float>(caps.leftCapWidth), static_cast<float>(caps.topCapHeight)};
  button->setBackgroundImage_forState(KRAImages::imageForId(10), plat::kControlStateNormal, 2, imageCaps);
  button->setBackgroundImage_forState(KRAImages::imageForId(11), plat::kControlStateHighlighted, 2, imageCaps);
  button->addTarget_action_forControlEvents(nullptr, action, plat::kControlEventTouchUpInside);
  // The cell owns the button and the button keeps the handler, so a strong reference here would
  // form a cycle and the cell would never be freed.
  std::weak_ptr<KRAConversationSettingsArchiveClearTableCellView> weak =
      weakSelf<KRAConversationSettingsArchiveClearTableCellView>();
  // Two action names are passed in: "didSelectArchive" gives true, and "didSelectClear" gives
  // false and so leads to didSelectClear.
  const bool archive = action == "didSelectArchive";
  button->setActionHandler(action, [weak, archive](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) archive ? self->didSelectArchive() : self->didSelectClear();
  });
  return button;
}

void KRAConversationSettingsArchiveClearTableCellView::setConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The cell's shared reference has to be cast to the observer interface, and the cell must
  // already be owned by a shared_ptr. The buttons are refreshed only when the stored conversation
  // really changed.
  if (KRASetObservedConversation(conversation_, conversation,
                                 std::dynamic_pointer_cast<KRMConversationObserver>(shared_from_this())))
    updateButtons();
}

void KRAConversationSettingsArchiveClearTableCellView::conversationMerged(const ConversationRef& conversation) {
  // Follows the merge on its own, without the table's help, so a cell kept through a merge shows
  // the buttons for the new conversation.
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}

void KRAConversationSettingsArchiveClearTableCellView::updateButtons() {
  // Clear is offered only in a one-to-one conversation. An archived one-to-one conversation shows
  // Unarchive and Clear, while a group that is not archived shows just Archive.
  const bool oneToOne = conversation_ && conversation_->conversationType() == KRMConversationTypeOneToOne;
  clearButton_->setHidden(!oneToOne);
  const bool archived = conversation_ && conversation_->conversationsGroup() == KRMConversationsGroupArchive;
  archiveButton_->setTitle_forState(
      KRAStrings::stringForId(archived ? KRAStringId::conversation_settings_unarchive_button_title
                                       : KRAStringId::conversation_settings_archive_button_title),
      plat::kControlStateNormal);
  // Hiding or showing Clear changes what the layout has to place, so it must be arranged again.
  contentLayout_->setNeedsLayout();
}

void KRAConversationSettingsArchiveClearTableCellView::didSelectArchive() {
  // The delegate is held weakly, and a tap after it is gone does nothing. The same call reports
  // both archive and unarchive.
  if (auto delegate = delegate_.lock()) delegate->conversationSettings_didSelectArchiveConversation(*this, conversation_);
}

void KRAConversationSettingsArchiveClearTableCellView::didSelectClear() {
  if (auto delegate = delegate_.lock()) delegate->conversationSettings_didSelectClearConversation(*this, conversation_);
}

void KRAConversationSettingsArchiveClearTableCellView::layoutSubviews() {
  // The base class runs first so that the content view has its new bounds before the button layout
  // is fitted to them.
  plat::TableViewCell::layoutSubviews();
  contentLayout_->setFrame(contentView()->bounds());
  contentLayout_->layoutIfNeeded();
}

// The table.

std::shared_ptr<KRAConversationSettingsTableViewController>
KRAConversationSettingsTableViewController::initWithConversation_model(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model) {
  // The shared_ptr must exist before setConversation, which registers the table as an observer
  // through a shared reference to itself.
  auto table = std::shared_ptr<KRAConversationSettingsTableViewController>(new KRAConversationSettingsTableViewController());
  table->model_ = std::move(model);
  table->setConversation(conversation);
  return table;
}

void KRAConversationSettingsTableViewController::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  // A reload is needed because the new conversation may be of the other kind, with another number
  // of sections. No view is loaded yet during init, so the call then has no effect.
  if (KRASetObservedConversation(conversation_, conversation,
                                 self<KRAConversationSettingsTableViewController>()))
    reloadIfLoaded();
}

void KRAConversationSettingsTableViewController::conversationMerged(const ConversationRef& conversation) {
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}

void KRAConversationSettingsTableViewController::conversationChangedMetadata(const ConversationRef&) {
  // The rows exist only while the view is loaded. Once it is, the titles are renewed first and the
  // table is then reloaded, so that it shows the new text.
  if (!isViewLoaded()) return;
  updateTableCellViews();
  reloadIfLoaded();
}

void KRAConversationSettingsTableViewController::reloadIfLoaded() {
  // Asks for the table only if it is loaded already, so a change in the model never forces the
  // view to load.
  if (auto table = loadedTableView()) table->reloadData();
}

// Any type other than one-to-one counts as a group. Without a conversation the answer is false,
// and the table falls back to the four one-to-one sections.
bool KRAConversationSettingsTableViewController::isGroupConversation() const {
  return conversation_ && conversation_->conversationType() != KRMConversationTypeOneToOne;
}

// Decides the title of the block row and which alert it opens. The page tests the blocked list
// again when it acts, so the two conditions must stay in agreement, or the alert would announce
// one thing and the page do the other.
bool KRAConversationSettingsTableViewController::offersUnblock() const {
  return conversation_ && !conversation_->blockedParticipants().empty();
}

std::string KRAConversationSettingsTableViewController::firstParticipantName() const {
  if (!conversation_) return {};
  auto persons = conversation_->participantPersons();
  // front() on an empty list is undefined, so a conversation without persons gives an empty name.
  if (persons.empty()) return {};
  return conversation_->contextualNameForPerson_preferFirstName(persons.front(), false);
}

void KRAConversationSettingsTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  setSectionSeparatorHeight(kSectionSeparatorHeight);
  // The order matters: the base class makes the table, createTableCellViews makes the rows, and
  // updateTableCellViews then fills in the titles that depend on the conversation.
  createTableCellViews();
  updateTableCellViews();
}

void KRAConversationSettingsTableViewController::didUnloadView() {
  // The rows are dropped together with the view and made anew by the next loadView. Any row added
  // to createTableCellViews should be reset here as well, or it would outlive its table.
  startGroupChatTableCellView_.reset();
  addMoreParticipantsTableCellView_.reset();
  viewParticipantsTableCellView_.reset();
  metadataTableCellView_.reset();
  forkConversationTableCellView_.reset();
  archiveClearTableCellView_.reset();
  leaveConversationTableCellView_.reset();
  blockUnblockParticipantTableCellView_.reset();
  KRFTableViewController::didUnloadView();
}

// Makes all eight rows, whatever the kind of conversation, so that a merge into a conversation of
// the other kind needs only a reload and no new rows.
void KRAConversationSettingsTableViewController::createTableCellViews() {
  auto self = this->self<KRAConversationSettingsTableViewController>();
  startGroupChatTableCellView_ = navigationButtonCell(
      plat::TableViewCellStyle::Default,
      KRAStrings::stringForId(KRAStringId::conversation_settings_start_group_chat_one_on_one_button_title));
  addMoreParticipantsTableCellView_ =
      navigationButtonCell(plat::TableViewCellStyle::Subtitle,
                           KRAStrings::stringForId(KRAStringId::conversation_settings_add_more_people_button_title));
  auto addIcon = plat::ImageView::imageViewWithImage(KRAImages::imageForIconId(61));
  addMoreParticipantsTableCellView_->setAccessoryView(addIcon);
  if (auto detail = addMoreParticipantsTableCellView_->detailTextLabel()) {
    // The subtitle may wrap to a second line; subtitleTableCellView_heightForWidth measures the
    // label, so the row grows to hold it.
    detail->setNumberOfLines(2);
    detail->setLineBreakMode(plat::LineBreakMode::WordWrap);
    detail->setText(KRAStrings::stringForId(KRAStringId::conversation_settings_add_more_people_button_subtitle));
  }
  viewParticipantsTableCellView_ = navigationButtonCell(
      plat::TableViewCellStyle::Default,
      KRAStrings::stringForId(KRAStringId::conversation_settings_view_participants_group_button_title));
  // The metadata card is a table controller of its own. It is made a child controller here and
  // placed in a row by a wrapping cell, which reports height changes back to this table.
  auto card = KRAConversationMetadataTableViewController::initWithConversation_model(conversation_, model_);
  card->view()->layer()->setCornerRadius(2);
  // Clips the card's contents to its rounded corners; the radius alone would not cut off rows that
  // reach into them.
  card->view()->layer()->setMasksToBounds(true);
  card->setDelegate(self);
  addChildViewController(card);
  metadataTableCellView_ = KRFTableViewControllerTableCellView::initWithTableViewController(card);
  metadataTableCellView_->setDelegate(self);
  // The row is clear so that the table's background shows around the card's corners.
  metadataTableCellView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  forkConversationTableCellView_ = navigationButtonCell(
      plat::TableViewCellStyle::Default,
      KRAStrings::stringForId(KRAStringId::conversation_settings_start_another_chat_with_group_button_title));
  archiveClearTableCellView_ = KRAConversationSettingsArchiveClearTableCellView::initWithConversation(conversation_);
  archiveClearTableCellView_->setDelegate(self);
  // The blank title stands until updateTableCellViews writes one with the person's name, which it
  // does only for a one-to-one conversation.
  blockUnblockParticipantTableCellView_ = destructiveButtonCell(" ");
  leaveConversationTableCellView_ =
      destructiveButtonCell(KRAStrings::stringForId(KRAStringId::conversation_settings_leave_conversation_button_title));
}

void KRAConversationSettingsTableViewController::updateTableCellViews() {
  // One row stands for all of them in this check, since they are made and dropped together. It
  // lets the method be called when no view is loaded.
  if (!conversation_ || !viewParticipantsTableCellView_) return;
  if (isGroupConversation()) {
    // With 3 participants the string for quantity 3 is chosen and filled with "3". With 0 the
    // title without a number is used instead.
    const auto count = static_cast<uint32_t>(conversation_->participants().size());
    viewParticipantsTableCellView_->textLabel()->setText(
        count == 0
            ? KRAStrings::stringForId(KRAStringId::conversation_settings_view_participants_group_button_title)
            : KRAFormat(KRAStrings::stringForId_withQuantity(
                            KRAStringId::conversation_settings_view_participants_group_members_button_title, count),
                        {std::to_string(count)}));
  } else {
    // The title follows the blocked list: with anyone in it the row offers to unblock, otherwise
    // to block. Both carry the first person's name, which may be empty.
    blockUnblockParticipantTableCellView_->textLabel()->setText(
        KRAFormat(KRAStrings::stringForId(offersUnblock()
                                              ? KRAStringId::conversation_settings_unblock_participant_button_title
                                              : KRAStringId::conversation_settings_block_participant_button_title),
                  {firstParticipantName()}));
  }
}

int KRAConversationSettingsTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  // Must agree with cellForSection, which tests the same condition; both are read again at each
  // reload.
  return isGroupConversation() ? kGroupSections : kOneSections;
}

// The one place that maps a section to its row. Both the cell and the height callbacks use it, so
// they cannot disagree about what a section holds. A section outside the range gives null.
std::shared_ptr<plat::TableViewCell> KRAConversationSettingsTableViewController::cellForSection(int section) const {
  if (isGroupConversation()) {
    switch (section) {
      case kGroupAdd: return addMoreParticipantsTableCellView_;
      case kGroupView: return viewParticipantsTableCellView_;
      case kGroupCard: return metadataTableCellView_;
      case kGroupFork: return forkConversationTableCellView_;
      case kGroupArchive: return archiveClearTableCellView_;
      case kGroupLeave: return leaveConversationTableCellView_;
      default: return nullptr;
    }
  }
  switch (section) {
    case kOneStartGroup: return startGroupChatTableCellView_;
    case kOneCard: return metadataTableCellView_;
    case kOneArchiveClear: return archiveClearTableCellView_;
    case kOneBlock: return blockUnblockParticipantTableCellView_;
    default: return nullptr;
  }
}

std::shared_ptr<plat::TableViewCell> KRAConversationSettingsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  // The rows are fixed instances kept by this controller rather than cells reused from a queue,
  // and the row number inside the section plays no part.
  return cellForSection(path.section);
}

float KRAConversationSettingsTableViewController::subtitleTableCellView_heightForWidth(const plat::TableViewCell& cell,
                                                                                      float width) const {
  const float text = cell.textLabel() ? cell.textLabel()->sizeThatFits(plat::Size{width, 0}).height : 0;
  const float detail = cell.detailTextLabel() ? cell.detailTextLabel()->sizeThatFits(plat::Size{width, 0}).height : 0;
  // The two label heights plus 20 of room, but never less than a plain row. Labels of 20 and 30
  // give 70, while labels of 10 and 5 give 35, which is raised to 36. A missing label counts as 0.
  return std::max(kRowHeight, text + detail + 20);
}

float KRAConversationSettingsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table,
                                                                                  plat::IndexPath path) {
  auto cell = cellForSection(path.section);
  // The row may be null when the section is out of range or the rows have been dropped; the height
  // is then 0.
  if (!cell) return 0;
  const bool group = isGroupConversation();
  if (group && path.section == kGroupAdd) return subtitleTableCellView_heightForWidth(*cell, table.bounds().size.width);
  // The plain button rows answer with the height given to them by navigationButtonCell.
  if ((group && (path.section == kGroupView || path.section == kGroupFork)) || (!group && path.section == kOneStartGroup))
    return cell->bounds().size.height;
  if ((group && path.section == kGroupCard) || (!group && path.section == kOneCard)) {
    // The card is measured at the table's present width, and the cell is also resized here, so
    // asking for the height has an effect on the cell. A fitted height of 150 gives a frame and a
    // row of 150.
    const plat::Size fitted = metadataTableCellView_->sizeThatFits(plat::Size{table.bounds().size.width, 0});
    metadataTableCellView_->setFrame(plat::RectMake(0, 0, table.bounds().size.width, fitted.height));
    return metadataTableCellView_->bounds().size.height;
  }
  // Left for the Archive and Clear row and the two red rows, Leave and Block.
  return kRowHeight;
}

float KRAConversationSettingsTableViewController::tableView_heightForFooterInSection(plat::TableView&, int section) {
  const bool group = isGroupConversation();
  // Sets the following group of rows further apart: 20 instead of the usual 10. In a group the
  // footers are 1, 10, 10, 20, 10 and 10, and in a one-to-one conversation 10, 20, 10 and 10.
  if ((group && section == kGroupFork) || (!group && section == kOneCard)) return 20;
  // Keeps the first two rows of a group close together, with a thin gap that looks like a dividing
  // line.
  if (group && section == kGroupAdd) return 1;
  return sectionSeparatorHeight();
}

std::shared_ptr<plat::View> KRAConversationSettingsTableViewController::tableView_viewForFooterInSection(
    plat::TableView& table, int section) {
  // Takes the height from the method above so that the view and the space reserved for it match.
  // The view is clear, which lets the table's background show as the gap.
  const float height = tableView_heightForFooterInSection(table, section);
  if (height <= 0) return nullptr;
  auto blank = plat::View::viewWithFrame(plat::RectMake(0, 0, table.bounds().size.width, height));
  blank->setBackgroundColor(plat::Color{0, 0, 0, 0});
  return blank;
}

void KRAConversationSettingsTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                            plat::TableViewCell& cell,
                                                                                            plat::IndexPath) {
  // The cards paint themselves; the row around them stays clear.
  if (&cell == metadataTableCellView_.get() || &cell == archiveClearTableCellView_.get())
    cell.setBackgroundColor(plat::Color{0, 0, 0, 0});
}

void KRAConversationSettingsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                  plat::IndexPath path) {
  // Done before the delegate is looked up, so the row does not stay highlighted even when nobody
  // handles the tap.
  table.deselectRowAtIndexPath_animated(path, false);
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (isGroupConversation()) {
    switch (path.section) {
      case kGroupAdd: delegate->conversationSettingsDidSelectAddParticipants(*this); return;
      case kGroupView: delegate->conversationSettingsDidSelectViewParticipants(*this); return;
      // true asks for a new conversation with the same people; the one-to-one row further down
      // passes false for the same call.
      case kGroupFork: delegate->conversationSettings_didSelectInviteToNewConversationWithForcedCreate(*this, true); return;
      // Leaving is reported to the delegate only after the user confirms it in the alert.
      case kGroupLeave:
        confirm(KRAStrings::stringForId(KRAStringId::leave_conversation_alert_title),
                KRAStrings::stringForId(KRAStringId::leave_conversation_alert_message),
                KRAStrings::stringForId(KRAStringId::leave_conversation_alert_cancel_button_title),
                KRAStrings::stringForId(KRAStringId::leave_conversation_alert_confirm_button_title),
                &KRAConversationSettingsTableDelegate::conversationSettingsDidSelectLeave);
        return;
      // The card and the Archive and Clear row end up here: they deal with taps through their own
      // controls and delegates.
      default: return;
    }
  }
  switch (path.section) {
    case kOneStartGroup: delegate->conversationSettings_didSelectInviteToNewConversationWithForcedCreate(*this, false); return;
    // The delegate is not used directly for this row, because the alert looks it up again when it
    // is answered.
    case kOneBlock: didSelectBlockUnblockCell(); return;
    default: return;
  }
}

void KRAConversationSettingsTableViewController::didSelectBlockUnblockCell() {
  const std::string name = firstParticipantName();
  // Both branches hand the same delegate method to confirm. They differ only in the alert's text,
  // and the page decides for itself whether to block or unblock.
  if (offersUnblock()) {
    confirm(KRAFormat(KRAStrings::stringForId(KRAStringId::unblock_participant_alert_title), {name}),
            KRAStrings::stringForId(KRAStringId::unblock_participant_alert_message),
            KRAStrings::stringForId(KRAStringId::common_cancel),
            KRAStrings::stringForId(KRAStringId::unblock_participant_alert_confirm_button_title),
            &KRAConversationSettingsTableDelegate::conversationSettingsDidSelectBlock);
    return;
  }
  confirm(KRAFormat(KRAStrings::stringForId(KRAStringId::block_participant_alert_title), {name}),
          KRAStrings::stringForId(KRAStringId::block_participant_alert_message),
          KRAStrings::stringForId(KRAStringId::common_cancel),
          KRAStrings::stringForId(KRAStringId::block_participant_alert_confirm_button_title),
          &KRAConversationSettingsTableDelegate::conversationSettingsDidSelectBlock);
}

// Takes the delegate's method as a member pointer, so leave, clear, block and unblock share one
// alert path. The action runs only after the confirm button is pressed.
void KRAConversationSettingsTableViewController::confirm(
    const std::string& title, const std::string& message, const std::string& cancel, const std::string& confirmTitle,
    void (KRAConversationSettingsTableDelegate::*action)(KRAConversationSettingsTableViewController&)) {
  // The alert may be answered after this controller is gone. The controller is held weakly and its
  // delegate is read at that moment, so a late answer does nothing.
  std::weak_ptr<KRAConversationSettingsTableViewController> weak =
      weakSelf<KRAConversationSettingsTableViewController>();
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      title, message, cancel, {confirmTitle}, [weak, action](KRFAlertView&, int32_t index) {
        // The cancel button has index 0, and the only other title, confirmTitle, follows it as
        // index 1.
        if (index == 0) return;  // cancelled
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) ((*delegate).*action)(*self);
      }));
}

void KRAConversationSettingsTableViewController::tableViewTableCellView_didUpdateCellViewHeight(
    KRFTableViewControllerTableCellView&, float) {
  // The reported height is not used. The reload makes the table ask for row heights again, and the
  // card is then measured afresh.
  reloadIfLoaded();
}

void KRAConversationSettingsTableViewController::conversationMetadataDidSelectRename(
    KRAConversationMetadataTableViewController&) {
  // The card knows only this table, so its rename request is passed on to the page's delegate from
  // here.
  if (auto delegate = delegate_.lock()) delegate->conversationSettingsDidSelectRename(*this);
}

void KRAConversationSettingsTableViewController::conversationSettings_didSelectArchiveConversation(
    KRAConversationSettingsArchiveClearTableCellView&, const std::shared_ptr<KRMConversation>&) {
  // Archiving goes on without an alert, unlike Clear below. The cell and conversation arguments
  // are not needed, because the page acts on the conversation it holds itself.
  if (auto delegate = delegate_.lock()) delegate->conversationSettingsDidSelectArchive(*this);
}

void KRAConversationSettingsTableViewController::conversationSettings_didSelectClearConversation(
    KRAConversationSettingsArchiveClearTableCellView&, const std::shared_ptr<KRMConversation>&) {
  // The page hears of Clear only once the alert is confirmed; cancelling leaves the conversation
  // and the page's busy state untouched.
  confirm(KRAStrings::stringForId(KRAStringId::clear_conversation_alert_title),
          KRAStrings::stringForId(KRAStringId::clear_conversation_alert_message),
          KRAStrings::stringForId(KRAStringId::common_cancel),
          KRAStrings::stringForId(KRAStringId::clear_conversation_alert_confirm_button_title),
          &KRAConversationSettingsTableDelegate::conversationSettingsDidSelectClear);
}
