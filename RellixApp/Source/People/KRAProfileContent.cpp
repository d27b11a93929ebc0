/*
 * Turns a fetched profile into plain strings, rows and cards, keeping no state between calls.
 * contentForProfile is the way in: a null profile ends at once in a failure card, while a real one
 * gets its header lines from headerLinesForProfile and then its cards, appended block by block in
 * display order. Jobs and schools pass through the same two string methods for the header and the
 * cards, so both places word them alike.
 */
#include "RellixApp/Source/People/KRAProfileContent.h"

#include "Framework/Source/Resources/KRAStrings.h"

namespace {

// Both parts: the table's format; one part alone as it is.
std::string lineOf(const std::string& first, const std::string& second, KRAStringId format) {
  // The format is used only when both parts have text, so its joining words never stand beside a
  // gap. "Editor" with no employer gives "Editor"; two empty parts give an empty string, which
  // headerLinesForProfile tests for.
  if (!first.empty() && !second.empty()) return KRAFormat(KRAStrings::stringForId(format), {first, second});
  if (!first.empty()) return first;
  return second;
}

KRAProfileCardRow subtitle(std::string text) { return {KRAProfileCardRow::Kind::Subtitle, std::move(text)}; }
KRAProfileCardRow text(std::string text) { return {KRAProfileCardRow::Kind::Text, std::move(text)}; }
KRAProfileCardRow separator() { return {KRAProfileCardRow::Kind::Separator, {}}; }

}  // namespace

std::string KRAProfileContent::stringForEmployment(const KRMProfileEmployment& employment) {
  return lineOf(employment.title(), employment.employer(),
                KRAStringId::conversation_invitation_message_participant_employment);
}

std::string KRAProfileContent::stringForEducation(const KRMProfileEducation& education) {
  return lineOf(education.majorConcentration(), education.school(),
                KRAStringId::conversation_invitation_message_participant_education);
}

std::vector<std::string> KRAProfileContent::headerLinesForProfile(const KRMPersonProfile& profile) {
  std::vector<std::string> lines;
  if (!profile.occupation().empty()) lines.push_back(profile.occupation());
  // Only the first current job is looked at.
  for (const auto& job : profile.employments()) {
    // The break below runs even when the current job has neither title nor employer, so a later
    // current job doesn't take its place; the first school may.
    if (!job || !job->isCurrent()) continue;
    const std::string line = stringForEmployment(*job);
    if (!line.empty()) lines.push_back(line);
    break;
  }
  // A school gets in only while a line is free: an occupation and a current job already make two.
  // The emptiness test must come before front(), which is undefined on an empty list.
  if (lines.size() < 2 && !profile.educations().empty() && profile.educations().front()) {
    const std::string line = stringForEducation(*profile.educations().front());
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.size() > 2) lines.resize(2);
  return lines;
}

KRAProfileContent KRAProfileContent::contentForProfile(const std::shared_ptr<KRMPersonProfile>& profile) {
  KRAProfileContent content;
  if (!profile) {
    content.cards.push_back({KRAProfileCard::Kind::LoadFailed, KRAStrings::stringForId(KRAStringId::profile_load_failed_title),
                             {text(KRAStrings::stringForId(KRAStringId::profile_load_failed_message))}});
    return content;
  }
  content.headerLines = headerLinesForProfile(*profile);
  if (!profile->tagline().empty()) {
    content.cards.push_back({KRAProfileCard::Kind::Story, KRAStrings::stringForId(KRAStringId::story),
                             {subtitle(KRAStrings::stringForId(KRAStringId::tagline)), text(profile->tagline())}});
  }
  if (!profile->occupation().empty() || !profile->employments().empty()) {
    KRAProfileCard work{KRAProfileCard::Kind::Work, KRAStrings::stringForId(KRAStringId::work), {}};
    if (!profile->occupation().empty()) {
      work.rows.push_back(subtitle(KRAStrings::stringForId(KRAStringId::occupation)));
      work.rows.push_back(text(profile->occupation()));
    }
    if (!profile->employments().empty()) {
      // No "Work" subtitle over the jobs: under the card's own "Work" title
      // it read "Work / Work".
      work.rows.push_back(separator());
      for (const auto& job : profile->employments()) {
        if (!job) continue;
        // Employer "Museum" with title "Editor" gives the subtitle "Museum" and a line naming
        // both. Without a title that line would only repeat the subtitle, so it is left out.
        work.rows.push_back(subtitle(job->employer()));
        if (!job->title().empty()) work.rows.push_back(text(stringForEmployment(*job)));
      }
    }
    content.cards.push_back(std::move(work));
  }
  // One non-zero value is enough for the card, and both pairs then show: gender 1 with status 0
  // still gives four rows.
  if (profile->relationshipStatus() != 0 || profile->gender() != 0) {
    content.cards.push_back(
        {KRAProfileCard::Kind::BasicInformation,
         KRAStrings::stringForId(KRAStringId::basic_information),
         {subtitle(KRAStrings::stringForId(KRAStringId::gender)), text(KRAStrings::stringForGender(profile->gender())),
          subtitle(KRAStrings::stringForId(KRAStringId::relationship_status)),
          text(KRAStrings::stringforRelationshipStatus(profile->relationshipStatus()))}});
  }
  if (!profile->educations().empty()) {
    KRAProfileCard education{KRAProfileCard::Kind::Education, KRAStrings::stringForId(KRAStringId::education), {separator()}};
    for (const auto& school : profile->educations()) {
      if (!school) continue;
      education.rows.push_back(subtitle(school->school()));
      if (!school->majorConcentration().empty()) education.rows.push_back(text(stringForEducation(*school)));
    }
    content.cards.push_back(std::move(education));
  }
  return content;
}
