#include "RellixApp/Source/Compose/KRAComposeEntityTableViewController.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/KRAResources.h"
#include "Framework/Source/KRFTableView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"

namespace {
constexpr const char* kPersonCell = "KRAPersonTableCellView";
constexpr int32_t kResultCodeFailedFrom = 3;
bool isLandscape() {
  const auto o = plat::ScreenApplication::sharedApplication()->statusBarOrientation();
  return o == plat::InterfaceOrientation::LandscapeLeft || o == plat::InterfaceOrientation::LandscapeRight;
}
}  // namespace

std::shared_ptr<KRAComposeEntityTableViewController> KRAComposeEntityTableViewController::initWithModel(
    std::shared_ptr<KRAComposeModel> model) {
  std::shared_ptr<KRAComposeEntityTableViewController> table(new KRAComposeEntityTableViewController());
  table->model_ = std::move(model);
  return table;
}

uint32_t KRAComposeEntityTableViewController::maximumRows() {
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  return static_cast<uint32_t>(std::ceil(std::max(screen.size.width, screen.size.height) / kRowHeight));
}

void KRAComposeEntityTableViewController::setExcludedEntities(const std::vector<KRMEntityRef>& entities) {
  if (entities == excludedEntities_) return;
  excludedEntities_ = entities;
  updateTable();
}

void KRAComposeEntityTableViewController::setQuery(const std::string& query) {
  if (query == query_) return;
  const bool wasSearching = hasSearchQuery();
  query_ = query;
  if (query_.empty()) clearTableData();
  // The kept results show as search rows from now on: the table's shape
  // follows the query at once, so a tap lands on the row it was drawn on.
  if (!wasSearching && hasSearchQuery() && isViewLoaded() && !updateGridViewPersons()) tableView()->reloadData();
  updateTable();
}

void KRAComposeEntityTableViewController::updateSelectedEntities(const std::vector<KRMEntityRef>& entities) {
  selectedEntities_ = entities;
  if (!isViewLoaded()) return;
  suggestionsGridView_->updateSelectedEntities(entities);
  tableView()->reloadData();
}

void KRAComposeEntityTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(plat::Color{0, 0, 0, 0});
  table->setShowsVerticalScrollIndicator(false);
  suggestionsGridView_ = KRAComposeSuggestionsGridView::initWithFrame(plat::Rect{});
  suggestionsGridView_->updateSelectedEntities(selectedEntities_);
  suggestionsGridView_->setDelegate(std::static_pointer_cast<KRAComposeSuggestionsGridViewDelegate>(
      std::static_pointer_cast<KRAComposeEntityTableViewController>(shared_from_this())));
  suggestionsGridCell_ = KRAComposeSuggestionsTableCellView::initWithSuggestionsGridView(suggestionsGridView_);
  updateGridViewPersons();
  updateTable();
}

void KRAComposeEntityTableViewController::didUnloadView() {
  suggestionsGridCell_.reset();
  suggestionsGridView_.reset();
  KRFTableViewController::didUnloadView();
}

void KRAComposeEntityTableViewController::viewDidLayoutSubviews() {
  // The grid's columns follow its width.
  if (!isViewLoaded()) return;
  const float width = tableView()->bounds().size.width;
  if (width == gridWidth_) return;
  gridWidth_ = width;
  suggestionsGridView_->setFrame(plat::Rect{{0, 0}, {width, suggestionsGridView_->bounds().size.height}});
  updateGridViewPersons();
}

void KRAComposeEntityTableViewController::clearAllQueryRequests() {
  if (activePersonQueryRequest_) activePersonQueryRequest_->cancel();
  activePersonQueryRequest_.reset();
}

void KRAComposeEntityTableViewController::clearTableData() {
  tablePersons_.clear();
  tablePersonsSorted_.clear();
  if (!isViewLoaded()) return;
  suggestionsGridView_->updateWithPersons({});
  tableView()->reloadData();
}

void KRAComposeEntityTableViewController::updateTable() {
  if (!isViewLoaded() || !model_) return;
  clearAllQueryRequests();
  const uint32_t limit = maximumRows() * 5 / 2;
  std::weak_ptr<KRAComposeEntityTableViewController> weak =
      std::static_pointer_cast<KRAComposeEntityTableViewController>(shared_from_this());
  // A cancelled request does not answer, so only the latest text shows.
  auto answered = std::make_shared<bool>(false);
  auto answer = [weak, answered](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
    if (code != 1) *answered = true;
    auto self = weak.lock();
    if (!self) return;
    // 1: more may come, the request stays open.
    if (code != 1) self->activePersonQueryRequest_.reset();
    self->updateTablePersons(code < kResultCodeFailedFrom ? std::move(persons) : std::vector<std::shared_ptr<KRMPerson>>{});
  };
  auto request = query_.empty() ? model_->suggestedPersons(limit, answer) : model_->searchPersons(query_, limit, answer);
  // An answer given at once has already ended the request.
  if (!*answered) activePersonQueryRequest_ = request;
}

void KRAComposeEntityTableViewController::updateTablePersons(std::vector<std::shared_ptr<KRMPerson>> persons) {
  persons.erase(std::remove_if(persons.begin(), persons.end(),
                               [&](const std::shared_ptr<KRMPerson>& p) {
                                 return !p || std::any_of(excludedEntities_.begin(), excludedEntities_.end(),
                                                          [&](const KRMEntityRef& e) { return KRAIsSameObject(e, p); });
                               }),
                persons.end());
  if (model_) model_->refreshPresenceForPersons(persons);
  tablePersons_ = persons;
  tablePersonsSorted_ = persons;
  if (!isViewLoaded()) return;
  if (!updateGridViewPersons()) tableView()->reloadData();
  tableView()->setContentOffset(plat::Point{0, 0});
}

bool KRAComposeEntityTableViewController::updateGridViewPersons() {
  if (!isViewLoaded()) return false;
  std::vector<std::shared_ptr<KRMPerson>> grid;
  tablePersonsSorted_ = tablePersons_;
  if (!hasSearchQuery()) {
    const uint32_t rows = isLandscape() || tablePersons_.size() < 2 ? 1 : 2;
    suggestionsGridView_->setMaxRows(rows);
    const size_t shown = std::min<size_t>(tablePersons_.size(), rows * std::max(1u, suggestionsGridView_->maxColumns()));
    grid.assign(tablePersons_.begin(), tablePersons_.begin() + static_cast<long>(shown));
    if (shown < tablePersons_.size()) {
      std::vector<std::shared_ptr<KRMPerson>> rest(tablePersons_.begin() + static_cast<long>(shown), tablePersons_.end());
      std::stable_sort(rest.begin(), rest.end(),
                       [](const auto& a, const auto& b) { return a->displayName() < b->displayName(); });
      tablePersonsSorted_ = grid;
      tablePersonsSorted_.insert(tablePersonsSorted_.end(), rest.begin(), rest.end());
    }
  }
  suggestionsGridView_->setFrame(
      plat::Rect{{0, 0}, {tableView()->bounds().size.width, suggestionsGridView_->suggestedHeight()}});
  const bool changed = suggestionsGridView_->updateWithPersons(grid);
  if (changed) tableView()->reloadData();
  return changed;
}

int KRAComposeEntityTableViewController::gridCount() const {
  return suggestionsGridView_ && !hasSearchQuery() ? static_cast<int>(suggestionsGridView_->persons().size()) : 0;
}

bool KRAComposeEntityTableViewController::isSelected(const KRMEntityRef& entity) const {
  return std::any_of(selectedEntities_.begin(), selectedEntities_.end(),
                     [&](const KRMEntityRef& e) { return KRAIsSameObject(e, entity); });
}

int KRAComposeEntityTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  if (hasSearchQuery()) return 1;
  return gridCount() < static_cast<int>(tablePersonsSorted_.size()) ? 2 : 1;
}

int KRAComposeEntityTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  if (hasSearchQuery()) return static_cast<int>(tablePersonsSorted_.size());
  if (section == 0) return 1;
  return static_cast<int>(tablePersonsSorted_.size()) - gridCount();
}

KRMEntityRef KRAComposeEntityTableViewController::entityForIndexPath(plat::IndexPath path) const {
  size_t index = 0;
  if (hasSearchQuery()) {
    index = static_cast<size_t>(path.row);
  } else {
    if (path.section == 0) return nullptr;
    index = static_cast<size_t>(path.row + gridCount());
  }
  return index < tablePersonsSorted_.size() ? KRMEntityRef(tablePersonsSorted_[index]) : nullptr;
}

std::shared_ptr<plat::TableViewCell> KRAComposeEntityTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  if (!hasSearchQuery() && path.section == 0) return suggestionsGridCell_;
  auto cell = table.dequeueReusableCellWithIdentifier(kPersonCell);
  if (!cell) cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, kPersonCell);
  auto entity = entityForIndexPath(path);
  auto person = std::dynamic_pointer_cast<KRMPerson>(entity);
  cell->textLabel()->setText(person ? person->displayName() : std::string());
  cell->textLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraTextFieldText));
  cell->setAccessoryType(entity && isSelected(entity) ? plat::TableViewCellAccessoryType::Checkmark
                                                      : plat::TableViewCellAccessoryType::None);
  cell->setBackgroundColor(plat::colorFromRGB(0xffffff));
  return cell;
}

float KRAComposeEntityTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  if (!hasSearchQuery() && path.section == 0) return suggestionsGridView_->suggestedHeight();
  return kRowHeight;
}

float KRAComposeEntityTableViewController::tableView_heightForHeaderInSection(plat::TableView&, int section) {
  return section == 0 ? 6 : 0;
}

std::shared_ptr<plat::View> KRAComposeEntityTableViewController::tableView_viewForHeaderInSection(plat::TableView&,
                                                                                                 int) {
  return plat::View::viewWithFrame(plat::Rect{});
}

void KRAComposeEntityTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                           plat::IndexPath path) {
  table.deselectRowAtIndexPath_animated(path, false);
  auto entity = entityForIndexPath(path);
  if (!entity) return;
  if (auto d = delegate()) d->composeEntityTable_didSelectEntity(*this, entity);
}

void KRAComposeEntityTableViewController::suggestionsGridView_didSelectEntity(KRAComposeSuggestionsGridView&,
                                                                             const KRMEntityRef& entity) {
  if (auto d = delegate()) d->composeEntityTable_didSelectEntity(*this, entity);
}
