// The country list of the phone step: every region the phone library knows,
// by its localized name, in the sections of the locale's indexed collation
// (empty sections keep their place in the index but have no header), each
// row "Name +code". A choice reports region, calling code and name; the
// cancel button reports nothing chosen.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Platform/UI/IndexedCollation.h"
#include "Platform/UI/Label.h"

// A section's title over its countries.
class KRACountrySectionHeaderView : public plat::View {
 public:
  // Left and right margin of the title; layoutSubviews subtracts it twice from the width.
  static constexpr float kTitleInset = 15;
  // Creates the label that the other methods use without a null test, so headers should be made
  // through here.
  static std::shared_ptr<KRACountrySectionHeaderView> initWithReuseIdentifier(const std::string& reuseIdentifier);
  // Height for one line of title, shared by all sections that have rows.
  static float fittedHeight();
  void updateTitle(const std::string& title);
  const std::string& title() const { return label_->text(); }
  void layoutSubviews() override;

 protected:
  KRACountrySectionHeaderView() = default;
  // Lets the base class reach the protected constructor above.
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> label_;
};

// Feeds the country table and answers its taps. The maps and sections are filled once in the
// factory and not changed after that; the handler is the part that can be replaced. A row is
// identified by its display name, which is therefore unique in the table.
class KRAAccountSetupCountrySelectionTableViewController : public KRFTableViewController {
 public:
  // Given to the table in loadView and also answered for each row, so the two agree.
  static constexpr float kRowHeight = 42;
  static constexpr const char* kHeaderReuseIdentifier = "AccountSetupCountrySelectionViewSection";
  using CompletionHandler =
      std::function<void(const std::string& regionCode, const std::string& callingCode, const std::string& name)>;
  // Uses the current collation with the phone library's names and calling codes.
  static std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController> initWithCompletionHandler(
      CompletionHandler completion);
  // For tests: the same over a given collation and set of names.
  static std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController> initWithCollation_countries_completionHandler(
      std::shared_ptr<plat::IndexedCollation> collation, std::map<std::string, std::string> namesByRegion,
      std::map<std::string, std::string> callingCodesByRegion, CompletionHandler completion);

  // Section and row are both checked, negative values included; out of range gives an empty
  // string.
  std::string countryDisplayNameForIndexPath(plat::IndexPath path) const;
  // Replaces the earlier handler. The page uses this to route an existing table's choices to
  // itself.
  void setCompletionHandler(CompletionHandler completion) { completionHandler_ = std::move(completion); }
  const std::vector<std::vector<std::string>>& sectionsArray() const { return sectionsArray_; }

  void loadView() override;
  // Counts empty sections too, to stay in step with the collation's titles and index.
  int numberOfSectionsInTableView(plat::TableView&) override { return static_cast<int>(sectionsArray_.size()); }
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override { return kRowHeight; }
  float tableView_heightForHeaderInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::View> tableView_viewForHeaderInSection(plat::TableView&, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(plat::TableView&) override;
  int tableView_sectionForSectionIndexTitle_atIndex(plat::TableView&, const std::string& title, int index) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KRAAccountSetupCountrySelectionTableViewController() = default;

 private:
  // May be empty, in which case a tapped row is just deselected.
  CompletionHandler completionHandler_;
  // Region code to calling code, such as FR to 33. It may hold regions that have no row because no
  // name was found for them.
  std::map<std::string, std::string> regionCodeToCountryCodeMapping_;
  // Localized name to region code. Its keys are the table's rows, and each value is also a key of
  // the map above.
  std::map<std::string, std::string> countryDisplayNameToRegionCodeMapping_;
  std::shared_ptr<plat::IndexedCollation> countryNameCollation_;
  // Display names by collation section, sorted within each; its length equals the number of
  // section titles.
  std::vector<std::vector<std::string>> sectionsArray_;
};

// Holds the country table as its content. Choice and cancel leave through one handler, which also
// receives the page, so the receiver can act on it without keeping its own reference.
class KRAAccountSetupCountrySelectionPageViewController : public KRFContentNavigationPageViewController {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController>&,
                                               const std::string& regionCode, const std::string& callingCode,
                                               const std::string& name)>;
  static std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController> initWithCompletionHandler(
      CompletionHandler completion);
  // A null table makes the factory build the live one.
  static std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController> initWithTableViewController_completionHandler(
      const std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController>& table, CompletionHandler completion);
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectCancel();
  // The cast is unchecked. It holds because the factory installs a country table as the content;
  // content of another type would make the result invalid to use.
  std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController> countryTableViewController() const {
    return std::static_pointer_cast<KRAAccountSetupCountrySelectionTableViewController>(contentViewController());
  }

 protected:
  KRAAccountSetupCountrySelectionPageViewController() = default;

 private:
  CompletionHandler completionHandler_;
};
