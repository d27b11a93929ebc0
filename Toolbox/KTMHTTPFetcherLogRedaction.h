// What the fetch log does to a text before it is written: every value that
// could let a reader act as the user (tokens, codes, keys, passwords,
// cookies) becomes "_snip_". Internal to the fetch log; pure functions,
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace ktm_log {

inline constexpr const char* kSnip = "_snip_";

// A form, query or JSON key whose value is a secret.
bool isSecretName(const std::string& name);
// A header whose whole value is a credential (Authorization, API keys, tokens).
bool isCredentialHeader(const std::string& name);

// "a=1&b=2" with the secret names' values cut.
std::string redactForm(const std::string& text);
// A URL as text, absolute or relative: password, query and fragment cut.
std::string redactURLText(const std::string& text);
// Every URL found inside free text (an error description) cut as above.
std::string redactURLsInText(const std::string& text);
// One header field's value as it may be logged.
std::string redactHeaderValue(const std::string& name, const std::string& value);

// A body as log text: JSON (whatever its declared type) with secret values
// cut, forms cut, other text as it is; a body that cannot be parsed but
// names a secret is left out as a whole. nullopt when it is not text.
std::optional<std::string> redactBody(const std::vector<uint8_t>& data, const std::string& contentType);

// The error's description with URLs cut and body bytes left out.
std::string redactErrorDescription(const plat::Error& error);

}  // namespace ktm_log
