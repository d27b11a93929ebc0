// Relative time texts of events and conversations, with the seconds until
// the text next changes, and dates formatted by template for the current
// locale through one cached formatter per template (the cache empties
// itself when the locale changes).
//
// Main thread only: the formatter cache is not locked.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Foundation/Date.h"

class KRADateUtilities {
 public:
  // The date formatted by the locale's pattern for the template (jmma, EEE,
  // MMMd, ... of KRADateTemplates), in the local time zone.
  static std::string stringWithDateFormatTemplate(const plat::Date& date, const std::string& formatTemplate);
  // The pattern the current locale gives the template ("h:mm a" for jmma
  // in English).
  static std::string patternForTemplate(const std::string& formatTemplate);
  static void clearCache();
  static size_t cachedFormatterCount();

  // The other date's local day number minus the receiver's.
  static uint32_t numberOfDaysBefore(const plat::Date& date, const plat::Date& other);
  // Hours, minutes and seconds of the day in the local time zone, in seconds.
  static uint32_t secondsSinceMidnight(const plat::Date& date);

  // The list and preview text of an event at `date` seen at `now`, and the
  // detail-line text; `expirationSeconds` receives the seconds after which
  // the text changes, 0 when it never does.
  static std::string eventPreviewString(const plat::Date& date, const plat::Date& now, double& expirationSeconds);
  static std::string eventDetailString(const plat::Date& date, const plat::Date& now, double& expirationSeconds);
  static std::string eventPreviewStringWithExpirationTime(const plat::Date& date, double& expirationSeconds) {
    return eventPreviewString(date, plat::Date::now(), expirationSeconds);
  }
  static std::string eventDetailStringWithExpirationTime(const plat::Date& date, double& expirationSeconds) {
    return eventDetailString(date, plat::Date::now(), expirationSeconds);
  }
};
