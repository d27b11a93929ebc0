// What the profile shows: the lines under the name and the cards, each only
// with content, and the failure card of a profile that did not load.
#include "RellixApp/Source/People/KRAProfileContent.h"

#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"

namespace {

// Supplies the jobs for tests that fill a KRMPersonProfileFields, wrap it in a KRMPersonProfile
// and compare what KRAProfileContent makes of it with literal lines, kinds or rows. The title
// comes first here although the initializer takes the employer first. Both dates stay empty, so no
// expected text depends on a date.
std::shared_ptr<KRMProfileEmployment> job(const std::string& title, const std::string& employer, bool current) {
  return KRMProfileEmployment::initWithEmployer_title_startDate_endDate_isCurrent(employer, title, {}, {}, current);
}
// Takes the major before the school's name, the reverse of the initializer, and marks no education
// as current.
std::shared_ptr<KRMProfileEducation> school(const std::string& major, const std::string& name) {
  return KRMProfileEducation::initWithSchool_majorConcentration_startDate_endDate_isCurrent(name, major, {}, {}, false);
}
// Builds the expected line from the same string resource and not from a literal, so rewording the
// resource keeps the tests passing. The title must stay the first argument and the employer the
// second.
std::string jobLine(const std::string& title, const std::string& employer) {
  return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_employment),
                   {title, employer});
}
// The counterpart for schools: the major fills the first place and the school's name the second.
std::string schoolLine(const std::string& major, const std::string& name) {
  return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_education),
                   {major, name});
}

TEST(ProfileContentTest, HeaderLines) {
  struct Case {
    const char* name;
    KRMPersonProfileFields fields;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  {
    KRMPersonProfileFields f;
    f.occupation = "Designer";
    f.employments = {job("Lead", "Acme", true)};
    f.educations = {school("Art", "RISD")};
    // The education is filled in and still expected to give no line, since the occupation and the
    // current job already give two.
    cases.push_back({"occupation and a current job, no education line", f, {"Designer", jobLine("Lead", "Acme")}});
  }
  {
    KRMPersonProfileFields f;
    f.educations = {school("Physics", "MIT")};
    cases.push_back({"only an education", f, {schoolLine("Physics", "MIT")}});
  }
  {
    KRMPersonProfileFields f;
    // Three rules in one list: "Old Co" is skipped because it is not current, "Acme" is taken as
    // the first current job and stands bare because its title is empty, and "Later" is ignored
    // because one current job was already found.
    f.employments = {job("", "Old Co", false), job("", "Acme", true), job("Boss", "Later", true)};
    f.educations = {school("", "MIT")};
    cases.push_back({"the first current job, the employer alone; then the school", f, {"Acme", "MIT"}});
  }
  {
    KRMPersonProfileFields f;
    f.occupation = "Designer";
    f.educations = {school("Art", "")};
    cases.push_back({"occupation, then the major alone", f, {"Designer", "Art"}});
  }
  cases.push_back({"nothing", KRMPersonProfileFields{}, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors checks the order and the count too, so a surplus line fails as well
    // as a missing one.
    EXPECT_EQ(KRAProfileContent::headerLinesForProfile(*KRMPersonProfile::initWithFields(c.fields)), c.lines);
  }
}

TEST(ProfileContentTest, CardsInOrderOnlyWithContent) {
  using Kind = KRAProfileCard::Kind;
  struct Case {
    const char* name;
    KRMPersonProfileFields fields;
    std::vector<Kind> cards;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing to show", KRMPersonProfileFields{}, {}});
  {
    KRMPersonProfileFields f;
    f.tagline = "Hi";
    f.occupation = "Designer";
    f.gender = 1;
    f.educations = {school("Art", "RISD")};
    // Each of the four fields set above calls for one card. The gender alone is enough for the
    // basic information card.
    cases.push_back({"all four", f, {Kind::Story, Kind::Work, Kind::BasicInformation, Kind::Education}});
  }
  {
    KRMPersonProfileFields f;
    f.relationshipStatus = 2;
    // A past job is enough for a work card, while the header lines take only a current one. The
    // status is set before the job, yet the work card comes first.
    f.employments = {job("", "Acme", false)};
    cases.push_back({"a past job and a status", f, {Kind::Work, Kind::BasicInformation}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = KRAProfileContent::contentForProfile(KRMPersonProfile::initWithFields(c.fields));
    std::vector<Kind> kinds;
    for (const auto& card : content.cards) kinds.push_back(card.kind);
    EXPECT_EQ(kinds, c.cards);
  }
}

TEST(ProfileContentTest, TheWorkCardListsEachJobUnderItsTitleAlone) {
  KRMPersonProfileFields f;
  f.employments = {job("Lead", "Acme", true), job("", "Old Co", false)};
  auto content = KRAProfileContent::contentForProfile(KRMPersonProfile::initWithFields(f));
  // An assertion and not an expectation, because indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(content.cards.size(), 1u);
  EXPECT_EQ(content.cards[0].title, KRAStrings::stringForId(KRAStringId::work));
  using Row = KRAProfileCardRow;
  // The full list of rows: one separator opens the jobs, each employer is a subtitle, and a text
  // row follows only where there is a title. Two jobs thus give four rows, "Old Co" ending the
  // list without a text.
  EXPECT_EQ(content.cards[0].rows,
            (std::vector<Row>{{Row::Kind::Separator, ""},
                              {Row::Kind::Subtitle, "Acme"},
                              {Row::Kind::Text, jobLine("Lead", "Acme")},
                              {Row::Kind::Subtitle, "Old Co"}}));
  // With an occupation, the occupation's pair, then the jobs.
  f.occupation = "Boat designer";
  // The content has to be made anew from a new profile, as the earlier one was built before the
  // occupation was set.
  content = KRAProfileContent::contentForProfile(KRMPersonProfile::initWithFields(f));
  ASSERT_EQ(content.cards.size(), 1u);
  ASSERT_GE(content.cards[0].rows.size(), 3u);
  EXPECT_EQ(content.cards[0].rows[0], (Row{Row::Kind::Subtitle, KRAStrings::stringForId(KRAStringId::occupation)}));
  EXPECT_EQ(content.cards[0].rows[1], (Row{Row::Kind::Text, "Boat designer"}));
  EXPECT_EQ(content.cards[0].rows[2], (Row{Row::Kind::Separator, ""}));
  for (const auto& row : content.cards[0].rows) EXPECT_NE(row.text, content.cards[0].title) << "the title again";
}

TEST(ProfileContentTest, AFailedProfileShowsTheFailureCard) {
  // A null profile stands for the failed load and gives exactly one card, with no header lines.
  const auto content = KRAProfileContent::contentForProfile(nullptr);
  ASSERT_EQ(content.cards.size(), 1u);
  EXPECT_EQ(content.cards[0].kind, KRAProfileCard::Kind::LoadFailed);
  EXPECT_EQ(content.cards[0].title, KRAStrings::stringForId(KRAStringId::profile_load_failed_title));
  EXPECT_TRUE(content.headerLines.empty());
}

}  // namespace
