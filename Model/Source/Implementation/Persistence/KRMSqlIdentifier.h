// Names that must be spliced into generated SQL (tables, columns) come only
// from our own code; they are still checked, so that a name can never carry
// SQL of its own. Values are never spliced: they are always bound.
#pragma once

#include <string_view>

// True for a plain identifier: an ASCII letter or "_" followed by ASCII
// letters, digits and "_", at most 128 characters.
bool KRMIsValidSqlIdentifier(std::string_view name);
