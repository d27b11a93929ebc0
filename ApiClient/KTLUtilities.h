// Utilities of the JSON API client: merged class maps, URL and percent
// encodings, array filters by key path, version comparison and query URLs.
// Stateless apart from the caches the callers pass; thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApiClient/KTLClass.h"
#include "ApiClient/KTLValue.h"

// A cache of merged maps by class, used under its own lock. Recursive: the
// merge for a class takes its superclass's merged map under the same lock.
template <class Map>
struct KTLMergedMapCache {
  std::recursive_mutex mutex;
  std::map<const KTLClass*, std::shared_ptr<const Map>> maps;
};

class KTLUtilities {
 public:
  // The class's own map over the merged map of its superclass, up to the
  // ancestor; computed once per class and kept in the cache.
  template <class Map>
  static std::shared_ptr<const Map> mergedClassDictionaryForSelector_startClass_ancestorClass_cache(
      const std::function<Map(const KTLClass&)>& selector, const KTLClass& startClass, const KTLClass& ancestorClass,
      KTLMergedMapCache<Map>& cache) {
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    auto it = cache.maps.find(&startClass);
    if (it != cache.maps.end()) return it->second;
    Map merged;
    if (&startClass != &ancestorClass && startClass.superclass()) {
      merged = *mergedClassDictionaryForSelector_startClass_ancestorClass_cache(selector, *startClass.superclass(),
                                                                                ancestorClass, cache);
    }
    for (auto& [k, v] : selector(startClass)) merged[k] = v;
    auto result = std::make_shared<const Map>(std::move(merged));
    cache.maps[&startClass] = result;
    return result;
  }

  // Percent escaping of what a URL cannot hold.
  static std::string stringByURLEncodingString(std::string_view text);
  // The same, with "!*'();:@&=+$,/?%#[]" escaped too.
  static std::string stringByURLEncodingForURI(std::string_view text);
  // As stringByURLEncodingForURI, spaces written as "+".
  static std::string stringByURLEncodingStringParameter(std::string_view text);
  // Bytes below 32, "%" and above 126 as "%XX"; none for invalid UTF-8.
  static std::optional<std::string> stringByPercentEncodingUTF8ForString(std::string_view text);

  // Elements whose value at the key path (dot-separated property names)
  // equals the value; two absent values count as equal.
  static std::vector<KTLValue> objectsFromArray_withValue_forKeyPath(const KTLArray& array, const KTLValue& value,
                                                                     const std::string& keyPath);
  static KTLValue firstObjectFromArray_withValue_forKeyPath(const KTLArray& array, const KTLValue& value,
                                                            const std::string& keyPath);

  // -1, 0 or 1 comparing up to four dot-separated integers.
  static int compareVersion_toVersion(const std::optional<std::string>& a, const std::optional<std::string>& b);

  // The text with the parameters (names sorted ignoring case, both sides
  // form-encoded) after "?" or "&"; none for an empty text.
  static std::optional<std::string> URLWithString_queryParameters(const std::string& text,
                                                                  const std::map<std::string, std::string>& params);
};
