/*
 * Maps names to the sections of an alphabetical index and sorts them, on top of ICU. The factory
 * creates the index and the collator separately, so one can be missing while the other still
 * works, and it flattens ICU's buckets into a list of titles and tables between bucket and section
 * numbers. sectionForString reads those tables, while compare and sortedStrings use only the
 * collator. Without the index there is a single "#" section, and without the collator strings are
 * ordered by their bytes.
 */
#include "Platform/UI/IndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

namespace plat {

// Defined here so that the header needs no ICU headers. The destructor is defaulted in this file
// for the same reason: unique_ptr needs the complete type to delete it.
struct IndexedCollation::Icu {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
  std::unique_ptr<icu::Collator> collator;
};

namespace {

std::string currentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value && std::string(value) != "C" && std::string(value) != "POSIX") {
      std::string id(value);
      // "de_DE.UTF-8" → "de_DE".
      const size_t dot = id.find_first_of(".@");
      return dot == std::string::npos ? id : id.substr(0, dot);
    }
  }
  return "en_US";
}

}  // namespace

std::shared_ptr<IndexedCollation> IndexedCollation::currentCollation() {
  return collationForLocaleIdentifier(currentLocaleName());
}

std::shared_ptr<IndexedCollation> IndexedCollation::collationForLocaleIdentifier(const std::string& localeIdentifier) {
  std::shared_ptr<IndexedCollation> collation(new IndexedCollation());
  collation->icu_ = std::make_unique<Icu>();
  icu::Locale locale(localeIdentifier.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::AlphabeticIndex index(locale, status);
  // The immutable index is a separate object owned by the caller, so it outlives the local
  // builder.
  if (U_SUCCESS(status)) collation->icu_->index.reset(index.buildImmutableIndex(status));
  if (U_FAILURE(status)) collation->icu_->index.reset();
  // ICU functions return at once when handed a failed status, so without this reset a failed index
  // would cost the collator too.
  status = U_ZERO_ERROR;
  collation->icu_->collator.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) collation->icu_->collator.reset();
  if (auto* immutable = collation->icu_->index.get()) {
    const int buckets = immutable->getBucketCount();
    // -1 marks a bucket that has no section.
    collation->sectionForBucket_.assign(buckets, -1);
    for (int b = 0; b < buckets; ++b) {
      const icu::AlphabeticIndex::Bucket* bucket = immutable->getBucket(b);
      if (!bucket) continue;
      // The underflow and inflow buckets hold nothing a country list
      // shows; the overflow one ("#" at the end) takes names in scripts
      // the index does not list.
      if (bucket->getLabelType() == U_ALPHAINDEX_UNDERFLOW || bucket->getLabelType() == U_ALPHAINDEX_INFLOW) continue;
      std::string label;
      bucket->getLabel().toUTF8String(label);
      if (bucket->getLabelType() == U_ALPHAINDEX_OVERFLOW) label = "#";
      // The size before the push is the number of the section about to be added. In English the
      // underflow bucket 0 is skipped, so bucket 1, "A", becomes section 0.
      collation->sectionForBucket_[b] = static_cast<int>(collation->sectionTitles_.size());
      collation->sectionTitles_.push_back(label);
      collation->bucketForSection_.push_back(b);
    }
  }
  // The last section is the fallback of sectionForString, so the list must not be empty, or that
  // fallback would be -1.
  if (collation->sectionTitles_.empty()) collation->sectionTitles_.push_back("#");
  return collation;
}

IndexedCollation::~IndexedCollation() = default;

int IndexedCollation::sectionForSectionIndexTitleAtIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(sectionTitles_.size())) return 0;
  return index;
}

int IndexedCollation::sectionForString(const std::string& text) const {
  const int last = static_cast<int>(sectionTitles_.size()) - 1;
  auto* immutable = icu_ ? icu_->index.get() : nullptr;
  if (!immutable) return last;
  UErrorCode status = U_ZERO_ERROR;
  const int bucket = immutable->getBucketIndex(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status) || bucket < 0 || bucket >= static_cast<int>(sectionForBucket_.size())) return last;
  // A skipped bucket still needs an answer: text in the underflow bucket 0 goes to the first
  // section, and text in an inflow bucket to the last.
  const int section = sectionForBucket_[bucket];
  if (section >= 0) return section;
  // Before the first letter: the first section; after the last: the last.
  return bucket == 0 ? 0 : last;
}

int IndexedCollation::compare(const std::string& a, const std::string& b) const {
  if (!icu_ || !icu_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      icu_->collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::vector<std::string> IndexedCollation::sortedStrings(std::vector<std::string> strings) const {
  std::stable_sort(strings.begin(), strings.end(),
                   [this](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
  return strings;
}

}  // namespace plat
