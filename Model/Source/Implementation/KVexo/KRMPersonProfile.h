// A social-network profile as fetched, with its schools and jobs. Immutable
// values: made on the social-network sync queue, read anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A coarse date: month and year only (0 when the server gave none).
struct KRMProfileDateComponents {
  int32_t month = 0;
  int32_t year = 0;
  // Compares month and year, so two dates with neither given are equal. No ordering is defined.
  bool operator==(const KRMProfileDateComponents&) const = default;
};

// One job in a profile. The private constructor and the lack of setters make the factory method
// the only way to fill one in, which is what lets it be shared between queues without a lock.
class KRMProfileEmployment {
 public:
  static std::shared_ptr<KRMProfileEmployment> initWithEmployer_title_startDate_endDate_isCurrent(
      std::string employer, std::string title, KRMProfileDateComponents startDate, KRMProfileDateComponents endDate,
      bool isCurrent) {
    // Plain new is needed because std::make_shared cannot reach the private constructor.
    auto e = std::shared_ptr<KRMProfileEmployment>(new KRMProfileEmployment());
    // The strings arrive by value and are moved in, so a caller that passes temporaries pays for
    // no extra copy.
    e->employer_ = std::move(employer);
    e->title_ = std::move(title);
    e->startDate_ = startDate;
    e->endDate_ = endDate;
    e->isCurrent_ = isCurrent;
    return e;
  }
  const std::string& employer() const { return employer_; }
  const std::string& title() const { return title_; }
  // The reference points into this object, so keep the employment alive while using it, or copy
  // the date.
  const KRMProfileDateComponents& startDate() const { return startDate_; }
  const KRMProfileDateComponents& endDate() const { return endDate_; }
  bool isCurrent() const { return isCurrent_; }
  // Title comes first, then employer: "Teacher" at "Town School" gives
  // "KRMProfileEmployment(Teacher Town School)". Dates and the current flag are left out.
  std::string description() const { return "KRMProfileEmployment(" + title_ + " " + employer_ + ")"; }

 private:
  KRMProfileEmployment() = default;
  std::string employer_, title_;
  KRMProfileDateComponents startDate_, endDate_;
  bool isCurrent_ = false;
};

// One school in a profile, built and frozen the same way as KRMProfileEmployment. The two classes
// share no base, so a change to the common date handling has to be made in both.
class KRMProfileEducation {
 public:
  static std::shared_ptr<KRMProfileEducation> initWithSchool_majorConcentration_startDate_endDate_isCurrent(
      std::string school, std::string majorConcentration, KRMProfileDateComponents startDate,
      KRMProfileDateComponents endDate, bool isCurrent) {
    auto e = std::shared_ptr<KRMProfileEducation>(new KRMProfileEducation());
    e->school_ = std::move(school);
    e->majorConcentration_ = std::move(majorConcentration);
    e->startDate_ = startDate;
    e->endDate_ = endDate;
    e->isCurrent_ = isCurrent;
    return e;
  }
  const std::string& school() const { return school_; }
  const std::string& majorConcentration() const { return majorConcentration_; }
  const KRMProfileDateComponents& startDate() const { return startDate_; }
  const KRMProfileDateComponents& endDate() const { return endDate_; }
  bool isCurrent() const { return isCurrent_; }
  // The separating space is always written, so an entry with neither school nor major reads
  // "KRMProfileEducation( )".
  std::string description() const { return "KRMProfileEducation(" + school_ + " " + majorConcentration_ + ")"; }

 private:
  KRMProfileEducation() = default;
  std::string school_, majorConcentration_;
  KRMProfileDateComponents startDate_, endDate_;
  bool isCurrent_ = false;
};

// The mutable stage of a profile: fill in the members by name, then hand the struct to
// KRMPersonProfile::initWithFields. Members left alone keep defaults that read as not blocked, not
// self, and empty.
struct KRMPersonProfileFields {
  std::string obfuscatedTerrelId;
  bool isBlocked = false;
  bool isSelfProfile = false;
  std::string displayName;
  std::string photoUrl;
  std::string tagline;
  // Zero equals KRMRelationshipStatusUnknown, and the gender default below likewise equals
  // KRMGenderUnknown, so a field nobody sets reads as unknown.
  int32_t relationshipStatus = 0;
  int32_t gender = 0;
  std::string occupation;
  // Copying the struct copies the pointers, not the entries. Sharing them is harmless because an
  // entry cannot change once made.
  std::vector<std::shared_ptr<KRMProfileEducation>> educations;
  std::vector<std::shared_ptr<KRMProfileEmployment>> employments;
  std::vector<std::string> circleFocusIds;
};

// Read-only wrapper around the fields. It offers const getters only, so a changed profile means
// building a new object.
class KRMPersonProfile {
 public:
  static std::shared_ptr<KRMPersonProfile> initWithFields(KRMPersonProfileFields fields) {
    auto p = std::shared_ptr<KRMPersonProfile>(new KRMPersonProfile());
    // Takes over the caller's strings and lists by move. Later edits to the caller's own struct
    // cannot reach the profile.
    p->f_ = std::move(fields);
    return p;
  }
  const std::string& obfuscatedTerrelId() const { return f_.obfuscatedTerrelId; }
  bool isBlocked() const { return f_.isBlocked; }
  bool isSelfProfile() const { return f_.isSelfProfile; }
  const std::string& displayName() const { return f_.displayName; }
  const std::string& photoUrl() const { return f_.photoUrl; }
  const std::string& tagline() const { return f_.tagline; }
  int32_t relationshipStatus() const { return f_.relationshipStatus; }
  int32_t gender() const { return f_.gender; }
  const std::string& occupation() const { return f_.occupation; }
  // Returned by reference to avoid copying the list; it is valid only as long as the profile is,
  // so hold the shared pointer while iterating.
  const std::vector<std::shared_ptr<KRMProfileEducation>>& educations() const { return f_.educations; }
  const std::vector<std::shared_ptr<KRMProfileEmployment>>& employments() const { return f_.employments; }
  const std::vector<std::string>& circleFocusIds() const { return f_.circleFocusIds; }
  std::string description() const;

 private:
  KRMPersonProfile() = default;
  KRMPersonProfileFields f_;
};
