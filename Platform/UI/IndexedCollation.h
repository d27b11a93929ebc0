// The locale's indexed collation: the section titles of an alphabetical
// index ("A" ... "Z" and "#" in English; the locale's own letters
// elsewhere), which section a name falls in, and names sorted by the
// locale's collation. Built over ICU's alphabetic index and collator.
//
// Any thread; one object is not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

class IndexedCollation {
 public:
  // The collation of the current locale (LC_COLLATE, LANG; English without).
  static std::shared_ptr<IndexedCollation> currentCollation();
  static std::shared_ptr<IndexedCollation> collationForLocaleIdentifier(const std::string& localeIdentifier);
  ~IndexedCollation();

  // Every section's title, empty sections included, in index order.
  const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
  // The index shows the same titles.
  const std::vector<std::string>& sectionIndexTitles() const { return sectionTitles_; }
  int sectionForSectionIndexTitleAtIndex(int index) const;
  // The section of a name (by its first letters under the collation).
  int sectionForString(const std::string& text) const;
  // The names in collation order (stable for names that collate equal).
  std::vector<std::string> sortedStrings(std::vector<std::string> strings) const;
  // The collation's order of two strings (<0, 0, >0).
  int compare(const std::string& a, const std::string& b) const;

 private:
  IndexedCollation() = default;
  struct Icu;
  std::unique_ptr<Icu> icu_;
  std::vector<std::string> sectionTitles_;
  // The bucket of the alphabetic index that each section is.
  std::vector<int> bucketForSection_;
  std::vector<int> sectionForBucket_;
};

}  // namespace plat
