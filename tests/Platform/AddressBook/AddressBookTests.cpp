// The vCard reader and the access state of the address book.
#include "Platform/AddressBook/AddressBook.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using plat::AddressBook;
using plat::AddressBookRecord;

// One text holds three cards that differ in line ends (CRLF and LF), in the case of their
// keywords, in a group prefix ("item1.") and in parameters, so a rule that works for only one
// spelling fails here.
TEST(AddressBookParseTest, CardsOfVersionsThreeAndFour) {
  const char* text =
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Lee;Ann;;;\r\n"
      "FN:Ann Lee\r\n"
      "item1.EMAIL;TYPE=INTERNET,pref:ann@work.example\r\n"
      "EMAIL;TYPE=HOME:ann@home.example\r\n"
      "TEL;TYPE=CELL:+1 (650) 555-0101\r\n"
      "END:VCARD\r\n"
      "begin:vcard\n"
      "version:4.0\n"
      "fn:Bo\n"
      "tel;value=uri;type=work:tel:+44-20-7946-0018\n"
      "note:folded lines\n"
      "  go on here\n"
      "end:vcard\n"
      "BEGIN:VCARD\n"
      "VERSION:3.0\n"
      "N:O\\;Brien;Cat\\, the;;;\n"
      "EMAIL:cat@example.com\n"
      "END:VCARD\n";
  // Starts at a value that can't be right, so the zero below proves that the count is written even
  // when no card is skipped.
  size_t skipped = 9;
  const auto records = AddressBook::parseVCards(text, &skipped);
  EXPECT_EQ(skipped, 0u);
  ASSERT_EQ(records.size(), 3u);
  // N puts the family name first, so "Lee;Ann" becomes first name "Ann" and last name "Lee".
  // Addresses keep the order of the file, and the number keeps its spaces and brackets.
  EXPECT_EQ(records[0], (AddressBookRecord{"Ann", "Lee", {"ann@work.example", "ann@home.example"}, {"+1 (650) 555-0101"}}));
  // No N: the formatted name stands as the first name.
  EXPECT_EQ(records[1], (AddressBookRecord{"Bo", "", {}, {"+44-20-7946-0018"}}));
  // An escaped semicolon belongs to the name: in "O\;Brien;Cat\, the" only the second one
  // separates the parts.
  EXPECT_EQ(records[2].lastName, "O;Brien");
  EXPECT_EQ(records[2].firstName, "Cat, the");
}

TEST(AddressBookParseTest, UnreadableCardsAreLeftOutAndTheRestKept) {
  struct Case {
    const char* name;
    std::string text;
    size_t records;
    // Counts cards, not lines. A card that begins inside another costs the outer one: A;B is
    // skipped and C;D is kept.
    size_t skipped;
  } cases[] = {
      {"never ends", "BEGIN:VCARD\nN:A;B\nEMAIL:a@b.c\n", 0, 1},
      {"a line without a colon", "BEGIN:VCARD\nN:A;B\ngarbage\nEND:VCARD\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n", 1, 1},
      {"begins again inside", "BEGIN:VCARD\nN:A;B\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n", 1, 1},
      {"quoted-printable (vCard 2.1)", "BEGIN:VCARD\nN;ENCODING=QUOTED-PRINTABLE:=41;B\nEND:VCARD\n", 0, 1},
      {"not a vCard", "hello\nworld", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    size_t skipped = 99;
    EXPECT_EQ(AddressBook::parseVCards(c.text, &skipped).size(), c.records) << c.name;
    EXPECT_EQ(skipped, c.skipped) << c.name;
  }
  // Split at every byte, a good file never gives more than its cards.
  const std::string good = "BEGIN:VCARD\r\nN:Lee;Ann\r\nEMAIL:a@b.c\r\nEND:VCARD\r\n";
  // A cut that drops only the last line end may still leave a whole card, so the check is an upper
  // bound and not zero.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_LE(AddressBook::parseVCards(good.substr(0, cut)).size(), 1u);
  }
}

class AddressBookStateTest : public ::testing::Test {
 protected:
  rellix::test::TemporaryHome home_{"plat-addressbook"};
};

// The steps build on each other: the status has to be undetermined before the first request, and
// the book made after the grant is used for all the file checks.
TEST_F(AddressBookStateTest, AccessIsAskedOnceAndARefusalHoldsBack) {
  EXPECT_EQ(AddressBook::authorizationStatus(), plat::kAddressBookAuthorizationNotDetermined);
  bool granted = false;
  // The completion writes to a local that is read right after the call, so it has to run before
  // the call returns.
  AddressBook::requestAccessWithCompletion([&](bool g, const std::string& error) {
    granted = g;
    EXPECT_TRUE(error.empty());
  });
  EXPECT_TRUE(granted);
  EXPECT_EQ(AddressBook::authorizationStatus(), plat::kAddressBookAuthorizationAuthorized);
  // Missing and unreadable files are an empty book.
  auto book = AddressBook::createWithOptions();
  ASSERT_TRUE(book);
  EXPECT_TRUE(book->copyArrayOfAllPeople().empty());
  ASSERT_TRUE(plat::files::createFolder(plat::Folders::documentsFolder() + "/data"));
  ASSERT_TRUE(plat::files::createFolder(AddressBook::contactsFilePath()));  // a folder where the file belongs
  EXPECT_TRUE(book->copyArrayOfAllPeople().empty());
  // The folder has to go before the file can take its path. The same book object then finds the
  // card, so the contacts are read at each call and not kept from its creation.
  ASSERT_TRUE(plat::files::removeItem(AddressBook::contactsFilePath()));
  ASSERT_TRUE(plat::files::writeAtomically(AddressBook::contactsFilePath(),
                                           std::string_view("BEGIN:VCARD\nN:Lee;Ann\nEND:VCARD\n")));
  EXPECT_EQ(book->copyArrayOfAllPeople().size(), 1u);

  // In the first round granted is still true from the grant above, so the completion must really
  // run and write false.
  for (int32_t refused : {plat::kAddressBookAuthorizationDenied, plat::kAddressBookAuthorizationRestricted}) {
    ASSERT_TRUE(AddressBook::setAuthorizationStatus(refused));
    std::string error;
    EXPECT_FALSE(AddressBook::createWithOptions(&error));
    EXPECT_FALSE(error.empty());
    AddressBook::requestAccessWithCompletion([&](bool g, const std::string&) { granted = g; });
    EXPECT_FALSE(granted) << "a refusal is not turned into a grant by asking again";
  }
  ASSERT_TRUE(AddressBook::setAuthorizationStatus(plat::kAddressBookAuthorizationNotDetermined));
  EXPECT_EQ(AddressBook::authorizationStatus(), plat::kAddressBookAuthorizationNotDetermined);
}

}  // namespace
