// Readers of the two list blobs every conversation row carries (its
// participants and their read watermarks). A page reads them for every
// row, so they walk the wire format in place instead of building message
// objects; whatever they do not recognise goes to the generated parser, so
// the answer is always the generated parser's.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

// A KRPBConversationParticipantsList's person ids, in order; a damaged
// blob gives none.
std::vector<KRMPersonId> KRMPersonIdsFromParticipantsBlob(std::span<const uint8_t> blob);
// A KRPBConversationParticipantWatermarkList's entries, in order; a damaged
// blob gives none.
std::vector<KRMParticipantWatermark> KRMWatermarksFromBlob(std::span<const uint8_t> blob);

// The same through the generated messages (the fallback, and the tests'
// reference).
std::vector<KRMPersonId> KRMPersonIdsFromParticipantsBlobByMessage(std::span<const uint8_t> blob);
std::vector<KRMParticipantWatermark> KRMWatermarksFromBlobByMessage(std::span<const uint8_t> blob);
