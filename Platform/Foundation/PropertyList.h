// Property-list files in the platform's XML format ("plist" version 1.0):
// <dict>/<key>, <array>, <string>, <integer>, <real>, <true/>, <false/>,
// <date> (ISO 8601, whole seconds, UTC) and <data> (base64).
// Binary property lists are not read.
//
// Writing fails for a value holding a null (the format has no null) or text
// that XML cannot carry (invalid UTF-8, control characters other than tab,
// line feed and carriage return, U+FFFE and U+FFFF), so that whatever is
// written can be read back. Reals
// keep full double precision; NaN and the infinities are written as "nan",
// "inf" and "-inf". Dates lose their fraction of a second, as in the
// platform's files. Reading uses Expat; it refuses nesting deeper than
// kMaxDepth, unknown elements, malformed numbers and bad base64.
//
// Thread-safe (pure functions and plain file I/O). Failures return
// nullopt/false and, when asked, a message in *error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace plat {

class PropertyList {
 public:
  static constexpr int kMaxDepth = 512;

  static std::optional<Value> parseXML(std::string_view xml, std::string* error = nullptr);
  static std::optional<std::string> serializeXML(const Value& value, std::string* error = nullptr);

  static std::optional<Value> readFile(const std::string& path, std::string* error = nullptr);
  // Atomic (temporary file, fsync, rename); the file gets `mode`.
  static bool writeFile(const Value& value, const std::string& path, std::string* error = nullptr,
                        unsigned mode = 0600);
};

}  // namespace plat
