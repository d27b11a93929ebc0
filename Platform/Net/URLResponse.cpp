#include "Platform/Net/URLResponse.h"

#include <cstdlib>

#include "Platform/Foundation/AsciiText.h"

namespace plat {

namespace {
std::string trim(std::string_view s) { return std::string(trimmedView(s, kSpaceAndTab, " \t\r\n")); }
}  // namespace

URLResponse::URLResponse(plat::URL url, int32_t statusCode,
                         std::vector<std::pair<std::string, std::string>> headerLines)
    : url_(std::move(url)), isHTTP_(true), status_(statusCode), lines_(std::move(headerLines)) {
  for (const auto& [name, value] : lines_) {
    auto it = fields_.find(name);
    if (it == fields_.end()) {
      fields_.emplace(name, value);
    } else {
      it->second += ", " + value;
    }
  }
  if (auto type = valueForHeaderField("Content-Type")) {
    std::string media = trim(type->substr(0, type->find(';')));
    for (char& c : media) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    mimeType_ = media;
  }
  if (auto length = valueForHeaderField("Content-Length")) {
    char* end = nullptr;
    const long long n = std::strtoll(length->c_str(), &end, 10);
    if (end != length->c_str() && n >= 0) expectedLength_ = n;
  }
}

URLResponse URLResponse::nonHTTPResponse(plat::URL url, std::string mimeType, int64_t expectedLength) {
  URLResponse response;
  response.url_ = std::move(url);
  response.mimeType_ = std::move(mimeType);
  response.expectedLength_ = expectedLength;
  return response;
}

std::vector<std::string> URLResponse::valuesForHeaderField(std::string_view name) const {
  std::vector<std::string> values;
  CaseInsensitiveLess less;
  for (const auto& [n, v] : lines_) {
    if (!less(n, name) && !less(name, n)) values.push_back(v);
  }
  return values;
}

std::optional<std::string> URLResponse::valueForHeaderField(std::string_view name) const {
  auto it = fields_.find(name);
  if (it == fields_.end()) return std::nullopt;
  return it->second;
}

std::string URLResponse::description() const {
  return "<URLResponse " + url_.description() + " status " + std::to_string(status_) + ">";
}

}  // namespace plat
