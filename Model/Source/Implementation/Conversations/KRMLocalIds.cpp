/*
 * Formats client-generated numbers as prefixed hexadecimal ids and reads the conversation form
 * back, so 31 becomes "c:1F" and returns as 31.
 */
#include "Model/Source/Implementation/Conversations/KRMLocalIds.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

std::string KRMLocalIdHex(uint64_t value) {
  // A 64-bit value needs at most sixteen digits and the terminator, so the text is not cut.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%" PRIX64, value);
  return buffer;
}

bool KRMIsLocalConversationId(const KRMConversationId& conversationId) {
  return conversationId.value().rfind("c:", 0) == 0;
}

KRMConversationId KRMLocalConversationIdForValue(uint64_t value) { return KRMConversationId("c:" + KRMLocalIdHex(value)); }

uint64_t KRMValueFromLocalConversationId(const KRMConversationId& conversationId) {
  if (conversationId.value().size() <= 2) return 0;
  const char* digits = conversationId.value().c_str() + 2;
  char* end = nullptr;
  // Cleared first, because strtoull sets errno on overflow but does not reset it on success.
  errno = 0;
  const unsigned long long value = std::strtoull(digits, &end, 16);
  if (end == digits || errno == ERANGE) return 0;
  return value;
}

std::string KRMLocalEventIdFromClientGeneratedId(uint64_t clientGeneratedId) { return "e:" + KRMLocalIdHex(clientGeneratedId); }
