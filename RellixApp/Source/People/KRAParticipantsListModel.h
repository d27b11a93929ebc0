// The sections of a participants list: the participants, then (only when
// there are any) the persons and circles invited but not joined yet, under
// a header in the singular for one and the plural for more. An empty
// participant list shows its placeholder as the first header.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <string>

#include "RellixApp/Source/People/KRAPeopleEntity.h"

class KRAParticipantsListModel {
 public:
  static constexpr float kHeaderHeight = 30;
  // Each answers whether the list changed (the table reloads only then).
  bool setParticipants(const KRAPeopleEntities& participants);
  bool setInvitedEntities(const KRAPeopleEntities& invited);
  void setNoResultsPlaceholder(const std::string& placeholder) { noResultsPlaceholder_ = placeholder; }

  const KRAPeopleEntities& participants() const { return participants_; }
  const KRAPeopleEntities& invitedEntities() const { return invitedEntities_; }
  int32_t numberOfSections() const { return invitedEntities_.empty() ? 1 : 2; }
  int32_t numberOfRowsInSection(int32_t section) const;
  KRAPeopleEntity entityAtRow_inSection(int32_t row, int32_t section) const;
  // Empty for a section without a header.
  std::string headerTitleForSection(int32_t section) const;
  float heightForHeaderInSection(int32_t section) const { return headerTitleForSection(section).empty() ? 0 : kHeaderHeight; }
  // The title's count: the participants only.
  uint32_t entitiesCount() const { return static_cast<uint32_t>(participants_.size()); }

 private:
  KRAPeopleEntities participants_;
  KRAPeopleEntities invitedEntities_;
  std::string noResultsPlaceholder_;
};
