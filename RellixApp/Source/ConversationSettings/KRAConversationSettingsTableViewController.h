// The body of a conversation's settings page: a plain table of one-row
// sections, different for a one-to-one and a group conversation, holding
// the settings card and a row of Archive and Clear buttons. It asks before
// what cannot be undone (leave, clear, block, unblock) and hands every
// action to its delegate, the page; the card changes the two switches
// through the model itself. It follows merges and metadata changes.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Button.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationMetadataTableViewController.h"

class KRAConversationSettingsModel;
class KRAConversationSettingsTableViewController;
class KRAConversationSettingsArchiveClearTableCellView;

// What the table asks of its page.
class KRAConversationSettingsTableDelegate {
 public:
  // Virtual so that an implementation deleted through a pointer to this interface runs its own
  // destructor.
  virtual ~KRAConversationSettingsTableDelegate() = default;
  // Every method here is pure, so a page has to answer each one. The sending table comes along as
  // the first argument, which lets a page read its state without keeping a pointer to it.
  virtual void conversationSettings_didSelectInviteToNewConversationWithForcedCreate(
      KRAConversationSettingsTableViewController& table, bool forcedCreate) = 0;
  // From here down every method takes the table and nothing else. That shared signature is what
  // lets confirm() accept one of them as a member pointer; a method given another parameter could
  // no longer be passed there, as is already so for the invite call with its bool.
  virtual void conversationSettingsDidSelectRename(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectArchive(KRAConversationSettingsTableViewController& table) = 0;
  // The interface has no separate unblock call. A page that must know the direction can ask
  // offersUnblock() on the table it is handed.
  virtual void conversationSettingsDidSelectBlock(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectClear(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectLeave(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectAddParticipants(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectViewParticipants(KRAConversationSettingsTableViewController& table) = 0;
  virtual void conversationSettingsDidSelectDebug(KRAConversationSettingsTableViewController& table) = 0;
};

// How the Archive and Clear cell reports taps. The table implements it and stands between the cell
// and the page, so the cell needs to know nothing of the page's own delegate interface.
class KRAConversationSettingsArchiveClearTableCellViewDelegate {
 public:
  virtual ~KRAConversationSettingsArchiveClearTableCellViewDelegate() = default;
  // The conversation is passed along with the cell because the cell holds its own pointer to it,
  // apart from the table's.
  virtual void conversationSettings_didSelectClearConversation(KRAConversationSettingsArchiveClearTableCellView& cell,
                                                               const std::shared_ptr<KRMConversation>& conversation) = 0;
  virtual void conversationSettings_didSelectArchiveConversation(
      KRAConversationSettingsArchiveClearTableCellView& cell, const std::shared_ptr<KRMConversation>& conversation) = 0;
};

// Archive (or Unarchive) and, in a one-to-one conversation, Clear, side by
// side in equal shares.
class KRAConversationSettingsArchiveClearTableCellView : public plat::TableViewCell, public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationSettingsArchiveClearTableCellView> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  // Kept weakly: the table owns this cell through a shared pointer, and a strong pointer back
  // would form a cycle that frees neither.
  void setDelegate(const std::weak_ptr<KRAConversationSettingsArchiveClearTableCellViewDelegate>& delegate) {
    delegate_ = delegate;
  }
  const std::shared_ptr<plat::Button>& archiveButton() const { return archiveButton_; }
  const std::shared_ptr<plat::Button>& clearButton() const { return clearButton_; }
  void updateButtons();
  void didSelectArchive();
  void didSelectClear();
  void layoutSubviews() override;
  // The argument is ignored. The buttons are refreshed from the conversation the cell holds,
  // whichever object sent the change.
  void conversationChangedMetadata(const ConversationRef&) override { updateButtons(); }
  void conversationMerged(const ConversationRef& conversation) override;

 protected:
  // Hidden from ordinary callers, so cells come from initWithConversation() and not from a bare
  // constructor. The friend declaration below lets plat::View reach it.
  KRAConversationSettingsArchiveClearTableCellView() = default;
  friend class plat::View;

 private:
  // The action is given as text, so the compiler does not check it against the cell's methods.
  // Keep the string in step when one of them is renamed.
  std::shared_ptr<plat::Button> createButtonWithTitle_action(const std::string& title, const std::string& action);
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRFHorizontalLayout> contentLayout_;
  std::shared_ptr<plat::Button> archiveButton_, clearButton_;
  // Lock it before each use and expect null, since the table may be gone or no delegate may have
  // been set.
  std::weak_ptr<KRAConversationSettingsArchiveClearTableCellViewDelegate> delegate_;
};

// One object plays five parts: the table itself, an observer of the conversation, and the delegate
// of the hosted cell, the metadata table and the button cell. Requests from those inner views
// arrive here first and go on to the page through delegate_. Two method families have nearly equal
// names: conversationSettings_didSelect... comes in from the button cell, while
// conversationSettingsDidSelect... goes out to the page.
class KRAConversationSettingsTableViewController : public KRFTableViewController,
                                                   public KRMConversationObserver,
                                                   public KRFTableViewTableCellViewDelegate,
                                                   public KRAConversationMetadataTableDelegate,
                                                   public KRAConversationSettingsArchiveClearTableCellViewDelegate {
 public:
  static std::shared_ptr<KRAConversationSettingsTableViewController> initWithConversation_model(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  // Weak, so the table never keeps its page alive. Without a page there is nobody to carry out an
  // action.
  void setDelegate(const std::weak_ptr<KRAConversationSettingsTableDelegate>& delegate) { delegate_ = delegate; }
  bool isGroupConversation() const;
  // The row the block row offers: unblocking once someone is blocked.
  bool offersUnblock() const;

  void loadView() override;
  void didUnloadView() override;
  int numberOfSectionsInTableView(plat::TableView&) override;
  // With one row in each section, the section number alone identifies a row: five sections make
  // five rows. That is why cellForSection() needs no row, and why a footer can set the space after
  // a single row.
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 1; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForFooterInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::View> tableView_viewForFooterInSection(plat::TableView& table, int section) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

  // The hosted cell contains a table of its own, whose height can change after this table has
  // measured it. This callback is how the outer table learns of it.
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float) override;
  void conversationMetadataDidSelectRename(KRAConversationMetadataTableViewController&) override;
  void conversationSettings_didSelectClearConversation(KRAConversationSettingsArchiveClearTableCellView&,
                                                       const std::shared_ptr<KRMConversation>&) override;
  void conversationSettings_didSelectArchiveConversation(KRAConversationSettingsArchiveClearTableCellView&,
                                                         const std::shared_ptr<KRMConversation>&) override;
  void conversationChangedMetadata(const ConversationRef&) override;
  // This table and the button cell each keep a conversation pointer and each observe merges. Both
  // have to end up on the same conversation, or the buttons would act on a different one from the
  // rest of the page.
  void conversationMerged(const ConversationRef& conversation) override;

  // The cell of each row, for the page's tests and the tour.
  std::shared_ptr<plat::TableViewCell> cellForSection(int section) const;
  const std::shared_ptr<KRAConversationSettingsArchiveClearTableCellView>& archiveClearTableCellView() const {
    return archiveClearTableCellView_;
  }
  const std::shared_ptr<KRFTableViewControllerTableCellView>& metadataTableCellView() const {
    return metadataTableCellView_;
  }
  // A subtitle cell's height depends on the width it is given, so a height measured at one width
  // does not hold at another. Being const, measuring leaves the controller unchanged.
  float subtitleTableCellView_heightForWidth(const plat::TableViewCell& cell, float width) const;
  // Serves both directions of the row; offersUnblock() tells which one is on offer.
  void didSelectBlockUnblockCell();

 protected:
  KRAConversationSettingsTableViewController() : KRFTableViewController(plat::TableViewStyle::Plain) {}

 private:
  void createTableCellViews();
  void updateTableCellViews();
  void reloadIfLoaded();
  // Takes the page method to run as a member pointer, so one routine can serve each question with
  // its own texts. The page is held weakly and may disappear while the question is open, so
  // delegate_ has to be locked when the answer comes, not before. Inside the body the string
  // parameter confirm hides the method's own name.
  void confirm(const std::string& title, const std::string& message, const std::string& cancel,
               const std::string& confirm, void (KRAConversationSettingsTableDelegate::*action)(
                                               KRAConversationSettingsTableViewController&));
  std::string firstParticipantName() const;

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationSettingsModel> model_;
  std::weak_ptr<KRAConversationSettingsTableDelegate> delegate_;
  // Cells are held as members, one for each kind of row, so a row keeps its cell object while the
  // table reloads. The pointers start out null, and which of them are in use depends on the kind
  // of conversation.
  std::shared_ptr<plat::TableViewCell> startGroupChatTableCellView_, addMoreParticipantsTableCellView_,
      viewParticipantsTableCellView_, forkConversationTableCellView_, leaveConversationTableCellView_,
      blockUnblockParticipantTableCellView_;
  std::shared_ptr<KRFTableViewControllerTableCellView> metadataTableCellView_;
  std::shared_ptr<KRAConversationSettingsArchiveClearTableCellView> archiveClearTableCellView_;
};
