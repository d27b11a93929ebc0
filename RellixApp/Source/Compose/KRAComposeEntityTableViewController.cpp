/*
 * Fills the people table from up to three searches that answer on their own time: circles, persons
 * and the address book. updateTable starts them,
 * updateTableCircles_tablePersons_tableLocalContacts stores the joined answer, and
 * updateGridViewPersons divides the persons between the grid and the rows. Without a query,
 * section 0 is the grid and section 1 lists circles and the remaining persons; with a query there
 * is one section of results, or a single row offering the typed text. The row count and
 * entityForIndexPath share the same index arithmetic and must change together.
 */
#include "RellixApp/Source/Compose/KRAComposeEntityTableViewController.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRALocalContactTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"

namespace {
// Each identifier belongs to one cell class, as entityCell casts what it dequeues to that class.
constexpr const char* kPersonCell = "KRAPersonTableCellView";
constexpr const char* kCircleCell = "KRACircleTableCellView";
constexpr const char* kLocalContactCell = "KRALocalContactTableCellView";
// A code below 3 brings a list that is used. From 3 upwards the list is ignored, but the search
// still counts as answered.
constexpr int32_t kResultCodeFailedFrom = 3;
constexpr int32_t kResultCodeMoreToCome = 1;
constexpr float kFreeFormHeaderHeight = 30;
constexpr float kFirstSectionHeaderHeight = 6;
constexpr float kTopCornerRadius = 2;
// Decides whether the suggestions grid may have a second row.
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

// Uses the longer side of the screen, so the result holds in both orientations. If the side were
// 480 and a row 50 high, 9.6 would round up to 10 rows.
uint32_t KRAComposeEntityTableViewController::maximumRows() {
  const plat::Rect screen = plat::Screen::mainScreen()->bounds();
  return static_cast<uint32_t>(std::ceil(std::max(screen.size.width, screen.size.height) / kRowHeight));
}

void KRAComposeEntityTableViewController::setExcludedEntities(const std::vector<KRMEntityRef>& entities) {
  // This compares pointers in order, so the same people in another order count as a change and
  // start a new search. The exclusion is applied when answers arrive, which is why the table has
  // to ask again.
  if (entities == excludedEntities_) return;
  excludedEntities_ = entities;
  updateTable();
}

// An unchanged query does nothing, so it does not restart searches that are still running. Before
// the view is loaded the query is just kept, and loadView starts the search for it.
void KRAComposeEntityTableViewController::setQuery(const std::string& query) {
  if (query == query_) return;
  const bool wasSearching = hasSearchQuery();
  query_ = query;
  // Search results must not pass for suggestions while the new answers are awaited. When the query
  // changes to other text, the old rows stay until they are replaced. query_ is set first because
  // the reload inside already draws the new shape.
  if (query_.empty()) clearTableData();
  // The kept results show as search rows from now on: the table's shape
  // follows the query at once, so a tap lands on the row it was drawn on.
  if (!wasSearching && hasSearchQuery() && isViewLoaded() && !updateGridViewPersons()) tableView()->reloadData();
  updateTable();
}

void KRAComposeEntityTableViewController::updateSelectedEntities(const std::vector<KRMEntityRef>& entities) {
  // Kept even without a view; loadView hands the list to the grid, and entityCell reads it for the
  // check marks.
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
      self<KRAComposeEntityTableViewController>()));
  suggestionsGridCell_ = KRAComposeSuggestionsTableCellView::initWithSuggestionsGridView(suggestionsGridView_);
  // Shows the persons already held, for instance after the view was unloaded and loaded again,
  // while updateTable asks for fresh ones. The grid view and its cell must exist by now, as both
  // calls lead to them.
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
  // Refilling the grid can reload the table and so bring on another layout. Stopping at an
  // unchanged width keeps that from going round in circles.
  if (width == gridWidth_) return;
  gridWidth_ = width;
  // The width is set before the refill, because the number of columns decides how many persons the
  // grid takes and how many are left for the rows.
  suggestionsGridView_->setFrame(plat::Rect{{0, 0}, {width, suggestionsGridView_->bounds().size.height}});
  updateGridViewPersons();
}

void KRAComposeEntityTableViewController::clearAllQueryRequests() {
  // The loop runs over pointers to the members, so reset() empties the members themselves and not
  // copies.
  for (auto* request : {&activePersonQueryRequest_, &activeCircleQueryRequest_, &addressBookPersonQueryRequest_}) {
    if (*request) (*request)->cancel();
    request->reset();
  }
}

// Empties the results only; the query, the chosen entities and the excluded ones stay. The reload
// is needed because the table would otherwise keep row counts that the lists no longer bear out.
void KRAComposeEntityTableViewController::clearTableData() {
  tableCircles_.clear();
  tableLocalContacts_.clear();
  tablePersons_.clear();
  tablePersonsSorted_.clear();
  if (!isViewLoaded()) return;
  suggestionsGridView_->updateWithPersons({});
  tableView()->reloadData();
}

void KRAComposeEntityTableViewController::updateTable() {
  if (!isViewLoaded() || !model_) return;
  clearAllQueryRequests();
  // Two and a half screens of persons. Multiplying before dividing loses at most half a person: 10
  // rows give 25, and 9 give 22.
  const uint32_t limit = maximumRows() * 5 / 2;
  std::weak_ptr<KRAComposeEntityTableViewController> weak =
      weakSelf<KRAComposeEntityTableViewController>();
  // The three searches' answers, shown once all three have answered and
  // again at each later person answer. A cancelled request does not
  // answer, so only the latest text shows.
  struct Parts {
    bool personsAnswered = false, circlesAnswered = false, contactsAnswered = false;
    std::vector<std::shared_ptr<KRMPerson>> persons;
    KRAComposeModel::Circles circles;
    KRAComposeModel::Contacts contacts;
    bool complete() const { return personsAnswered && circlesAnswered && contactsAnswered; }
  };
  // Shared by the callbacks and this method, so it lives until the last callback is released. Each
  // call of updateTable gets its own, so answers to different queries do not mix.
  auto parts = std::make_shared<Parts>();
  auto show = [weak, parts] {
    auto self = weak.lock();
    if (self && parts->complete())
      self->updateTableCircles_tablePersons_tableLocalContacts(parts->circles, parts->persons, parts->contacts);
  };
  auto personsAnswer = [weak, parts, show](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
    parts->personsAnswered = true;
    // Each usable answer replaces the previous list instead of adding to it. If code 1 brings 10
    // persons and code 0 later brings 25, the table ends with those 25. A failure keeps what came
    // before.
    if (code < kResultCodeFailedFrom) parts->persons = std::move(persons);
    auto self = weak.lock();
    if (!self) return;
    // 1: more may come, the request stays open.
    if (code != kResultCodeMoreToCome) self->activePersonQueryRequest_.reset();
    show();
  };
  auto circlesAnswer = [weak, parts, show](int32_t code, KRAComposeModel::Circles circles) {
    // Set even when the search failed, since show waits for all three flags and one failure would
    // otherwise hold back the other results.
    parts->circlesAnswered = true;
    if (code < kResultCodeFailedFrom) parts->circles = std::move(circles);
    if (auto self = weak.lock()) self->activeCircleQueryRequest_.reset();
    show();
  };
  auto contactsAnswer = [weak, parts, show](int32_t code, KRAComposeModel::Contacts contacts) {
    parts->contactsAnswered = true;
    if (code < kResultCodeFailedFrom) parts->contacts = std::move(contacts);
    if (auto self = weak.lock()) self->addressBookPersonQueryRequest_.reset();
    show();
  };
  auto circleRequest = model_->searchCircles(query_, KRAComposeModel::kCircleTypeMask, circlesAnswer);
  // The search may answer before it returns. Its callback has then already reset the member, and
  // storing the request now would keep a finished one.
  if (!parts->circlesAnswered) activeCircleQueryRequest_ = circleRequest;
  if (hasSearchQuery()) {
    auto bookRequest = model_->searchAddressBook(query_, contactsAnswer);
    if (!parts->contactsAnswered) addressBookPersonQueryRequest_ = bookRequest;
  } else {
    // The address book is not searched for suggestions. Without this mark complete() would stay
    // false and no suggestions would ever show; it is set before the persons are asked for, so an
    // immediate answer can be shown at once.
    parts->contactsAnswered = true;
  }
  bool personsDone = false;
  auto request = hasSearchQuery() ? model_->searchPersons(query_, limit, personsAnswer)
                                  : model_->suggestedPersons(limit, personsAnswer);
  personsDone = parts->personsAnswered && !activePersonQueryRequest_;
  // An answer given at once has already ended the request.
  if (!parts->personsAnswered) activePersonQueryRequest_ = request;
  (void)personsDone;
}

// Takes over a joined answer as the table's new content. The lists are stored even without a view,
// and only the drawing is skipped then.
void KRAComposeEntityTableViewController::updateTableCircles_tablePersons_tableLocalContacts(
    KRAComposeModel::Circles circles, std::vector<std::shared_ptr<KRMPerson>> persons,
    KRAComposeModel::Contacts contacts) {
  // Null entries go as well as excluded persons, because the sort in updateGridViewPersons reads
  // displayName() through each pointer.
  persons.erase(std::remove_if(persons.begin(), persons.end(),
                               [&](const std::shared_ptr<KRMPerson>& p) {
                                 return !p || std::any_of(excludedEntities_.begin(), excludedEntities_.end(),
                                                          [&](const KRMEntityRef& e) { return KRAIsSameObject(e, p); });
                               }),
                persons.end());
  // Comes after the filter, so presence is not asked for persons who will not be shown.
  if (model_) model_->refreshPresenceForPersons(persons);
  tableCircles_ = std::move(circles);
  tableLocalContacts_ = std::move(contacts);
  tablePersons_ = persons;
  tablePersonsSorted_ = persons;
  if (!isViewLoaded()) return;
  // A true result means the table was reloaded along the way. On false the grid is the same, but
  // the circles or rows may differ, so the reload is done here.
  if (!updateGridViewPersons()) tableView()->reloadData();
  // Applies to every answer shown, so a later answer from the persons search also takes the list
  // back to its top.
  tableView()->setContentOffset(plat::Point{0, 0});
}

// Returns true when the grid's persons changed, in which case the table has been reloaded; on
// false the caller must reload if its rows changed. During a search the grid is given an empty
// list and the persons keep the order in which they were found.
bool KRAComposeEntityTableViewController::updateGridViewPersons() {
  if (!isViewLoaded()) return false;
  std::vector<std::shared_ptr<KRMPerson>> grid;
  tablePersonsSorted_ = tablePersons_;
  if (!hasSearchQuery()) {
    const uint32_t rows = isLandscape() || tablePersons_.size() < 2 ? 1 : 2;
    suggestionsGridView_->setMaxRows(rows);
    // With 2 rows of 4 columns and 20 persons, 8 go to the grid and 12 to the list. At least one
    // column is assumed, so a grid that reports none still takes a person per row.
    const size_t shown = std::min<size_t>(tablePersons_.size(), rows * std::max(1u, suggestionsGridView_->maxColumns()));
    grid.assign(tablePersons_.begin(), tablePersons_.begin() + static_cast<long>(shown));
    if (shown < tablePersons_.size()) {
      std::vector<std::shared_ptr<KRMPerson>> rest(tablePersons_.begin() + static_cast<long>(shown), tablePersons_.end());
      // The grid keeps the order of the suggestions and only the rest is sorted by name. A stable
      // sort leaves persons of the same name in their suggested order.
      std::stable_sort(rest.begin(), rest.end(),
                       [](const auto& a, const auto& b) { return a->displayName() < b->displayName(); });
      // The grid's persons stay at the front, so the first listed person is at index gridCount().
      // The row count and entityForIndexPath depend on this.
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

// The number of persons at the front of tablePersonsSorted_ that the rows must skip. It is 0
// during a search, when the rows show them all.
int KRAComposeEntityTableViewController::gridCount() const {
  return suggestionsGridView_ && !hasSearchQuery() ? static_cast<int>(suggestionsGridView_->persons().size()) : 0;
}

bool KRAComposeEntityTableViewController::isSelected(const KRMEntityRef& entity) const {
  return std::any_of(selectedEntities_.begin(), selectedEntities_.end(),
                     [&](const KRMEntityRef& e) { return KRAIsSameObject(e, entity); });
}

// Judged by the lists alone: a single circle, person or contact is enough to hide the row for the
// typed text.
bool KRAComposeEntityTableViewController::isShowingFreeFormAddRow() const {
  return hasSearchQuery() && tableCircles_.empty() && tablePersons_.empty() && tableLocalContacts_.empty();
}

int KRAComposeEntityTableViewController::numberOfSectionsInTableView(plat::TableView&) {
  if (hasSearchQuery()) return 1;
  // The grid's section exists even when the grid is empty. The second one appears only if it has
  // something to list: with 8 persons all in the grid and no circles there is one section.
  return gridCount() < static_cast<int>(tablePersonsSorted_.size()) || !tableCircles_.empty() ? 2 : 1;
}

int KRAComposeEntityTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  const int circles = static_cast<int>(tableCircles_.size());
  if (hasSearchQuery()) {
    if (isShowingFreeFormAddRow()) return 1;
    return circles + static_cast<int>(tablePersonsSorted_.size() + tableLocalContacts_.size());
  }
  if (section == 0) return 1;
  // The grid's persons are taken off because section 0 shows them. With 3 circles and 20 persons,
  // 8 of them in the grid, this gives 3 + 20 - 8 = 15 rows.
  return circles + static_cast<int>(tablePersonsSorted_.size()) - gridCount();
}

KRMEntityRef KRAComposeEntityTableViewController::entityForIndexPath(plat::IndexPath path) const {
  // Must come before the cast to size_t below, which would turn a negative row into a huge index.
  if (path.row < 0) return nullptr;
  // The contact is made when the row's cell is built, so this may be null before then.
  if (hasSearchQuery() && isShowingFreeFormAddRow()) return freeFormLocalContact_;
  if (!hasSearchQuery() && path.section == 0) return nullptr;
  auto row = static_cast<size_t>(path.row);
  if (row < tableCircles_.size()) return tableCircles_[row];
  // Rows run through circles, then persons, then contacts. With 3 circles and 8 persons in the
  // grid, row 5 is person 5 - 3 + 8 = 10. In a search with 3 circles and 20 persons, row 24 gives
  // 21, which is past the persons and so contact 1. An index past the contacts gives null.
  size_t index = row - tableCircles_.size() + static_cast<size_t>(gridCount());
  if (index < tablePersonsSorted_.size()) return tablePersonsSorted_[index];
  index -= tablePersonsSorted_.size();
  return index < tableLocalContacts_.size() ? KRMEntityRef(tableLocalContacts_[index]) : nullptr;
}

// Picks the cell class by the entity's type, with the person cell for whatever is neither a
// contact nor a circle. A reused cell still carries its last entity, so content and check mark are
// set each time.
std::shared_ptr<KRAEntityTableCellView> KRAComposeEntityTableViewController::entityCell(plat::TableView& table,
                                                                                     const KRMEntityRef& entity) {
  std::shared_ptr<KRAEntityTableCellView> cell;
  if (const auto contact = std::dynamic_pointer_cast<KRAComposeLocalContactEntity>(entity)) {
    auto row = std::dynamic_pointer_cast<KRALocalContactTableCellView>(table.dequeueReusableCellWithIdentifier(kLocalContactCell));
    if (!row) row = KRALocalContactTableCellView::initWithReuseIdentifier(kLocalContactCell);
    row->setLocalContact(contact->localContact());
    cell = row;
  } else if (const auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
    auto row = std::dynamic_pointer_cast<KRACircleTableCellView>(table.dequeueReusableCellWithIdentifier(kCircleCell));
    if (!row) row = KRACircleTableCellView::initWithReuseIdentifier(kCircleCell);
    row->setConversationsCircle(circle);
    cell = row;
  } else {
    auto row = std::dynamic_pointer_cast<KRAPersonTableCellView>(table.dequeueReusableCellWithIdentifier(kPersonCell));
    if (!row) row = KRAPersonTableCellView::initWithReuseIdentifier(kPersonCell);
    row->setShouldShowPresence(true);
    row->setEntity(KRAPeopleEntity::withPerson(std::dynamic_pointer_cast<KRMPerson>(entity)));
    // If the cell has no person to show, the entity's own name is written straight into the label
    // so that the row is not blank.
    if (row->entity().isEmpty())
      if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) row->nameLabel()->setText(person->displayName());
    cell = row;
  }
  cell->setIsChecked(entity && isSelected(entity));
  KRATableCellUtilities::applyKRATableCellStyle(*cell);
  // Set after the shared style, so the row is white whatever background that style gives.
  cell->setBackgroundColor(plat::colorFromRGB(0xffffff));
  return cell;
}

std::shared_ptr<plat::TableViewCell> KRAComposeEntityTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // The same cell object is returned each time instead of a dequeued one, because it wraps the
  // single grid view.
  if (!hasSearchQuery() && path.section == 0) return suggestionsGridCell_;
  if (isShowingFreeFormAddRow()) {
    // The typed text as an address, kept while the text stays the same.
    if (!freeFormLocalContact_ || freeFormLocalContact_->localContact()->displayName() != query_)
      freeFormLocalContact_ =
          KRAComposeLocalContactEntity::entityWithLocalContact(KRMLocalContact::localContactWithText(query_));
  }
  // Must follow the block above, as entityForIndexPath returns the contact made there. The corners
  // are set or removed on every pass because a reused cell may have been a first row before.
  auto cell = entityCell(table, entityForIndexPath(path));
  // Only the first row of the list (under the grid, or at the top of the
  // results) has rounded top corners, whether a circle or a person.
  if (path.row == 0)
    cell->addCornerRadius_toCorners(kTopCornerRadius, KRARectCornerTopLeft | KRARectCornerTopRight);
  else
    cell->removeCornerRadius();
  return cell;
}

float KRAComposeEntityTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  // The same height that updateGridViewPersons gives the grid's frame, so the cell and the grid
  // agree.
  if (!hasSearchQuery() && path.section == 0) return suggestionsGridView_->suggestedHeight();
  return kRowHeight;
}

float KRAComposeEntityTableViewController::tableView_heightForHeaderInSection(plat::TableView&, int section) {
  // Tested first, because the row for the typed text is in section 0 too and would otherwise get
  // the small gap.
  if (isShowingFreeFormAddRow()) return kFreeFormHeaderHeight;
  return section == 0 ? kFirstSectionHeaderHeight : 0;
}

std::shared_ptr<plat::View> KRAComposeEntityTableViewController::tableView_viewForHeaderInSection(plat::TableView&,
                                                                                                 int) {
  // Other sections get an empty view, and their header is just a gap. The text header is built
  // once, on first need, and used again.
  if (!isShowingFreeFormAddRow()) return plat::View::viewWithFrame(plat::Rect{});
  if (!freeFormHeaderView_) freeFormHeaderView_ = KRAFreeFormHeaderView::headerView();
  return freeFormHeaderView_;
}

void KRAComposeEntityTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                           plat::IndexPath path) {
  // The highlight is dropped at once, since the check mark is what shows a choice. The grid's row
  // has no entity and ends at the null check; the grid reports its own taps.
  table.deselectRowAtIndexPath_animated(path, false);
  auto entity = entityForIndexPath(path);
  if (!entity) return;
  if (auto d = delegate()) d->composeEntityTable_didSelectEntity(*this, entity);
}

// Ends in the same delegate call as a row tap, so choosing from the grid toggles an entity in the
// same way.
void KRAComposeEntityTableViewController::suggestionsGridView_didSelectEntity(KRAComposeSuggestionsGridView&,
                                                                             const KRMEntityRef& entity) {
  if (auto d = delegate()) d->composeEntityTable_didSelectEntity(*this, entity);
}

// Built with an empty frame; layoutSubviews places the label and the line once the table has given
// the header its size.
std::shared_ptr<KRAFreeFormHeaderView> KRAFreeFormHeaderView::headerView() {
  auto header = make<KRAFreeFormHeaderView>(plat::Rect{});
  header->setBackgroundColor(plat::colorFromRGB(0xffffff));
  header->headerLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  header->headerLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  header->headerLabel_->setText(KRAStrings::stringForId(KRAStringId::compose_conversation_offnetwork_invite_add_row_header));
  header->headerLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraComposeSuggestionGridCellLabel));
  header->headerLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraTextFieldText));
  header->headerLabel_->sizeToFit();
  header->spacerView_ = plat::View::viewWithFrame(plat::Rect{});
  header->spacerView_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraComposeBackground));
  header->addSubview(header->headerLabel_);
  header->addSubview(header->spacerView_);
  return header;
}

void KRAFreeFormHeaderView::layoutSubviews() {
  constexpr float kSideInset = 8, kSpacerHeight = 1;
  const plat::Rect b = bounds();
  // In a header 308 wide and 30 high, the label starts at 8 and is 308 - 16 = 292 wide, and the
  // line below fills the last point, from 29 to 30. The lower bound of 0 keeps the width from
  // going negative in a header narrower than 16.
  headerLabel_->setFrame(plat::Rect{{b.origin.x + kSideInset, b.origin.y},
                                    {std::max(0.f, b.size.width - 2 * kSideInset), b.size.height}});
  spacerView_->setFrame(plat::Rect{{b.origin.x, b.origin.y + b.size.height - kSpacerHeight}, {b.size.width, kSpacerHeight}});
}
