#include "Toolbox/KTMMIMEDocument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "Toolbox/KTMGatherInputStream.h"

namespace {
bool containsIn(const plat::Data& haystack, const uint8_t* bytes, size_t length) {
  if (length == 0) return false;
  const auto it = std::search(haystack.begin(), haystack.end(), bytes, bytes + length);
  return it != haystack.end();
}

std::shared_ptr<const plat::Data> textData(const std::string& text) {
  return std::make_shared<const plat::Data>(text.begin(), text.end());
}
}  // namespace

KTMMIMEPart::KTMMIMEPart(const std::map<std::string, std::string>& headers, plat::Data body)
    : bodyData_(std::make_shared<const plat::Data>(std::move(body))) {
  std::vector<std::pair<std::string, std::string>> sorted(headers.begin(), headers.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  std::string text;
  for (const auto& [key, value] : sorted) text += key + ": " + value + "\r\n";
  text += "\r\n";
  headerData_ = textData(text);
}

bool KTMMIMEPart::containsBytes_length(const uint8_t* bytes, size_t length) const {
  return containsIn(*headerData_, bytes, length) || containsIn(*bodyData_, bytes, length);
}

void KTMMIMEDocument::addPartWithHeaders_body(const std::map<std::string, std::string>& headers, plat::Data body) {
  parts_.push_back(KTMMIMEPart::partWithHeaders_body(headers, std::move(body)));
}

uint32_t KTMMIMEDocument::random() {
  if (randomSeed_ != 0) return randomSeed_++;
  static std::random_device device;
  return device();
}

std::string KTMMIMEDocument::uniqueBoundary() {
  std::string candidate = "END_OF_PART";
  for (int tests = 0; tests < 10; ++tests) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(candidate.data());
    const bool used = std::any_of(parts_.begin(), parts_.end(),
                                  [&](const auto& part) { return part->containsBytes_length(bytes, candidate.size()); });
    if (!used) return candidate;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "END_OF_PART_%08x", random());
    candidate = buffer;
  }
  const uint32_t a = random();
  const uint32_t b = random();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%08x_pelmark_%08x", a, b);
  return buffer;
}

void KTMMIMEDocument::generateInputStream_length_boundary(std::shared_ptr<plat::InputStream>* stream,
                                                         uint64_t* length, std::string* boundary) {
  const std::string chosen = uniqueBoundary();
  std::vector<std::shared_ptr<const plat::Data>> blocks;
  const auto delimiter = textData("\r\n--" + chosen + "\r\n");
  for (const auto& part : parts_) {
    blocks.push_back(delimiter);
    blocks.push_back(part->header());
    blocks.push_back(part->body());
  }
  blocks.push_back(textData("\r\n--" + chosen + "--\r\n"));
  uint64_t total = 0;
  for (const auto& block : blocks) total += block->size();
  if (length) *length = total;
  if (boundary) *boundary = chosen;
  if (stream) *stream = KTMGatherInputStream::streamWithArray(std::move(blocks));
}
