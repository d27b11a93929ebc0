#include "Platform/Net/URLResponse.h"

#include <cstdlib>

#include "Platform/Foundation/AsciiText.h"

namespace plat {

namespace {
std::string trim(std::string_view s) { return std::string(trimmedView(s, kSpaceAndTab, " \t\r\n")); }
}  // namespace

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

// A field's value as the map has it: repeated fields joined in order.
std::optional<std::string> joinedValue(const std::vector<std::pair<std::string, std::string>>& lines,
                                       std::string_view name) {
  std::optional<std::string> value;
  for (const auto& [n, v] : lines) {
    if (!sameName(n, name)) continue;
    if (value) {
      *value += ", ";
      *value += v;
    } else {
      value = v;
    }
  }
  return value;
}

}  // namespace

URLResponse::URLResponse(plat::URL url, int32_t statusCode,
                         std::vector<std::pair<std::string, std::string>> headerLines) {
  auto s = std::make_shared<State>();
  s->url = std::move(url);
  s->isHTTP = true;
  s->status = statusCode;
  s->lines = std::move(headerLines);
  if (auto type = joinedValue(s->lines, "Content-Type")) {
    std::string media = trim(std::string_view(*type).substr(0, type->find(';')));
    for (char& c : media) c = lowercaseChar(c);
    s->mimeType = std::move(media);
  }
  if (auto length = joinedValue(s->lines, "Content-Length")) {
    char* end = nullptr;
    const long long n = std::strtoll(length->c_str(), &end, 10);
    if (end != length->c_str() && n >= 0) s->expectedLength = n;
  }
  state_ = std::move(s);
}

const HTTPHeaderFields& URLResponse::allHeaderFields() const {
  const State& s = state();
  std::call_once(s.fieldsMade, [&s] {
    for (const auto& [name, value] : s.lines) {
      // One walk of the tree per field; a repeated one is the rare case.
      auto [it, added] = s.fields.emplace(name, value);
      if (!added) it->second += ", " + value;
    }
  });
  return s.fields;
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
  for (const auto& [n, v] : state().lines) {
    if (sameName(n, name)) values.push_back(v);
  }
  return values;
}

std::optional<std::string> URLResponse::valueForHeaderField(std::string_view name) const {
  return joinedValue(state().lines, name);
}

std::string URLResponse::description() const {
  return "<URLResponse " + state().url.description() + " status " + std::to_string(state().status) + ">";
}

}  // namespace plat
