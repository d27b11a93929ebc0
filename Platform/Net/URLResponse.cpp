#include "Platform/Net/URLResponse.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/KeptBlocks.h"

namespace plat {

const URLResponse::State& URLResponse::emptyState() {
  static const auto* state = new State;  // immortal: responses may outlive statics
  return *state;
}

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowercaseChar(a[i]) != lowercaseChar(b[i])) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A stored line's name and value, trimmed as the wire's lines are; false
// for a line without ":".
bool splitLine(std::string_view line, std::string_view& name, std::string_view& value) {
  size_t begin = 0, end = line.size();
  while (begin < end && isBlank(line[begin])) ++begin;
  while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  const auto* found = static_cast<const char*>(std::memchr(line.data() + begin, ':', end - begin));
  if (!found) return false;
  const size_t colon = static_cast<size_t>(found - line.data());
  size_t nameEnd = colon, valueBegin = colon + 1;
  while (nameEnd > begin && isBlank(line[nameEnd - 1])) --nameEnd;
  while (valueBegin < end && isBlank(line[valueBegin])) ++valueBegin;
  name = line.substr(begin, nameEnd - begin);
  value = line.substr(valueBegin, end - valueBegin);
  return true;
}

}  // namespace

const std::pmr::vector<URLResponse::Field>& URLResponse::State::spans() const {
  if (!fromLines) return fields;
  std::call_once(fieldsSplit, [this] {
    const char* const base = block.data();
    for (size_t i = 0; i < lineStarts.size(); ++i) {
      std::string_view name, value;
      if (!splitLine(line(i), name, value)) continue;
      fields.push_back(Field{{static_cast<uint32_t>(name.data() - base), static_cast<uint32_t>(name.size())},
                             {static_cast<uint32_t>(value.data() - base), static_cast<uint32_t>(value.size())}});
    }
  });
  return fields;
}

template <class Visit>
void URLResponse::forEachValue(const State& s, std::string_view name, Visit&& visit) {
  if (!s.fromLines) {
    for (const Field& f : s.fields) {
      if (sameName(s.text(f.name), name)) visit(s.text(f.value));
    }
    return;
  }
  // Read from the lines in place: most look-ups are one or two a response,
  // and a line whose first letter differs is passed at once.
  for (size_t i = 0; i < s.lineStarts.size(); ++i) {
    // A line starts with its name's first letter (blanks were trimmed).
    if (!name.empty() && lowercaseChar(s.block[s.lineStarts[i]]) != lowercaseChar(name[0])) continue;
    std::string_view fieldName, value;
    if (splitLine(s.line(i), fieldName, value) && sameName(fieldName, name)) visit(value);
  }
}

void URLResponse::readTypeAndLength(const State& s) {
  // Both fields found in one walk; a repeated one is read as the map joins
  // it, the usual single one in place.
  const Field* type = nullptr;
  const Field* length = nullptr;
  bool repeated = false;
  for (const Field& f : s.spans()) {
    const std::string_view name = s.text(f.name);
    if (name.size() == 12 && sameName(name, "Content-Type")) {
      repeated = repeated || type;
      if (!type) type = &f;
    } else if (name.size() == 14 && sameName(name, "Content-Length")) {
      repeated = repeated || length;
      if (!length) length = &f;
    }
  }
  std::string joined;
  auto valueOf = [&](const Field* first, std::string_view name) -> std::string_view {
    if (!repeated) return s.text(first->value);
    joined.clear();
    bool any = false;
    for (const Field& f : s.spans()) {
      if (!sameName(s.text(f.name), name)) continue;
      if (any) joined += ", ";
      joined += s.text(f.value);
      any = true;
    }
    return joined;
  };
  if (type) {
    const std::string_view value = valueOf(type, "Content-Type");
    std::string media(trimmedView(value.substr(0, value.find(';')), kSpaceAndTab, " \t\r\n"));
    for (char& c : media) c = lowercaseChar(c);
    s.mimeType = std::move(media);
  }
  if (length) {
    const std::string digits(valueOf(length, "Content-Length"));  // strtoll wants its end
    char* end = nullptr;
    const long long n = std::strtoll(digits.c_str(), &end, 10);
    if (end != digits.c_str() && n >= 0) s.expectedLength = n;
  }
}

URLResponse::URLResponse(plat::URL url, int32_t statusCode,
                         std::vector<std::pair<std::string, std::string>> headerLines) {
  auto s = std::make_shared<State>();
  s->url = std::move(url);
  s->isHTTP = true;
  s->status = statusCode;
  size_t size = 0;
  for (const auto& [name, value] : headerLines) size += name.size() + value.size();
  s->block.reserve(size);
  s->fields.reserve(headerLines.size());
  for (const auto& [name, value] : headerLines) {
    Field f;
    f.name = {static_cast<uint32_t>(s->block.size()), static_cast<uint32_t>(name.size())};
    s->block += name;
    f.value = {static_cast<uint32_t>(s->block.size()), static_cast<uint32_t>(value.size())};
    s->block += value;
    s->fields.push_back(f);
  }
  // The caller's lines are the lines: kept as they are, not made again.
  std::call_once(s->linesMade, [&] { s->lines = std::move(headerLines); });
  state_ = std::move(s);
}

URLResponse::HeaderBlock::~HeaderBlock() = default;

void URLResponse::HeaderBlock::clear() {
  if (!state_) return;
  state_->block.clear();
  state_->fields.clear();
  state_->lineStarts.clear();
}

bool URLResponse::HeaderBlock::addLine(std::string_view line) {
  // Only the ends are looked at here (the line break and blanks): the
  // name and value are found where a caller asks for them.
  size_t begin = 0, end = line.size();
  while (begin < end && isBlank(line[begin])) ++begin;
  while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  if (begin == end) return false;
  if (!state_) reserve();
  std::pmr::string& text = state_->block;
  state_->lineStarts.push_back(static_cast<uint32_t>(text.size()));
  text.append(line.data() + begin, end - begin);
  text.push_back('\n');
  return true;
}

void URLResponse::HeaderBlock::reserve() {
  // Made and let go on the fetch's thread (see the header): its kept
  // blocks serve more responses at once than glibc's cache of seven.
  if (!state_) state_ = std::allocate_shared<State>(KeptBlockAllocator<State, kKeptStates>());
  state_->fromLines = true;
  state_->block.reserve(kReservedText);
  state_->fields.reserve(kReservedFields);
  state_->lineStarts.reserve(kReservedFields);
}

URLResponse URLResponse::responseWithHeaderBlock(plat::URL url, int32_t statusCode, HeaderBlock block) {
  std::shared_ptr<State> s = block.state_ ? std::move(block.state_) : std::make_shared<State>();
  s->url = std::move(url);
  s->isHTTP = true;
  s->status = statusCode;
  URLResponse response;
  response.state_ = std::move(s);
  return response;
}

const URLResponse::State& URLResponse::typeAndLength() const {
  const State& s = state();
  if (s.isHTTP) std::call_once(s.typeAndLengthMade, [&s] { readTypeAndLength(s); });
  return s;
}

const std::vector<std::pair<std::string, std::string>>& URLResponse::headerLines() const {
  const State& s = state();
  std::call_once(s.linesMade, [&s] {
    const auto& fields = s.spans();
    s.lines.reserve(fields.size());
    for (const Field& f : fields) s.lines.emplace_back(s.text(f.name), s.text(f.value));
  });
  return s.lines;
}

const HTTPHeaderFields& URLResponse::allHeaderFields() const {
  const State& s = state();
  std::call_once(s.fieldsMade, [&s] {
    for (const Field& f : s.spans()) {
      // One walk of the tree per field; a repeated one is the rare case.
      auto [it, added] = s.map.emplace(s.text(f.name), s.text(f.value));
      if (!added) {
        it->second += ", ";
        it->second += s.text(f.value);
      }
    }
  });
  return s.map;
}

URLResponse URLResponse::nonHTTPResponse(plat::URL url, std::string mimeType, int64_t expectedLength) {
  auto s = std::make_shared<State>();
  s->url = std::move(url);
  s->mimeType = std::move(mimeType);
  s->expectedLength = expectedLength;
  URLResponse response;
  response.state_ = std::move(s);
  return response;
}

std::vector<std::string> URLResponse::valuesForHeaderField(std::string_view name) const {
  std::vector<std::string> values;
  forEachValue(state(), name, [&](std::string_view value) { values.emplace_back(value); });
  return values;
}

std::optional<std::string> URLResponse::valueForHeaderField(std::string_view name) const {
  std::optional<std::string> joined;
  forEachValue(state(), name, [&](std::string_view value) {
    if (joined) {
      *joined += ", ";
      *joined += value;
    } else {
      joined.emplace(value);
    }
  });
  return joined;
}

std::string URLResponse::description() const {
  return "<URLResponse " + state().url.description() + " status " + std::to_string(state().status) + ">";
}

}  // namespace plat
