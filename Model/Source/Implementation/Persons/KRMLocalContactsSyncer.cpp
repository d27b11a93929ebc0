/*
 * Asks for access to the address book and searches it for a query. A search loads all people,
 * keeps the records that match by name, mail or number, and turns their addresses into
 * KRMLocalContact objects. Handlers get 0 for success or one of the two codes below.
 */
#include "Model/Source/Implementation/Persons/KRMLocalContactsSyncer.h"

#include <algorithm>

#include "Common/Source/KRCStringUtilities.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Platform/AddressBook/AddressBook.h"

namespace {

constexpr int32_t kNoAddressBook = 18;
constexpr int32_t kAccessRefused = 19;

// Case folding of ASCII letters; other text compares as written.
std::string folded(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

// The second argument must already be folded: only the text is folded here, so a capital letter in
// the query would never be found.
bool contains(const std::string& text, const std::string& foldedQuery) {
  return folded(text).find(foldedQuery) != std::string::npos;
}

// With both names present they are joined by a blank, so "ann sm" finds Ann Smith, as does either
// name alone. An empty query is found at position 0 of any text and so matches every record.
bool matches(const plat::AddressBookRecord& record, const std::string& foldedQuery) {
  if (!record.firstName.empty() && !record.lastName.empty()) {
    if (contains(record.firstName + " " + record.lastName, foldedQuery)) return true;
  } else if (contains(record.firstName, foldedQuery) || contains(record.lastName, foldedQuery)) {
    return true;
  }
  for (const auto& email : record.emailAddresses) {
    if (contains(email, foldedQuery)) return true;
  }
  // The query is not reduced: one with blanks or dashes never finds a number.
  for (const auto& phone : record.phoneNumbers) {
    if (KRCStringUtilities::digitsOnly(phone).find(foldedQuery) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool KRMLocalContactsSyncer::hasAddressBookAccess() const {
  return plat::AddressBook::authorizationStatus() == plat::kAddressBookAuthorizationAuthorized;
}

bool KRMLocalContactsSyncer::hasRequestedAddressBookAccess() const {
  return plat::AddressBook::authorizationStatus() != plat::kAddressBookAuthorizationNotDetermined;
}

// When no address book can be created and the user's decision is already made, the refusal is
// answered at once, inside this call. While the decision is still open the request goes ahead even
// without a book.
void KRMLocalContactsSyncer::requestAddressBookPermissionWithCompletionHandler(plat::Completion<> handler) {
  if (!plat::AddressBook::createWithOptions() &&
      plat::AddressBook::authorizationStatus() != plat::kAddressBookAuthorizationNotDetermined) {
    handler(kAccessRefused);
    return;
  }
  // An answer the address book never gives reads as a refusal.
  KRMSharedCompletion answer(plat::Completion<>(
      [handler = std::move(handler)](int32_t code) mutable { handler(code); }, kAccessRefused));
  plat::AddressBook::requestAccessWithCompletion([answer](bool granted, const std::string& error) {
    // A grant that comes with an error text counts as a refusal.
    answer(granted && error.empty() ? 0 : kAccessRefused);
  });
}

// The search runs within the call, so the handler has been called by the time this returns. An
// empty list with code 0 means that nothing matched, not that the book was unavailable.
void KRMLocalContactsSyncer::searchAddressBookPersonsForQuery_completionHandler(const std::string& query,
                                                                               ContactsHandler handler) {
  auto addressBook = plat::AddressBook::createWithOptions();
  if (!addressBook) {
    handler(kNoAddressBook, {});
    return;
  }
  handler(0, contactsMatchingQuery(addressBook->copyArrayOfAllPeople(), query));
}

std::vector<std::shared_ptr<KRMLocalContact>> KRMLocalContactsSyncer::contactsMatchingQuery(
    const std::vector<plat::AddressBookRecord>& records, const std::string& query) {
  const std::string foldedQuery = folded(query);
  std::vector<std::shared_ptr<KRMLocalContact>> contacts;
  for (const auto& record : records) {
    if (!matches(record, foldedQuery)) continue;
    const std::string name = record.firstName + " " + record.lastName;
    // A match selects the whole person, not the one address that matched: a record with two mails
    // and one number gives three contacts, mails first. A record with no address gives none, even
    // if its name matches. The type is known from the list the address comes from, so no resolving
    // is needed.
    for (const auto& email : record.emailAddresses) {
      contacts.push_back(
          KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType(name, email, KRMLocalContactTypeEmail));
    }
    for (const auto& phone : record.phoneNumbers) {
      contacts.push_back(
          KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType(name, phone, KRMLocalContactTypePhone));
    }
  }
  return contacts;
}
