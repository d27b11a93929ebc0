/*
 * Joins names into SQL fragments and refuses, with a log line, names that are not plain
 * identifiers.
 */
#include "Model/Source/Implementation/Persistence/KRMSqlGeneration.h"

#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Persistence/KRMSqlIdentifier.h"

std::string KRMJoinSqlNames(const std::vector<std::string>& names, std::string_view separator,
                            std::string_view suffix) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += separator;
    text += names[i];
  }
  // Names a and b with " = ?, " and " = ?" give "a = ?, b = ?"; no names give empty text.
  if (!names.empty()) text += suffix;
  return text;
}

bool KRMCheckSqlIdentifier(const std::string& name) {
  if (KRMIsValidSqlIdentifier(name)) return true;
  KRCLogFailure("Refusing SQL identifier: %s", name.c_str());
  return false;
}

bool KRMCheckSqlIdentifiers(const std::vector<std::string>& names) {
  // Stops at the first bad name; an empty list passes.
  for (const auto& name : names) {
    if (!KRMCheckSqlIdentifier(name)) return false;
  }
  return true;
}
