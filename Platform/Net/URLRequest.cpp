/*
 * Header edits and look-ups share one map that ignores ASCII case in names, and the two body
 * setters keep at most one of bytes and stream set.
 */
#include "Platform/Net/URLRequest.h"

#include <algorithm>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Net/InputStream.h"

namespace plat {

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void URLRequest::setValue_forHTTPHeaderField(std::optional<std::string> value, const std::string& name) {
  auto it = headers_.find(name);
  if (!value) {
    if (it != headers_.end()) headers_.erase(it);
    return;
  }
  if (it != headers_.end()) {
    // Only the value changes: setting "ACCEPT" after "Accept" keeps the key "Accept".
    it->second = std::move(*value);
  } else {
    headers_.emplace(name, std::move(*value));
  }
}

void URLRequest::addValue_forHTTPHeaderField(const std::string& value, const std::string& name) {
  auto it = headers_.find(name);
  if (it == headers_.end()) {
    headers_.emplace(name, value);
  } else if (it->second.empty()) {
    // Joining here would leave a stray separator: adding "b" to "" gives "b", not ", b".
    it->second = value;
  } else {
    it->second += ", " + value;
  }
}

void URLRequest::setHTTPBody(std::optional<Data> body) {
  body_ = std::move(body);
  // Passing nullopt leaves a stream in place, while a present body of zero bytes still drops it.
  if (body_) bodyStream_.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream) {
  bodyStream_ = std::move(stream);
  // Likewise, a null stream leaves a byte body untouched.
  if (bodyStream_) body_.reset();
}

std::string URLRequest::description() const {
  std::string text = "<URLRequest " + method_ + " " + url_.description();
  if (body_) text += " body: " + std::to_string(body_->size()) + " bytes";
  if (bodyStream_) text += " body stream";
  return text + ">";
}

}  // namespace plat
