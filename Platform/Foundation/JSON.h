// JSON text ⇄ property-list values, over nlohmann-json.
//
// Mapping:
//   JSON null ⇄ Null; true/false ⇄ Bool; strings ⇄ String;
//   a number written without fraction or exponent that fits int64 → Integer;
//   any other number → Double (integers above INT64_MAX lose precision);
//   Integer → integer text; Double → shortest round-trip text, always with
//   a fraction or exponent ("2.0"), so Integer and Double survive a round
//   trip as themselves; NaN and infinities have no JSON form and fail;
//   arrays ⇄ Array; objects ⇄ Dictionary (keys come out sorted; a repeated
//   key keeps its last value).
//   Data → its standard base64 text; Date → its RFC 3339 text with
//   milliseconds in UTC. Both come back as strings: JSON has no type for
//   them, and guessing from the text would turn user text into dates.
//   Strings with invalid UTF-8 are written with U+FFFD in place of the bad
//   bytes.
// Any top-level value is accepted and written (also a bare string or number).
// Nesting deeper than kMaxDepth fails rather than exhausting the stack.
//
// Thread-safe (pure functions). Failures return nullopt and, when asked, a
// message in *error; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace plat {

class JSON {
 public:
  static constexpr int kMaxDepth = 512;

  static std::optional<Value> parse(std::string_view text, std::string* error = nullptr);
  static std::optional<Value> parseData(const Data& data, std::string* error = nullptr) {
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
  }
  // Compact by default; `pretty` indents by two blanks.
  static std::optional<std::string> serialize(const Value& value, bool pretty = false,
                                              std::string* error = nullptr);
};

}  // namespace plat
