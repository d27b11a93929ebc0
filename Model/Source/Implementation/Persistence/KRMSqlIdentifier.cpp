/*
 * Tests whether a name can stand in SQL text without quoting or escaping.
 */
#include "Model/Source/Implementation/Persistence/KRMSqlIdentifier.h"

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool KRMIsValidSqlIdentifier(std::string_view name) {
  // A name of 128 bytes passes and one of 129 fails.
  if (name.empty() || name.size() > 128 || !isLetter(name.front())) return false;
  for (char c : name) {
    if (!isLetter(c) && !isDigit(c)) return false;
  }
  return true;
}
