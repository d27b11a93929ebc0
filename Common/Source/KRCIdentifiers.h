// The ids we put on the wire and into stores: fresh random ids, an
// account's decimal id in its short form, the device id that push
// registration carries, and the one unique id per install (kept in the
// keychain so that it survives a reinstall of the data).
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A new random UUID in its 36-character form, upper-case hexadecimal.
std::string KRCNewUUIDString();

// The account id's leading digits (all but the last 19) followed by the last
// 19 digits as one unsigned 64-bit number in 11 characters of URL-safe
// base64. Meant for ids of at least 19 digits; a shorter one is taken whole.
std::string KRCCompactTerrelId(const std::string& decimalAccountId);

// Each character's code minus "0", accumulated times 10 in wrapping
// unsigned 64-bit arithmetic (no character check; empty text gives 0).
uint64_t KRCUInt64FromDecimalString(const std::string& text);

// The MD5 text of the "en0" interface's hardware address, or "generated:"
// followed by KRCPersistentUniqueId() when that address cannot be read.
std::string KRCDeviceIdentifier();
// The hardware address of "en0" as "%02X:%02X:%02X:%02X:%02X:%02X", or nil
// (with a failure line).
std::optional<std::string> MacAddress();
// The same for another interface.
std::optional<std::string> MacAddressOfInterface(const std::string& interfaceName);

// The install-wide unique id: read from the keychain (service "device",
// account "uniqueId"), made and stored there on first use, readable always
// on this device only. Decided once per process: when the keychain cannot
// store it, that is logged and the id is kept for the rest of the session,
// so that every caller sees the same id; an id the keychain holds but could
// not be read just now is never overwritten.
std::string KRCPersistentUniqueId();
