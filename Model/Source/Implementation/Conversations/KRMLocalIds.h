// The ids this device gives a conversation or an event before the server
// knows it: "c:" or "e:" followed by a client-generated number in upper-case
// hexadecimal. The server's answer carries the number back, which is how a
// local row is matched with the server's copy. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "Model/Source/Implementation/KRMModelIds.h"

bool KRMIsLocalConversationId(const KRMConversationId& conversationId);
KRMConversationId KRMLocalConversationIdForValue(uint64_t value);
// 0 when the id has no readable hexadecimal after "c:".
uint64_t KRMValueFromLocalConversationId(const KRMConversationId& conversationId);
std::string KRMLocalEventIdFromClientGeneratedId(uint64_t clientGeneratedId);
// The number in the ids' form: upper-case hexadecimal, no leading zeros.
std::string KRMLocalIdHex(uint64_t value);
