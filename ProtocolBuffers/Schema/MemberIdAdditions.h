// Social-network member ids (the people store's blobs): equality and hash
// over the five ids, and the key of a member in the people store's object
// cache.
// Thread context: none of its own (reads the messages, which belong to the
// caller's thread).
#pragma once

#include <cstdint>
#include <string>

class KRPBMemberId;

// Equal when the e-mail address, obfuscated account id, phone number, URL and
// focus id are all equal (an absent id reads as the empty string).
bool KRPBMemberIdIsEqual(const KRPBMemberId& a, const KRPBMemberId& b);
// The hash of "<email>:<obfuscatedTerrelId>:<phone>:<url>:<focusId>".
uint32_t KRPBMemberIdHash(const KRPBMemberId& memberId);

// The key of one member in the people store's cache, from the first id
// present of: obfuscated account id ("obfuscatedTerrelId:%@", the format the
// people store also builds itself to look a person up), e-mail ("email:%@"),
// phone ("phone:%@"), URL ("url:%@"); otherwise the focus id under a prefix of
// its own ("focusId:%@"), so that a member known only by a focus id can never
// share a key with the member whose e-mail address has the same text.
std::string KRPBMemberIdCacheId(const KRPBMemberId& memberId);
