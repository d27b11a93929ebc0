// One URL-scheme mapping of an app of the open-in kit's apps list: how a
// URL of one source scheme is turned into a URL the app takes (a scheme
// swap, the whole URL as a query parameter, a pattern and template, or an
// x-callback URL).
//
// Immutable once its entry is built; main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/Source/PlatformKit/KIPRegularExpression.h"

class KIPURLSchemeMapping {
 public:
  // With no factory, the default one compiles the patterns.
  explicit KIPURLSchemeMapping(std::shared_ptr<KIPFactoryDelegate> factory = nullptr);

  const std::string& sourceScheme() const { return sourceScheme_; }
  void setSourceScheme(const std::string& s) { sourceScheme_ = s; }
  const std::string& destScheme() const { return destScheme_; }
  void setDestScheme(const std::string& s) { destScheme_ = s; }
  const std::string& destURLParameter() const { return destURLParameter_; }
  void setDestURLParameter(const std::string& s) { destURLParameter_ = s; }
  const std::string& sourcePattern() const { return sourcePattern_; }
  // A pattern that does not compile leaves no expression: the mapping never matches.
  void setSourcePattern(const std::string& pattern);
  // "$TLD$" stands for the alternatives of the list, inserted as pattern text.
  void setSourcePattern_tldList(const std::string& pattern, const std::vector<std::string>& tldList);
  const std::string& destPattern() const { return destPattern_; }
  void setDestPattern(const std::string& s) { destPattern_ = s; }
  const std::string& xCallbackScheme() const { return xCallbackScheme_; }
  void setXCallbackScheme(const std::string& s) { xCallbackScheme_ = s; }
  const std::string& xCallbackAction() const { return xCallbackAction_; }
  void setXCallbackAction(const std::string& s) { xCallbackAction_ = s; }
  const std::string& xCallbackParamName() const { return xCallbackParamName_; }
  void setXCallbackParamName(const std::string& s) { xCallbackParamName_ = s; }
  const std::shared_ptr<KIPRegularExpressionDelegate>& regexp() const { return regexp_; }

  // Whether the source pattern, when there is one, matches the text.
  bool sourcePatternMatches(const std::string& text) const;
  std::string description() const;

 private:
  std::string sourceScheme_, destScheme_, destURLParameter_, sourcePattern_, destPattern_;
  std::string xCallbackScheme_, xCallbackAction_, xCallbackParamName_;
  std::shared_ptr<KIPRegularExpressionDelegate> regexp_;
  std::shared_ptr<KIPFactoryDelegate> factoryDelegate_;
};
