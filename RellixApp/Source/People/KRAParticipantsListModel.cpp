/*
 * Keeps two lists of people and answers a table's questions about them by section number. The
 * setters compare before they store and report whether anything changed, which lets the caller
 * skip needless reloads. The queries read the stored lists directly, so a table must be reloaded
 * after a change or its row counts go stale.
 */
#include "RellixApp/Source/People/KRAParticipantsListModel.h"

#include "Framework/Source/Resources/KRAStrings.h"

namespace {
enum : int32_t { kParticipantsSection = 0, kInvitedSection = 1 };
}  // namespace

bool KRAParticipantsListModel::setParticipants(const KRAPeopleEntities& participants) {
  // The comparison goes element by element and by object: the same people in another order count
  // as a change, a new name on the same object does not.
  if (participants == participants_) return false;
  participants_ = participants;
  return true;
}

bool KRAParticipantsListModel::setInvitedEntities(const KRAPeopleEntities& invited) {
  if (invited == invitedEntities_) return false;
  invitedEntities_ = invited;
  return true;
}

int32_t KRAParticipantsListModel::numberOfRowsInSection(int32_t section) const {
  if (section == kParticipantsSection) return static_cast<int32_t>(participants_.size());
  if (section == kInvitedSection) return static_cast<int32_t>(invitedEntities_.size());
  return 0;
}

KRAPeopleEntity KRAParticipantsListModel::entityAtRow_inSection(int32_t row, int32_t section) const {
  const KRAPeopleEntities* list = section == kParticipantsSection ? &participants_
                                  : section == kInvitedSection    ? &invitedEntities_
                                                                  : nullptr;
  // An unknown section or a row out of range gives an empty entity, which callers must expect.
  if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return {};
  return (*list)[static_cast<size_t>(row)];
}

std::string KRAParticipantsListModel::headerTitleForSection(int32_t section) const {
  if (section == kInvitedSection && !invitedEntities_.empty()) {
    return KRAStrings::stringForId(invitedEntities_.size() == 1 ? KRAStringId::participants_section_one_invited_title
                                                                : KRAStringId::participants_section_many_invited_title);
  }
  if (section == kParticipantsSection && participants_.empty()) return noResultsPlaceholder_;
  return {};
}
