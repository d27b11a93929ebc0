// Asks for the address book and searches it for compose. Every card that
// matches yields its e-mail addresses first and then its numbers, each as
// a local contact. One per process, owned by the root, used on the sync
// queue; nothing is kept from one call to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Platform/Dispatch/Completion.h"

namespace plat {
struct AddressBookRecord;
}

class KRMLocalContactsSyncer {
 public:
  using ContactsHandler = plat::Completion<std::vector<std::shared_ptr<KRMLocalContact>>>;

  static std::shared_ptr<KRMLocalContactsSyncer> init() {
    return std::shared_ptr<KRMLocalContactsSyncer>(new KRMLocalContactsSyncer());
  }

  bool hasRequestedAddressBookAccess() const;
  bool hasAddressBookAccess() const;
  // 0 granted; 19 refused, failed, or no address book.
  void requestAddressBookPermissionWithCompletionHandler(plat::Completion<> handler);
  // (0, contacts) or (18, none) without an address book; answered before
  // the call returns, on the calling queue.
  void searchAddressBookPersonsForQuery_completionHandler(const std::string& query, ContactsHandler handler);
  void didReceiveMemoryWarning() {}

  // The contacts of the records that match, in record order.
  static std::vector<std::shared_ptr<KRMLocalContact>> contactsMatchingQuery(
      const std::vector<plat::AddressBookRecord>& records, const std::string& query);

 private:
  KRMLocalContactsSyncer() = default;
};
