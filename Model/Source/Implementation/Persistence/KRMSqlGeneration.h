// Text helpers of the generated statements: joins of column names that have
// been checked as plain identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names joined by `separator`, with `suffix` after the last one.
std::string KRMJoinSqlNames(const std::vector<std::string>& names, std::string_view separator,
                            std::string_view suffix = {});
// True when every name is a plain identifier (logged otherwise).
bool KRMCheckSqlIdentifiers(const std::vector<std::string>& names);
bool KRMCheckSqlIdentifier(const std::string& name);
