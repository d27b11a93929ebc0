/*
 * Assembles x-callback URLs from escaped parts and splits their queries back into decoded pairs.
 * Both directions treat "&" and "=" as separators only in their unescaped form, so a whole URL can
 * travel as one value.
 */
#include "Common/Source/PlatformKit/KIPXCallbackURL.h"

#include "Platform/Foundation/PercentEncoding.h"

std::string KIPEscapeURLText(const std::string& text) { return plat::percentEncode(text, plat::URLCharacterClass::Unreserved); }

plat::URL KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
    const std::string& scheme, const std::string& action, const std::string& source, const plat::URL& successURL,
    const plat::URL& errorURL, const plat::URL& cancelURL, const KIPXCallbackParameters& parameters) {
  if (scheme.empty()) return plat::URL();
  // Escaping also covers "/", so an action stays a single path segment.
  std::string text = scheme + "://x-callback-url/" + KIPEscapeURLText(action);
  std::vector<std::string> items;
  if (!source.empty()) items.push_back("x-source=" + KIPEscapeURLText(source));
  if (successURL.isValid()) items.push_back("x-success=" + KIPEscapeURLText(successURL.absoluteString()));
  if (errorURL.isValid()) items.push_back("x-error=" + KIPEscapeURLText(errorURL.absoluteString()));
  if (cancelURL.isValid()) items.push_back("x-cancel=" + KIPEscapeURLText(cancelURL.absoluteString()));
  for (const auto& [key, value] : parameters)
    items.push_back(value ? KIPEscapeURLText(key) + "=" + KIPEscapeURLText(*value) : KIPEscapeURLText(key));
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "&" : "?") + items[i];
  return plat::URL::URLWithString(text);
}

std::vector<std::pair<std::string, std::optional<std::string>>> KIPXCallbackURLQueryParameters(const plat::URL& url) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  const std::string& query = url.query();
  size_t start = 0;
  // The last piece ends at the query's size, which puts start one past it and stops the loop. An
  // empty query never enters it.
  while (start <= query.size() && !query.empty()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(start, end - start);
    const size_t eq = piece.find('=');
    // Decoding comes after the split, so an escaped "&" or "=" stays part of its key or value.
    // Without "=", substr takes the whole piece as the key.
    auto key = plat::percentDecode(piece.substr(0, eq));
    if (key) {
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        const size_t second = piece.find('=', eq + 1);  // what follows a second "=" is dropped
        // For "a=b=c", eq is 1 and second is 3, so one character is taken and the value is "b".
        value = plat::percentDecode(piece.substr(eq + 1, second == std::string::npos ? std::string::npos : second - eq - 1));
      }
      bool replaced = false;
      // A repeated key keeps its first position: "a=1&b=2&a=3" gives a=3, then b=2.
      for (auto& [k, v] : out)
        if (k == *key) {
          v = value;
          replaced = true;
        }
      if (!replaced) out.emplace_back(*key, value);
    }
    start = end + 1;
  }
  return out;
}

bool KIPIsXCallbackURL(const plat::URL& url) { return url.isValid() && url.host() == "x-callback-url"; }
