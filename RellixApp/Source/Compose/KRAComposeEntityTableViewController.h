// The compose table: without typed text, the suggestions grid of the
// likeliest people on top and the rest of the suggestions as rows under
// it, sorted by name; with text, the people who match. Each edit drops
// the searches still running and asks again, so what shows always
// answers the text as it stands. With text, matching circles and
// address-book contacts show beside the people, and a text that matches
// nothing offers itself as an address to invite. Rows carry a check mark while chosen; a tap is
// handed to the delegate, which toggles the entity.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"
#include "RellixApp/Source/Compose/KRAComposeSuggestionsGridView.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRAEntityTableCellView.h"

class KRAComposeEntityTableViewController;

class KRAComposeEntityTableDelegate {
 public:
  virtual ~KRAComposeEntityTableDelegate() = default;
  virtual void composeEntityTable_didSelectEntity(KRAComposeEntityTableViewController&, const KRMEntityRef& entity) = 0;
};

class KRAComposeEntityTableViewController : public KRFTableViewController,
                                            public KRAComposeSuggestionsGridViewDelegate {
 public:
  static constexpr float kRowHeight = 50;
  static std::shared_ptr<KRAComposeEntityTableViewController> initWithModel(std::shared_ptr<KRAComposeModel> model);

  std::shared_ptr<KRAComposeEntityTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAComposeEntityTableDelegate>& delegate) { delegate_ = delegate; }
  const std::vector<KRMEntityRef>& excludedEntities() const { return excludedEntities_; }
  void setExcludedEntities(const std::vector<KRMEntityRef>& entities);
  const std::string& query() const { return query_; }
  void setQuery(const std::string& query);
  bool hasSearchQuery() const { return !query_.empty(); }
  void updateSelectedEntities(const std::vector<KRMEntityRef>& entities);
  // The persons as shown: the grid's first, then the rest by name.
  const std::vector<std::shared_ptr<KRMPerson>>& tablePersonsSorted() const { return tablePersonsSorted_; }
  const KRAComposeModel::Circles& tableCircles() const { return tableCircles_; }
  const KRAComposeModel::Contacts& tableLocalContacts() const { return tableLocalContacts_; }
  // A query that found nobody offers its text as an address to invite.
  bool isShowingFreeFormAddRow() const;
  const std::shared_ptr<KRAComposeLocalContactEntity>& freeFormLocalContact() const { return freeFormLocalContact_; }
  const std::shared_ptr<KRAComposeSuggestionsGridView>& suggestionsGridView() const { return suggestionsGridView_; }
  // Rows a screen holds, from the longer side of the screen.
  static uint32_t maximumRows();

  void loadView() override;
  void didUnloadView() override;
  void updateTable();
  void clearTableData();
  void clearAllQueryRequests();
  // The entity a row shows (the grid's row none).
  KRMEntityRef entityForIndexPath(plat::IndexPath path) const;

  int numberOfSectionsInTableView(plat::TableView&) override;
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForHeaderInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::View> tableView_viewForHeaderInSection(plat::TableView&, int section) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void suggestionsGridView_didSelectEntity(KRAComposeSuggestionsGridView&, const KRMEntityRef& entity) override;
  void viewDidLayoutSubviews() override;

 protected:
  KRAComposeEntityTableViewController() = default;

 private:
  void updateTableCircles_tablePersons_tableLocalContacts(KRAComposeModel::Circles circles,
                                                          std::vector<std::shared_ptr<KRMPerson>> persons,
                                                          KRAComposeModel::Contacts contacts);
  std::shared_ptr<KRAEntityTableCellView> entityCell(plat::TableView& table, const KRMEntityRef& entity);
  // True when the grid's persons changed (the table was reloaded).
  bool updateGridViewPersons();
  bool isSelected(const KRMEntityRef& entity) const;
  int gridCount() const;

  std::weak_ptr<KRAComposeEntityTableDelegate> delegate_;
  std::shared_ptr<KRAComposeModel> model_;
  std::vector<KRMEntityRef> excludedEntities_;
  std::vector<std::shared_ptr<KRMPerson>> tablePersons_;
  std::vector<std::shared_ptr<KRMPerson>> tablePersonsSorted_;
  std::shared_ptr<KRCAsyncRequest> activePersonQueryRequest_;
  std::shared_ptr<KRCAsyncRequest> activeCircleQueryRequest_;
  std::shared_ptr<KRCAsyncRequest> addressBookPersonQueryRequest_;
  KRAComposeModel::Circles tableCircles_;
  KRAComposeModel::Contacts tableLocalContacts_;
  std::shared_ptr<KRAComposeLocalContactEntity> freeFormLocalContact_;
  std::shared_ptr<plat::View> freeFormHeaderView_;
  std::string query_;
  std::vector<KRMEntityRef> selectedEntities_;
  std::shared_ptr<KRAComposeSuggestionsGridView> suggestionsGridView_;
  std::shared_ptr<KRAComposeSuggestionsTableCellView> suggestionsGridCell_;
  float gridWidth_ = 0;
};

// The header over the invite row: what the row offers, over a line.
class KRAFreeFormHeaderView : public plat::View {
 public:
  static std::shared_ptr<KRAFreeFormHeaderView> headerView();
  const std::shared_ptr<plat::Label>& headerLabel() const { return headerLabel_; }
  void layoutSubviews() override;

 protected:
  KRAFreeFormHeaderView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> headerLabel_;
  std::shared_ptr<plat::View> spacerView_;
};
