// Local contacts: what typed text resolves to, and which address-book
// cards a search finds, with the contacts each yields in order.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Model/Source/Implementation/Persons/KRMLocalContactsSyncer.h"
#include "Platform/AddressBook/AddressBook.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Tests local contacts in three steps of growing scope: one typed text, a search over records held
// in memory, and the syncer with its permission state and contacts file. The search tests flatten
// each contact to a line of text, so one comparison covers name, address, kind and order. The last
// test walks a single syncer through the access states, and its steps depend on that order.
TEST(KRMLocalContactTest, TypedTextResolvesToItsKind) {
  struct Case {
    const char* text;
    int32_t type;
  } cases[] = {
      {"Ann.Lee@Example.COM", KRMLocalContactTypeEmail},
      {"ann@examplecom", KRMLocalContactTypeEmail},  // the pattern's dot is any character
      {"ann@example.c0", KRMLocalContactTypeUnknown},
      {"(650) 253-0000", KRMLocalContactTypePhone},
      {"+44 20 7946 0018", KRMLocalContactTypePhone},
      {"1", KRMLocalContactTypeUnknown},
      {"call me maybe", KRMLocalContactTypeUnknown},
  };
  // A new contact is of unknown type and keeps the text as typed, capitals included; the type is
  // settled only by the resolve call.
  for (const auto& c : cases) {
    auto contact = KRMLocalContact::localContactWithText(c.text);
    EXPECT_EQ(contact->contactType(), KRMLocalContactTypeUnknown);
    EXPECT_EQ(contact->displayName(), c.text);
    // The region lets a number without a country code be read: "(650) 253-0000" is taken as a US
    // number, while "+44 …" names its own country.
    contact->resolveContactTypeForRegionCode("US");
    EXPECT_EQ(contact->contactType(), c.type) << c.text;
  }
  EXPECT_EQ(KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Ann", "a@b.c", 1)->description(),
            "KRMLocalContact(displayName: Ann, contactInfo: a@b.c, type: 1)");
}

// One card has both names and several addresses, one has only a first name and one only a last
// name, so the blank that joins the names shows at either end.
std::vector<plat::AddressBookRecord> records() {
  return {
      {"Ann", "Lee", {"ann@work.example", "ann@home.example"}, {"+1 (650) 555-0101"}},
      {"Bo", "", {}, {"650-555-0199"}},
      {"", "Cruz", {"cruz@example.com"}, {}},
  };
}

std::vector<std::string> found(const std::string& query) {
  std::vector<std::string> out;
  // The matching takes the records as an argument, so neither permission nor a contacts file is
  // needed here.
  for (const auto& contact : KRMLocalContactsSyncer::contactsMatchingQuery(records(), query)) {
    out.push_back(contact->displayName() + "|" + contact->displayContactInfo() + "|" +
                  std::to_string(contact->contactType()));
  }
  return out;
}

// A query matches as a piece of the joined name, of a mail address or of a number's digits. A card
// that matches in any one place yields all its contacts, mail addresses before numbers.
TEST(KRMLocalContactsSyncerTest, SearchMatchesNamesAcrossTheBlankMailAndDigits) {
  const std::vector<std::string> ann = {"Ann Lee|ann@work.example|1", "Ann Lee|ann@home.example|1",
                                        "Ann Lee|+1 (650) 555-0101|2"};
  EXPECT_EQ(found("nN lE"), ann);  // over the blank, without regard to case
  // The joined name is "Ann Lee", and the words of a query are not looked up one by one, so the
  // reverse order finds nothing.
  EXPECT_TRUE(found("Lee Ann").empty());
  EXPECT_EQ(found("home"), ann);
  // The stored "+1 (650) 555-0101" is compared as 16505550101, which contains the query. With its
  // dash, "555-0101" cannot occur in that row of digits.
  EXPECT_EQ(found("6505550101"), ann);  // only by the number: still every address
  EXPECT_TRUE(found("555-0101").empty()) << "the query is not reduced to digits";
  EXPECT_EQ(found("b"), (std::vector<std::string>{"Bo |650-555-0199|2"}));  // trailing blank kept
  EXPECT_EQ(found("ruz"), (std::vector<std::string>{" Cruz|cruz@example.com|1"}));
}

class AddressBookAccessTest : public ::testing::Test {
 protected:
  rellix::test::TemporaryHome home_{"krm-contacts"};
};

TEST_F(AddressBookAccessTest, PermissionAndSearchFollowTheAccessState) {
  auto syncer = KRMLocalContactsSyncer::init();
  EXPECT_FALSE(syncer->hasRequestedAddressBookAccess());
  int32_t code = -1;
  // The handler is called before the request returns, so the code is read on the next line without
  // waiting.
  syncer->requestAddressBookPermissionWithCompletionHandler([&](int32_t c) { code = c; });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(syncer->hasAddressBookAccess());
  // No contacts file: no contacts, not a failure.
  std::vector<std::shared_ptr<KRMLocalContact>> contacts{nullptr};
  // The list starts with one null entry, so finding it empty proves that the handler replaced it.
  syncer->searchAddressBookPersonsForQuery_completionHandler("a", [&](int32_t c, auto list) {
    code = c;
    contacts = list;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(contacts.empty());
  ASSERT_TRUE(plat::files::createFolder(plat::Folders::documentsFolder() + "/data"));
  // The N field of a vCard puts the family name first, so "Lee;Ann" is Ann Lee.
  ASSERT_TRUE(plat::files::writeAtomically(plat::AddressBook::contactsFilePath(),
                                           std::string_view("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
                                                            "EMAIL;TYPE=INTERNET:ann@example.com\r\nEND:VCARD\r\n")));
  // The same syncer finds the new card, so an earlier search that came back empty does not stick.
  syncer->searchAddressBookPersonsForQuery_completionHandler("ann", [&](int32_t c, auto list) {
    code = c;
    contacts = list;
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0]->displayContactInfo(), "ann@example.com");
  // Refused: the request answers 19 and the search 18.
  ASSERT_TRUE(plat::AddressBook::setAuthorizationStatus(plat::kAddressBookAuthorizationDenied));
  // Access was granted before and is now denied; the answer follows the present state, not the
  // earlier grant.
  syncer->requestAddressBookPermissionWithCompletionHandler([&](int32_t c) { code = c; });
  EXPECT_EQ(code, 19);
  syncer->searchAddressBookPersonsForQuery_completionHandler("ann", [&](int32_t c, auto) { code = c; });
  // The same query succeeded a moment ago and the file is still there, so it is the missing access
  // alone that fails it.
  EXPECT_EQ(code, 18);
  // Having asked and having access are kept apart: a refusal leaves the first true and the second
  // false.
  EXPECT_TRUE(syncer->hasRequestedAddressBookAccess());
  EXPECT_FALSE(syncer->hasAddressBookAccess());
}

}  // namespace
