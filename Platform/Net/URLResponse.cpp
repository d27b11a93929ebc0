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

URLResponse::URLResponse(plat::URL url, int32_t statusCode,
                         std::vector<std::pair<std::string, std::string>> headerLines) {
  auto s = std::make_shared<State>();
  s->url = std::move(url);
  s->isHTTP = true;
  s->status = statusCode;
  s->lines = std::move(headerLines);
  for (const auto& [name, value] : s->lines) {
    // One walk of the tree per field; a repeated one is the rare case.
    auto [it, added] = s->fields.emplace(name, value);
    if (!added) it->second += ", " + value;
  }
  if (auto type = s->fields.find("Content-Type"); type != s->fields.end()) {
    std::string media = trim(std::string_view(type->second).substr(0, type->second.find(';')));
    for (char& c : media) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    s->mimeType = std::move(media);
  }
  if (auto length = s->fields.find("Content-Length"); length != s->fields.end()) {
    char* end = nullptr;
    const long long n = std::strtoll(length->second.c_str(), &end, 10);
    if (end != length->second.c_str() && n >= 0) s->expectedLength = n;
  }
  state_ = std::move(s);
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
  CaseInsensitiveLess less;
  for (const auto& [n, v] : state().lines) {
    if (!less(n, name) && !less(name, n)) values.push_back(v);
  }
  return values;
}

std::optional<std::string> URLResponse::valueForHeaderField(std::string_view name) const {
  const auto& fields = state().fields;
  auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

std::string URLResponse::description() const {
  return "<URLResponse " + state().url.description() + " status " + std::to_string(state().status) + ">";
}

}  // namespace plat
