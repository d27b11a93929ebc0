// What the profile page shows of a social-network profile: up to two lines
// under the name (occupation, the first current job, the first education)
// and the cards (story, work, basic information, education), each only when
// it has something to show, in that order.
//
// Plain values; the profile view builds its labels and cards from them on
// the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"

struct KRAProfileCardRow {
  enum class Kind { Subtitle, Text, Separator };
  Kind kind = Kind::Text;
  std::string text;
  bool operator==(const KRAProfileCardRow&) const = default;
};

struct KRAProfileCard {
  enum class Kind { Story, Work, BasicInformation, Education, LoadFailed };
  Kind kind = Kind::Story;
  std::string title;
  std::vector<KRAProfileCardRow> rows;
};

struct KRAProfileContent {
  std::vector<std::string> headerLines;  // at most two
  std::vector<KRAProfileCard> cards;
  // A profile that failed (none) gives the one failure card.
  static KRAProfileContent contentForProfile(const std::shared_ptr<KRMPersonProfile>& profile);
  static std::vector<std::string> headerLinesForProfile(const KRMPersonProfile& profile);
  // "title at employer"-style lines, from the table's formats.
  static std::string stringForEmployment(const KRMProfileEmployment& employment);
  static std::string stringForEducation(const KRMProfileEducation& education);
};
