// Where analytics hits and feedback reports go, and the property the hits
// are counted under. Settings: the build's values by default, the shell or
// a test points them elsewhere. Any thread.
#pragma once

#include <string>

struct KRMAnalyticsSettings {
  std::string collectionHost;
  std::string propertyIdentifier;
  std::string feedbackHost;
};
void KRMAnalyticsSetSettings(const KRMAnalyticsSettings& settings);
KRMAnalyticsSettings KRMAnalyticsGetSettings();

// "%@/%@ (%@; U; CPU %@ %@ like Mac OS X; %@)" from the bundle and device:
// the user agent of the analytics and feedback posts.
std::string KRMAnalyticsUserAgent();
// The locale identifier with "-" for "_".
std::string KRMAnalyticsLocaleIdentifier();
