/*
 * Shows fixed conversation lists in the app's own group table and pages. The list functions make
 * conversations from a KRATourWorld, and the page functions wrap them in sections for a
 * TourGroupTable, which hands them over when it is asked for its data source. The source then
 * translates between flat row numbers, counted through all sections without their headers, and a
 * section with a row in it. Counts, cells and headers all come from the same sections, which do
 * not change once the source has them.
 */
#include "RellixApp/Source/Tour/KRATourGroupPages.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Conversations/KRASectionTitleHeaderView.h"

namespace {

// Fixed sections of conversation rows, each titled while it has rows when
// it has a title; everything loaded, nothing to ask.
class TourRowsSource : public KRFTableDataSource {
 public:
  // Rows are shown in the order given; nothing here sorts them.
  struct Section {
    std::string title;
    KRATourConversations rows;
  };
  explicit TourRowsSource(std::vector<Section> sections) : sections_(std::move(sections)) {}

  float heightForRow(int32_t) override { return KRAConversationTableCellView::fixedHeight(); }
  // Takes a flat row and makes a new cell at each call, without asking the table for one to reuse.
  // A row past the end gives a cell whose conversation is set to null.
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override {
    auto cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                           KRAConversationTableCellView::kReuseIdentifier);
    cell->setConversation(conversationForRow(row));
    return cell;
  }
  void didSelectRow(int32_t) override {}
  void queryNewestDataWithForceRefresh(bool) override {}
  void queryOldestData() override {}
  void queryDataFromRow_queryType(int32_t, int32_t) override {}
  void cancelQuery() override {}
  void clearData() override {}
  // Held weakly so that the source does not keep its table alive; null before a table is set and
  // after it is gone.
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& table) override { tableView_ = table; }
  bool shouldAutoRequeryOnDataChanges() const override { return false; }
  void setShouldAutoRequeryOnDataChanges(bool) override {}
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return nullptr; }
  uint32_t maximumResults() const override { return 0; }
  int32_t loadingState() const override { return KRFLoadingStateIdle; }
  uint32_t loadingDirection() const override { return KRFLoadingDirectionNone; }
  int32_t numberOfLoadedDataEntries() const override {
    int32_t rows = 0;
    for (const auto& s : sections_) rows += static_cast<int32_t>(s.rows.size());
    return rows;
  }
  bool hasLoadedNewestData() const override { return true; }
  bool hasLoadedOldestData() const override { return true; }
  const RowSelectionHandler& rowSelectionHandler() const override { return handler_; }
  int32_t numberOfSections() override { return static_cast<int32_t>(sections_.size()); }
  // `at` throws for a section out of range. A negative one becomes a huge size_t in the cast and
  // throws as well.
  int32_t numberOfLoadedDataEntriesInSection(int32_t section) override {
    return static_cast<int32_t>(sections_.at(static_cast<size_t>(section)).rows.size());
  }
  bool answersViewForHeaderInSection() const override { return true; }
  // A height of 0 means no header, and viewForHeaderInSection asks here instead of testing again,
  // so the height and the view can't disagree.
  float heightForHeaderInSection(int32_t section) override {
    const auto& s = sections_.at(static_cast<size_t>(section));
    return s.title.empty() || s.rows.empty() ? 0 : KRASectionTitleHeaderView::fittedHeight();
  }
  std::shared_ptr<plat::View> viewForHeaderInSection(int32_t section) override {
    if (heightForHeaderInSection(section) == 0) return nullptr;
    auto header = KRASectionTitleHeaderView::initWithReuseIdentifier(KRASectionTitleHeaderView::kReuseIdentifier);
    header->updateTitle(sections_.at(static_cast<size_t>(section)).title);
    return header;
  }
  // Adds the lengths of the sections before the path's own: with sections of two and one rows, row
  // 0 of section 1 is flat row 2.
  int32_t rowForIndexPath(plat::IndexPath path) override {
    int32_t row = path.row;
    for (int32_t s = 0; s < path.section; ++s) row += numberOfLoadedDataEntriesInSection(s);
    return row;
  }
  // The reverse of rowForIndexPath. With sections of two and one rows, flat row 2 is not below 2,
  // becomes 0, and is row 0 of section 1. Empty sections are stepped over, since no row from 0 up
  // is below a length of 0. A row at or past the total gives -1, -1.
  plat::IndexPath indexPathForRow(int32_t row) override {
    for (int32_t s = 0; s < numberOfSections(); ++s) {
      const int32_t length = numberOfLoadedDataEntriesInSection(s);
      if (row < length) return plat::IndexPath::indexPathForRow_inSection(row, s);
      row -= length;
    }
    return plat::IndexPath::indexPathForRow_inSection(-1, -1);
  }

 private:
  std::shared_ptr<KRMConversation> conversationForRow(int32_t row) {
    const auto path = indexPathForRow(row);
    // Past the end the section is -1. This has to be checked before the casts, where -1 would
    // become a huge index, and operator[] does not check its range.
    if (path.section < 0) return nullptr;
    return sections_[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)];
  }
  std::vector<Section> sections_;
  std::weak_ptr<KRFTableView> tableView_;
  // Stays as default constructed: the handler the table is created with is not passed on, and
  // didSelectRow does nothing.
  RowSelectionHandler handler_;
};

class TourGroupTable : public KRAConversationsGroupTableViewController {
 public:
  static std::shared_ptr<TourGroupTable> make(std::vector<TourRowsSource::Section> sections, int32_t imageId) {
    std::shared_ptr<TourGroupTable> table(new TourGroupTable());
    // Set before the initialiser runs, so that a data source asked for during it already gets the
    // rows. The constructor is private, which keeps this order the only way to make a table.
    table->sections_ = std::move(sections);
    table->initWithUserClient_usingBackgroundImage(nullptr, KRAImages::imageForId(imageId));
    return table;
  }
  std::shared_ptr<KRFTableDataSource> createTableDataSourceWithMaximumResults_rowSelectionHandler(
      uint32_t, KRFTableDataSource::RowSelectionHandler) override {
    // The rows are moved into the source, not copied, so a table can supply them to one source
    // only. The limit is ignored and all rows are shown.
    return std::make_shared<TourRowsSource>(std::move(sections_));
  }

 private:
  TourGroupTable() = default;
  std::vector<TourRowsSource::Section> sections_;
};

}  // namespace

// Placed newest first by hand, at 2, 9 and 40 days ago; a new row has to go where its time
// belongs. Fields left out keep ConversationRow's defaults, so "Book club" has type 2 and state
// 101. Each sortId repeats the time of its message, because neither is derived from the other.
KRATourConversations KRATourArchivedConversations(KRATourWorld& world) {
  const int32_t archive = 1;
  return {
      world.conversationWithPreview(
          {.type = 1, .group = archive, .participants = {"robin"}, .rowId = 31, .sortId = world.ago(2 * 86400)},
          world.chat(world.robin, world.ago(2 * 86400), 201, "Thanks for the ride!")),
      world.conversationWithPreview(
          {.group = archive, .name = "Book club", .participants = {"alex", "sam", "robin"}, .rowId = 32,
           .sortId = world.ago(9 * 86400)},
          world.chat(world.sam, world.ago(9 * 86400), 201, "Next one is on the 12th")),
      world.conversationWithPreview(
          {.type = 1, .group = archive, .participants = {"sam"}, .rowId = 33, .sortId = world.ago(40 * 86400)},
          world.chat(world.me, world.ago(40 * 86400), 201, "See you there")),
  };
}

// The times are five and ninety minutes ago. Each inviter is also among the participants and is
// one of the world's people, so the id can be looked up.
KRATourConversations KRATourKnownInvitations(KRATourWorld& world) {
  return {
      world.conversationWithPreview({.group = 2, .state = KRMConversationStateInvited, .name = "Lake trip",
                                     .participants = {"alex", "sam"}, .rowId = 41, .sortId = world.ago(300), .inviter = "alex"},
                                    world.chat(world.alex, world.ago(300), 201, "Join us for the trip?")),
      world.conversationWithPreview({.type = 1, .group = 2, .state = KRMConversationStateInvited,
                                     .participants = {"robin"}, .rowId = 42, .sortId = world.ago(5400), .inviter = "robin"},
                                    world.chat(world.robin, world.ago(5400), 201, "Hi Dana, it's Robin")),
  };
}

// Row id 43 follows the known invitations' 41 and 42, which keeps conversation ids distinct when
// both lists are on one page.
KRATourConversations KRATourOtherInvitations(KRATourWorld& world) {
  return {
      world.conversationWithPreview({.group = 3, .state = KRMConversationStateInvited, .name = "Running club",
                                     .participants = {"sam", "robin"}, .rowId = 43, .sortId = world.ago(86400), .inviter = "sam"},
                                    world.chat(world.sam, world.ago(86400), 201, "Saturday 8am at the park")),
  };
}

std::shared_ptr<KRAArchivedConversationsNavigationPageViewController> KRATourArchivedPage(
    const KRATourConversations& archived) {
  // One section with an empty title, so no header is shown above the rows.
  return KRAArchivedConversationsNavigationPageViewController::initWithUserClient_tableViewController(
      nullptr, TourGroupTable::make({{"", archived}}, 134));
}

std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> KRATourInvitationsPage(
    const KRATourConversations& known, const KRATourConversations& others) {
  // Both sections are there even when a list is empty; that one then has no rows and no header.
  // With two known invitations and one other, flat rows 0 and 1 are in the first section and 2 in
  // the second.
  return KRAInvitedConversationsNavigationPageViewController::initWithUserClient_tableViewController(
      nullptr,
      TourGroupTable::make(
          {{KRAStrings::stringForId(KRAStringId::conversations_invitation_known_invitee_section_header), known},
           {KRAStrings::stringForId(KRAStringId::conversations_invitation_unknown_invitee_section_header), others}},
          136));
}
