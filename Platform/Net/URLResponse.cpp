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

}  // namespace

void URLResponse::readTypeAndLength(const State& s) {
  // Both fields found in one walk; a repeated one is read as the map joins
  // it, the usual single one in place.
  const Field* type = nullptr;
  const Field* length = nullptr;
  bool repeated = false;
  for (const Field& f : s.fields) {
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
    for (const Field& f : s.fields) {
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
}

bool URLResponse::HeaderBlock::addLine(std::string_view line) {
  // One look at each end: the line's front is the name's, its end (the
  // line break and blanks) the value's; only the blanks around the colon
  // are left to trim.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t begin = 0, end = line.size();
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && (blank(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  if (begin == end) return false;
  const auto* found = static_cast<const char*>(std::memchr(line.data() + begin, ':', end - begin));
  if (!found) return true;
  const size_t colon = static_cast<size_t>(found - line.data());
  size_t nameEnd = colon, valueBegin = colon + 1;
  while (nameEnd > begin && blank(line[nameEnd - 1])) --nameEnd;
  while (valueBegin < end && blank(line[valueBegin])) ++valueBegin;
  if (!state_) reserve();
  std::pmr::string& text = state_->block;
  // The trimmed line is kept whole, name and value found in it.
  const auto at = static_cast<uint32_t>(text.size());
  text.append(line.data() + begin, end - begin);
  state_->fields.push_back(Field{{at, static_cast<uint32_t>(nameEnd - begin)},
                                 {at + static_cast<uint32_t>(valueBegin - begin), static_cast<uint32_t>(end - valueBegin)}});
  return true;
}

void URLResponse::HeaderBlock::reserve() {
  // Made and let go on the fetch's thread (see the header): its kept
  // blocks serve more responses at once than glibc's cache of seven.
  if (!state_) state_ = std::allocate_shared<State>(KeptBlockAllocator<State, kKeptStates>());
  state_->block.reserve(kReservedText);
  state_->fields.reserve(kReservedFields);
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
    s.lines.reserve(s.fields.size());
    for (const Field& f : s.fields) s.lines.emplace_back(s.text(f.name), s.text(f.value));
  });
  return s.lines;
}

const HTTPHeaderFields& URLResponse::allHeaderFields() const {
  const State& s = state();
  std::call_once(s.fieldsMade, [&s] {
    for (const Field& f : s.fields) {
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
  const State& s = state();
  std::vector<std::string> values;
  for (const Field& f : s.fields) {
    if (sameName(s.text(f.name), name)) values.emplace_back(s.text(f.value));
  }
  return values;
}

std::optional<std::string> URLResponse::valueForHeaderField(std::string_view name) const {
  const State& s = state();
  std::optional<std::string> value;
  for (const Field& f : s.fields) {
    if (!sameName(s.text(f.name), name)) continue;
    if (value) {
      *value += ", ";
      *value += s.text(f.value);
    } else {
      value.emplace(s.text(f.value));
    }
  }
  return value;
}

std::string URLResponse::description() const {
  return "<URLResponse " + state().url.description() + " status " + std::to_string(state().status) + ">";
}

}  // namespace plat
