// The settings card of a conversation: the name row (group conversations
// only; a tap asks for the rename page) and two switches, notifications and
// history, which change the model directly and only when the switch differs
// from what the model holds. The card and its name row follow merges and
// metadata changes of the conversation.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"

class KRAConversationSettingsModel;
class KRAConversationMetadataTableViewController;

class KRAConversationMetadataTableDelegate {
 public:
  virtual ~KRAConversationMetadataTableDelegate() = default;
  virtual void conversationMetadataDidSelectRename(KRAConversationMetadataTableViewController& card) = 0;
};

// "Edit name" on the left, the current name on the right (cut when long,
// never the title), a disclosure mark.
class KRAConversationEditNameTableCellView : public plat::TableViewCell, public KRMConversationObserver {
 public:
  static constexpr float kFixedHeight = 43;
  static std::shared_ptr<KRAConversationEditNameTableCellView> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  const std::shared_ptr<plat::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  void layoutSubviews() override;
  void conversationChangedMetadata(const ConversationRef&) override;
  void conversationMerged(const ConversationRef& conversation) override;

 protected:
  KRAConversationEditNameTableCellView() = default;
  friend class plat::View;

 private:
  void refresh();
  std::shared_ptr<plat::Label> titleLabel_, nameLabel_;
  std::shared_ptr<KRMConversation> conversation_;
};

// A label on the left and a switch on the right, in a row of 43 points.
class KRAConversationSettingToggleTableCellView : public plat::TableViewCell {
 public:
  static constexpr float kFixedHeight = 43;
  using ToggleBlock = std::function<void(KRAConversationSettingToggleTableCellView& cell, plat::Switch& setting)>;
  static std::shared_ptr<KRAConversationSettingToggleTableCellView> init();
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<plat::Switch>& settingSwitch() const { return settingSwitch_; }
  void setSettingSwitch(const std::shared_ptr<plat::Switch>& setting);
  void setHandleToggleBlock(ToggleBlock block) { handleToggleBlock_ = std::move(block); }
  void didToggleSetting(plat::Switch& setting);
  void layoutSubviews() override;

 protected:
  KRAConversationSettingToggleTableCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> nameLabel_;
  std::shared_ptr<plat::Switch> settingSwitch_;
  ToggleBlock handleToggleBlock_;
};

class KRAConversationMetadataTableViewController : public KRFTableViewController, public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationMetadataTableViewController> initWithConversation_model(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  void setDelegate(const std::weak_ptr<KRAConversationMetadataTableDelegate>& delegate) { delegate_ = delegate; }
  bool isGroupConversation() const;
  const std::shared_ptr<KRAConversationEditNameTableCellView>& editNameCellView() const { return editNameCellView_; }

  void loadView() override;
  void didUnloadView() override;
  int numberOfSectionsInTableView(plat::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForFooterInSection(plat::TableView&, int) override { return 0; }
  std::shared_ptr<plat::View> tableView_viewForFooterInSection(plat::TableView&, int) override { return nullptr; }
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void conversationChangedMetadata(const ConversationRef&) override;
  void conversationMerged(const ConversationRef& conversation) override;

  // The switch rows' changes, as a toggle sends them.
  void didToggleNotifications(bool on);
  void didToggleHistory(bool on);

 protected:
  KRAConversationMetadataTableViewController() = default;

 private:
  void reloadIfLoaded();
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationSettingsModel> model_;
  std::weak_ptr<KRAConversationMetadataTableDelegate> delegate_;
  std::shared_ptr<KRAConversationEditNameTableCellView> editNameCellView_;
};
