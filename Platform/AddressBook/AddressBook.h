// The user's contacts, read from a vCard file (versions 3 and 4) that the
// user keeps in the application's data folder, with an access state in
// place of the phone's permission prompt: not asked yet, restricted,
// refused or granted. A missing or unreadable file is an empty address
// book; a card that cannot be read is left out and logged.
//
// Any thread: the file is read at each call, the state is a small file of
// its own. Nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum : int32_t {
  kAddressBookAuthorizationNotDetermined = 0,
  kAddressBookAuthorizationRestricted = 1,
  kAddressBookAuthorizationDenied = 2,
  kAddressBookAuthorizationAuthorized = 3,
};

// One card: names as written (empty when missing), e-mail addresses and
// phone numbers in the card's order.
struct AddressBookRecord {
  std::string firstName;
  std::string lastName;
  std::vector<std::string> emailAddresses;
  std::vector<std::string> phoneNumbers;
  bool operator==(const AddressBookRecord&) const = default;
};

class AddressBook {
 public:
  // <documents>/data/Contacts.vcf and <library>/AddressBookAccess.
  static std::string contactsFilePath();
  static std::string authorizationFilePath();

  static int32_t authorizationStatus();
  // What a settings screen (or a test) records; false when it cannot be kept.
  static bool setAuthorizationStatus(int32_t status);
  // Not asked yet: granted and kept (there is nobody else to ask here);
  // otherwise answers the kept state. The handler runs on the calling
  // thread before the call returns; the error text is set when the state
  // could not be kept.
  static void requestAccessWithCompletion(std::function<void(bool granted, const std::string& error)> handler);

  // Null with `error` set when access is refused or restricted.
  static std::shared_ptr<AddressBook> createWithOptions(std::string* error = nullptr);

  // Every readable card of the file, in file order.
  std::vector<AddressBookRecord> copyArrayOfAllPeople() const;

  // The cards of a vCard text; `skipped` counts the cards left out.
  static std::vector<AddressBookRecord> parseVCards(std::string_view text, size_t* skipped = nullptr);

 private:
  explicit AddressBook(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace plat
