// Lower-case hex encoding (certificate digests and fingerprints) and the
// field splitters used by the candidate, media-line and key parsers.
//
// Plain functions; no thread affinity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drell_base {

// Needs 3*srclen bytes with a delimiter, 2*srclen+1 without; writes nothing
// and returns 0 when `buflen` is smaller. The terminator is not counted.
size_t HexEncodeInto(char* buffer, size_t buflen, const char* source, size_t srclen, char delimiter);
std::string HexEncode(const char* source, size_t srclen);
std::string HexEncodeWithDelimiter(const char* source, size_t srclen, char delimiter);

// Splits at every delimiter and drops empty fields; clears `fields` first.
size_t tokenize(const std::string& source, char delimiter, std::vector<std::string>* fields);
// Tokenizes and appends; 0 for a null output.
size_t tokenize_append(const std::string& source, char delimiter, std::vector<std::string>* fields);
// As tokenize, but text between `start_mark` and `end_mark` is one field.
size_t tokenize_with_marks(const std::string& source, char delimiter, char start_mark, char end_mark,
                           std::vector<std::string>* fields);
// Splits at every delimiter keeping empty fields (delimiters + 1 fields).
size_t split(const std::string& source, char delimiter, std::vector<std::string>* fields);

}  // namespace drell_base
