// URL text helpers: query values and the scheme-relative form in which the
// model stores avatar URLs. Any thread.
#pragma once

#include <string>

// The value percent-encoded as UTF-8 for a query, a space written as "+"
// (everything but letters, digits and "-._~" is escaped).
std::string KRCEncodeQueryParameterValue(const std::string& value);
// True for empty text or text beginning with "//".
bool KRCIsEmptyOrSchemeRelativeURLString(const std::string& text);
// The URL without its "http:" or "https:" scheme; anything else unchanged.
std::string KRCSchemeRelativeURLString(const std::string& text);
