// Hides the credentials of SASL elements in stream text before it reaches a
// log: the content of every auth and response element of the SASL
// namespace's unprefixed form is replaced, so a token never lands in a log
// or a debug signal. Thread-safe (pure function).
#pragma once

#include <cstddef>
#include <string>

namespace vesk {

extern const char kCensoredSaslPayload[];

// False when the text holds nothing to hide (`out` untouched); otherwise the
// censored copy in `out`.
bool CensorSaslPayload(const char* bytes, size_t len, std::string* out);

}  // namespace vesk
