/*
 * Makes and looks up identifiers: random UUIDs, a short form of decimal account ids, and a device
 * id. The device id is a hash of the hardware address of "en0" when there is one, and otherwise
 * falls back on the unique id in the keychain. That unique id is the only state kept here: a mutex
 * guards it, and once settled it does not change until the process ends.
 */
#include "Common/Source/KRCIdentifiers.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Common/Source/KRCBase64.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCStringUtilities.h"
#include "Platform/Security/Keychain.h"

namespace {

constexpr const char* kUniqueIdService = "device";
constexpr const char* kUniqueIdAccount = "uniqueId";
// The generic attribute of the web services client's keychain items; the
// unique id is one of them.
constexpr const char* kKeychainGenericAttribute = "OAuth";

// Fills the whole buffer or ends the process, so callers need no error check. getrandom may be
// interrupted by a signal or return fewer bytes than asked, hence the loop that resumes at the
// first unfilled byte.
void fillRandom(uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = getrandom(bytes + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source is gone: nothing sane is left
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string KRCNewUUIDString() {
  uint8_t bytes[16];
  fillRandom(bytes, sizeof bytes);
  // Overwrites six of the 128 random bits. In the text the third group therefore starts with 4 and
  // the fourth with 8, 9, A or B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

uint64_t KRCUInt64FromDecimalString(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(static_cast<unsigned char>(c) - '0');
  return value;
}

std::string KRCCompactTerrelId(const std::string& decimalAccountId) {
  // Nineteen digits are the most that fit in 64 bits whatever their values: 10^19 - 1 is below
  // 2^64, while twenty digits can exceed it. A 21-digit id thus keeps its first two digits as
  // text.
  const size_t prefixLength = decimalAccountId.size() > 19 ? decimalAccountId.size() - 19 : 0;
  const uint64_t tail = KRCUInt64FromDecimalString(decimalAccountId.substr(prefixLength));
  uint8_t bytes[8];
  // Most significant byte first; a tail of 1 gives seven zero bytes and then 1.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(tail >> (56 - 8 * i));
  std::string text = decimalAccountId.substr(0, prefixLength) +
                     KRCBase64EncodeWithAlphabet(bytes, sizeof bytes, kKRCBase64URLSafeAlphabet).value_or("");
  // Eight bytes fill ten base64 characters and four bits of an eleventh, so padding is all that a
  // "=" at the end can be. Only the ends are trimmed.
  const size_t first = text.find_first_not_of('=');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of('=') - first + 1);
}

std::optional<std::string> MacAddressOfInterface(const std::string& interfaceName) {
  if (if_nametoindex(interfaceName.c_str()) == 0) {
    KRCLogFailure("if_nametoindex failure");
    return std::nullopt;
  }
  // The link-level records of the interfaces.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    KRCLogFailure("sysctl mgmtInfoBase failure");
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, so the null test must precede the family
    // test. The AF_PACKET entries are the ones that carry hardware addresses.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (interfaceName != entry->ifa_name) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen < 6) break;
    const unsigned char* b = link->sll_addr;
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    address = text;
    break;
  }
  // Releases the list on both outcomes, found or not; the address was already copied into a string
  // of its own.
  freeifaddrs(list);
  if (!address) KRCLogFailure("sysctl msgBuffer failure");
  return address;
}

std::optional<std::string> MacAddress() { return MacAddressOfInterface("en0"); }

std::string KRCDeviceIdentifier() {
  // The address is looked up on each call; only the fallback id is remembered.
  if (auto mac = MacAddress()) return KRCStringUtilities::md5Hash(*mac);
  return "generated:" + KRCPersistentUniqueId();
}

std::string KRCPersistentUniqueId() {
  // Never destroyed: queue threads may still ask for the id while the
  // process exits.
  static std::mutex& mutex = *new std::mutex;
  static std::optional<std::string>& sessionId = *new std::optional<std::string>;
  // Held across the keychain calls, so that two threads asking for the first time cannot each make
  // an id.
  std::lock_guard<std::mutex> lock(mutex);
  if (sessionId) return *sessionId;

  auto keychain = plat::Keychain::defaultKeychain();
  plat::Data stored;
  int32_t status = keychain->copyData(kUniqueIdService, kUniqueIdAccount, &stored);
  // An item that is present but empty is not used as an id; it takes the last branch below, which
  // writes nothing.
  if (status == plat::kKeychainSuccess && !stored.empty()) {
    sessionId = plat::stringFromData(stored);
    return *sessionId;
  }
  std::string id = KRCNewUUIDString();
  // Only a definite "not found" permits a write.
  if (status == plat::kKeychainItemNotFound) {
    plat::KeychainItem item;
    item.service = kUniqueIdService;
    item.account = kUniqueIdAccount;
    item.data = plat::dataFromString(id);
    item.generic = kKeychainGenericAttribute;
    item.accessibility = plat::kKeychainAccessibleAlwaysThisDeviceOnly;
    status = keychain->addItem(item);
    if (status == plat::kKeychainDuplicateItem) {
      // Another process stored one first: that one is the install's id.
      if (keychain->copyData(kUniqueIdService, kUniqueIdAccount, &stored) == plat::kKeychainSuccess &&
          !stored.empty()) {
        sessionId = plat::stringFromData(stored);
        return *sessionId;
      }
    }
    // Also reached with the duplicate status, when the other process's id could not be read back;
    // the id made here then serves this process alone.
    if (status != plat::kKeychainSuccess) {
      KRCLogFailure("Could not store the unique id in the keychain (%d); keeping it for this session", status);
    }
  } else {
    // The keychain may hold an id that it could not give us now; writing a
    // new one would replace it for good.
    KRCLogFailure("Could not read the unique id from the keychain (%d); using one for this session", status);
  }
  sessionId = id;
  return id;
}
