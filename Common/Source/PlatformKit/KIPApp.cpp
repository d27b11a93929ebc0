/*
 * Builds an app's description from a dictionary record and uses it to turn ordinary URLs into ones
 * that the app opens. Each source scheme in the record yields a mapping, held both in
 * schemesMapping_ for lookup by lower-case scheme and in mappingsInOrder_ for walks over all of
 * them. The URL builders try a scheme's mappings in record order and take the first that applies.
 * Questions about what can be opened or is installed go to platform_, which may be null.
 */
#include "Common/Source/PlatformKit/KIPApp.h"

#include <algorithm>
#include <cctype>

#include "Platform/Foundation/Locale.h"

namespace {

// Looks up a key and checks its type, so callers treat a missing value and one of the wrong type
// alike. Integer stands for whatever isNumber() accepts; other types must match exactly. The
// pointer refers into the dictionary and lasts no longer than the entry.
const plat::Value* field(const plat::Dictionary& d, const char* key, plat::Value::Type type) {
  auto it = d.find(key);
  if (it == d.end()) return nullptr;
  if (type == plat::Value::Type::Integer ? !it->second.isNumber() : it->second.type() != type) return nullptr;
  return &it->second;
}

std::string stringField(const plat::Dictionary& d, const char* key) {
  const plat::Value* v = field(d, key, plat::Value::Type::String);
  return v ? v->stringValue() : std::string();
}

std::vector<std::string> splitAtWhiteSpace(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Runs of white space, and white space at either end, produce no empty pieces: " http  https
      // " gives "http" and "https".
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // The size test must come first, because std::equal reads as many characters of the text as the
  // prefix has.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The part of a destination pattern before its first ":".
std::string patternScheme(const std::string& pattern) {
  const size_t colon = pattern.find(':');
  return colon == std::string::npos ? std::string() : pattern.substr(0, colon);
}

}  // namespace

// Gives the form used for keys and lookups of schemes. The lambda takes unsigned char because
// std::tolower is undefined for negative values other than EOF.
std::string KIPLowercaseScheme(const std::string& scheme) {
  std::string s = scheme;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Only "AppName" is required; without it as a string the result is null. Other fields that are
// missing or of the wrong type leave their defaults, and bad entries inside a list or dictionary
// are skipped without losing the rest.
std::shared_ptr<KIPApp> KIPApp::initWithDictionary_tldList_factoryDelegate(
    const plat::Dictionary& record, const std::vector<std::string>& tldList,
    const std::shared_ptr<KIPFactoryDelegate>& factory, const std::shared_ptr<KIPOpenInPlatform>& platform) {
  const plat::Value* name = field(record, "AppName", plat::Value::Type::String);
  if (!name) return nullptr;
  std::shared_ptr<KIPApp> app(new KIPApp());
  app->platform_ = platform;
  app->name_ = name->stringValue();
  if (const plat::Value* names = field(record, "LocalizedAppNames", plat::Value::Type::Dictionary))
    for (const auto& [language, text] : names->dictionaryValue())
      if (text.isString()) app->localizedNames_[language] = text.stringValue();
  if (const plat::Value* p = field(record, "AppPriority", plat::Value::Type::Integer)) app->priority_ = p->intValue();
  if (const plat::Value* s = field(record, "IsSystemApp", plat::Value::Type::Integer)) app->systemApp_ = s->boolValue();
  app->storeId_ = stringField(record, "StoreID");
  if (const plat::Value* tags = field(record, "Tags", plat::Value::Type::Array))
    for (const auto& t : tags->arrayValue())
      if (t.isString()) app->tags_.insert(t.stringValue());
  if (const plat::Value* extra = field(record, "AdditionalData", plat::Value::Type::Dictionary))
    app->additionalData_ = extra->dictionaryValue();
  // A "Mapping" that is no array maps nothing.
  if (const plat::Value* mappings = field(record, "Mapping", plat::Value::Type::Array)) {
    for (const auto& m : mappings->arrayValue()) {
      if (!m.isDictionary()) continue;
      const auto& d = m.dictionaryValue();
      if (!field(d, "SourceScheme", plat::Value::Type::String)) continue;
      // Stays empty when the record has no callback section. The mapping then gets empty callback
      // strings, which make the x-callback builder pass it over.
      plat::Dictionary xcallback;
      if (const plat::Value* x = field(d, "x-callback-url", plat::Value::Type::Dictionary)) xcallback = x->dictionaryValue();
      // One record entry may name several schemes. "HTTP https" makes two mappings with the same
      // destination, one under "http" and one under "https"; a blank string makes none.
      for (const auto& scheme : splitAtWhiteSpace(KIPLowercaseScheme(stringField(d, "SourceScheme")))) {
        auto mapping = std::make_shared<KIPURLSchemeMapping>(factory);
        mapping->setSourceScheme(scheme);
        mapping->setDestScheme(stringField(d, "DestinationScheme"));
        mapping->setDestURLParameter(stringField(d, "DestinationURLParameter"));
        mapping->setSourcePattern_tldList(stringField(d, "SourcePattern"), tldList);
        mapping->setDestPattern(stringField(d, "DestinationPattern"));
        mapping->setXCallbackScheme(stringField(xcallback, "x-Scheme"));
        mapping->setXCallbackAction(stringField(xcallback, "x-Action"));
        mapping->setXCallbackParamName(stringField(xcallback, "x-ParameterName"));
        // Both containers share the one mapping object. Appending keeps record order, which
        // decides the mapping tried first.
        app->schemesMapping_[scheme].push_back(mapping);
        app->mappingsInOrder_.push_back(mapping);
      }
    }
  }
  return app;
}

std::string KIPApp::localizedNameForLanguage(const std::string& language) const {
  auto it = localizedNames_.find(language);
  // The language code must match a key exactly, and an empty localized name falls back to the
  // plain name too.
  return it != localizedNames_.end() && !it->second.empty() ? it->second : name_;
}

std::string KIPApp::localizedName() const {
  const auto languages = plat::Locale::preferredLanguages();
  // Only the first preferred language is tried; a name in the user's second language is not looked
  // for.
  return languages.empty() ? name_ : localizedNameForLanguage(languages.front());
}

// Answers the URL to open in this app, or an empty URL when no mapping applies. A mapping with a
// source pattern must match the whole rule before its destination is used; one without a pattern
// takes any URL of its scheme.
plat::URL KIPApp::appURLforURL(const plat::URL& url) const {
  auto it = schemesMapping_.find(KIPLowercaseScheme(url.scheme()));
  if (it == schemesMapping_.end()) {
    if (registeredSchemes().count(KIPLowercaseScheme(url.scheme())) || systemApp_) return url;
    return plat::URL();
  }
  const std::string text = url.absoluteString();
  for (const auto& m : it->second) {
    if (!m->sourcePattern().empty()) {
      if (!m->sourcePatternMatches(text)) continue;
      if (!m->destPattern().empty() && m->regexp()) {
        plat::URL replaced =
            plat::URL::URLWithString(m->regexp()->stringByReplacingMatchesInString_withTemplate(text, m->destPattern()));
        // When the replacement does not form a valid URL, control falls through to the plain
        // change of scheme below.
        if (replaced.isValid()) return replaced;
      }
    }
    if (m->destScheme().empty()) continue;
    // The code below cuts the source scheme off by its length, so the text must begin with it.
    // Case is ignored because the stored scheme was lowercased and the URL may not be.
    if (!startsWithIgnoringCase(text, m->sourceScheme())) continue;
    if (!m->destURLParameter().empty())
      return plat::URL::URLWithString(m->destScheme() + "://?" + m->destURLParameter() + "=" + KIPEscapeURLText(text));
    return plat::URL::URLWithString(m->destScheme() + text.substr(m->sourceScheme().size()));
  }
  return plat::URL();
}

// Wraps the URL as a parameter of an x-callback URL, using the first mapping whose result is
// valid. Unlike appURLforURL, it has no fallback for a scheme without mappings, not even for a
// system app.
plat::URL KIPApp::appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
    const plat::URL& url, const std::string& sourceApp, const plat::URL& successURL, const plat::URL& errorURL,
    const plat::URL& cancelURL, const KIPXCallbackParameters& actionParameters) const {
  auto it = schemesMapping_.find(KIPLowercaseScheme(url.scheme()));
  if (it == schemesMapping_.end()) return plat::URL();
  std::string current = url.absoluteString();
  for (const auto& m : it->second) {
    // A mapping without the parameter to carry the URL in cannot pass it on.
    if (m->xCallbackScheme().empty() || m->xCallbackParamName().empty()) continue;
    if (!m->sourcePattern().empty()) {
      if (!m->sourcePatternMatches(current)) continue;
      if (!m->destPattern().empty() && m->regexp())
        current = m->regexp()->stringByReplacingMatchesInString_withTemplate(current, m->destPattern());
    }
    // Copied for each mapping, so that one whose URL turns out invalid leaves no extra parameter
    // for the next. The carried URL comes after the caller's parameters.
    KIPXCallbackParameters parameters = actionParameters;
    parameters.emplace_back(m->xCallbackParamName(), current);
    plat::URL built = KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
        m->xCallbackScheme(), m->xCallbackAction(), sourceApp, successURL, errorURL, cancelURL, parameters);
    if (built.isValid()) return built;
  }
  return plat::URL();
}

// Tags compare exactly, case included, and an empty set gives false.
bool KIPApp::hasAnyOfTags(const std::set<std::string>& tags) const {
  for (const auto& t : tags)
    if (tags_.count(t)) return true;
  return false;
}

bool KIPApp::canOpenURL(const plat::URL& url) const {
  if (!platform_) return false;
  // A system app is asked about the URL itself, without conversion.
  if (systemApp_) return platform_->canOpenURL(url);
  const plat::URL app = appURLforURL(url);
  if (app.isValid() && platform_->canOpenURL(app)) return true;
  // The direct form failed, so the callback form is tried. Its source name and return URLs are
  // left empty because the result is only tested, not opened.
  const plat::URL x = appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
      url, "", plat::URL(), plat::URL(), plat::URL(), {});
  return x.isValid() && platform_->canOpenURL(x);
}

std::string KIPApp::appStoreURL() const {
  if (storeId_.empty() || !platform_) return std::string();
  return "itms-apps://" + platform_->appStoreHost() + "/app/id" + storeId_;
}

bool KIPApp::openInAppStore() const {
  const std::string link = appStoreURL();
  // appStoreURL() is empty when platform_ is null, so a non-empty link also shows that platform_
  // can be used. The order of the two tests matters.
  return !link.empty() && platform_->openURL(plat::URL::URLWithString(link));
}

std::set<std::string> KIPApp::registeredSchemes() const {
  std::set<std::string> out;
  for (const auto& m : mappingsInOrder_) {
    if (!m->destScheme().empty())
      out.insert(KIPLowercaseScheme(m->destScheme()));
    else if (auto s = patternScheme(m->destPattern()); !s.empty())
      out.insert(KIPLowercaseScheme(s));
  }
  return out;
}

std::set<std::string> KIPApp::supportedSchemes() const {
  std::set<std::string> out = registeredSchemes();
  // Adds the source schemes, whose keys are already lower case.
  for (const auto& [scheme, mappings] : schemesMapping_) out.insert(scheme);
  return out;
}

// Passes one scheme per mapping, in record order, until the block returns true. The callback
// scheme ranks ahead of the pattern's here. Repeats are not removed: a mapping entry for "http
// https" passes its destination twice.
void KIPApp::enumerateSchemesWithBlock(const std::function<bool(const std::string&)>& block) const {
  if (!block) return;
  for (const auto& m : mappingsInOrder_) {
    std::string scheme = !m->destScheme().empty()        ? m->destScheme()
                         : !m->xCallbackScheme().empty() ? m->xCallbackScheme()
                                                         : patternScheme(m->destPattern());
    if (scheme.empty()) continue;
    if (block(scheme)) return;
  }
}

bool KIPApp::isInstalled() const {
  if (systemApp_) return true;
  if (!platform_) return false;
  bool installed = false;
  enumerateSchemesWithBlock([&](const std::string& scheme) {
    // A bare "foo:" is enough to ask whether something handles the scheme. Returning the answer
    // stops the walk at the first yes; an app with no schemes counts as not installed.
    installed = platform_->canOpenURL(plat::URL::URLWithString(scheme + ":"));
    return installed;
  });
  return installed;
}

std::string KIPApp::description() const {
  std::string out = name_ + "\nLocalized Names: {";
  for (const auto& [language, text] : localizedNames_) out += " " + language + " = " + text + ";";
  out += " }\nPriority: " + std::to_string(priority_) + "\n";
  if (!tags_.empty()) {
    out += "Tags: ";
    for (const auto& t : tags_) out += t + " ";
  }
  out += "\n";
  for (const auto& m : mappingsInOrder_) out += m->description();
  out += "\n";
  // Only the number of additional values is shown, not their contents.
  if (!additionalData_.empty()) out += "Additional Data: \n" + std::to_string(additionalData_.size()) + " values\n";
  return out;
}
