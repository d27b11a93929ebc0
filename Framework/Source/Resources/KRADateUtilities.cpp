/*
 * Turns dates into locale-formatted text and into short relative texts that come with the seconds
 * they stay valid. The preview and detail texts share one routine, relativeString, and differ only
 * in the set of string ids and templates they hand it. That routine chooses by age between a "now"
 * text, a minute count and four date templates. Templates are formatted by ICU formatters held in
 * one process-wide cache, which is checked against the current locale before a lookup. Day counts
 * and midnight follow the local time zone.
 */
#include "Framework/Source/Resources/KRADateUtilities.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>

#include "Common/Source/KRCDateUtilities.h"
#include "Framework/Source/KRAResourceTables.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Foundation/Locale.h"

namespace {

struct FormatterCache {
  std::string localeIdentifier;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
};

FormatterCache& cache() {
  static FormatterCache c;
  return c;
}

// The cache belongs to one locale: a change of locale empties it, so the
// next format uses the new locale's patterns.
FormatterCache& currentCache() {
  auto& c = cache();
  const std::string id = plat::Locale::currentLocaleIdentifier();
  if (id != c.localeIdentifier) {
    // Destroys the formatters, so a pointer from formatterWithTemplate must not be kept past the
    // next call that may reach this point.
    c.formatters.clear();
    c.localeIdentifier = id;
  }
  return c;
}

// The cache keeps ownership of the returned formatter. Null means ICU failed; failures are not
// stored, so the next call for the template tries again.
icu::SimpleDateFormat* formatterWithTemplate(const std::string& formatTemplate) {
  auto& c = currentCache();
  auto it = c.formatters.find(formatTemplate);
  if (it != c.formatters.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(c.localeIdentifier.c_str());
  // ICU hands ownership of the new generator to the caller. The status must be checked before the
  // generator is used, since it can be null on failure.
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(formatTemplate), status);
  if (U_FAILURE(status)) return nullptr;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  return c.formatters.emplace(formatTemplate, std::move(formatter)).first->second.get();
}

}  // namespace

std::string KRADateUtilities::patternForTemplate(const std::string& formatTemplate) {
  std::string out;
  if (auto* f = formatterWithTemplate(formatTemplate)) {
    icu::UnicodeString pattern;
    f->toPattern(pattern);
    pattern.toUTF8String(out);
  }
  return out;
}

std::string KRADateUtilities::stringWithDateFormatTemplate(const plat::Date& date, const std::string& formatTemplate) {
  std::string out;
  if (auto* f = formatterWithTemplate(formatTemplate)) {
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970 while the date counts seconds: 1.5 becomes 1500.
    f->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), text);
    text.toUTF8String(out);
  }
  return out;
}

// The locale identifier stays, so the next lookup in the same locale simply refills the map.
void KRADateUtilities::clearCache() { cache().formatters.clear(); }
size_t KRADateUtilities::cachedFormatterCount() { return cache().formatters.size(); }

uint32_t KRADateUtilities::numberOfDaysBefore(const plat::Date& date, const plat::Date& other) {
  // The result is unsigned, so the earlier date goes first: day 10 to day 12 gives 2, but the
  // reverse order wraps to 4294967294.
  return KRCDateUtilities::julianDay(other) - KRCDateUtilities::julianDay(date);
}

uint32_t KRADateUtilities::secondsSinceMidnight(const plat::Date& date) {
  // Rounds down rather than towards zero, so a time before 1970 stays in its own second: -0.5
  // becomes -1, not 0.
  const time_t whole = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
  tm local{};
  localtime_r(&whole, &local);
  return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

namespace {

struct RelativeForms {
  KRAStringId now;
  KRAStringId minutes;
  const char* templates[4];  // today, within a week, within a year, older
};

std::string relativeString(const plat::Date& date, const plat::Date& now, double& expirationSeconds,
                           const RelativeForms& forms) {
  // A started second counts as a whole one, so 59.2 seconds become 60 and already read as one
  // minute.
  double elapsed = std::ceil(now.timeIntervalSinceDate(date));
  // A date in the future reads as now.
  const uint64_t s = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
  if (s < 60) {
    // At 45 seconds the text has 15 left before it turns into a minute count.
    expirationSeconds = static_cast<double>(60 - s);
    return KRAStrings::stringForId(forms.now);
  }
  if (s < 3600) {
    const uint32_t m = static_cast<uint32_t>(s / 60);
    // 150 seconds read as 2 minutes and expire after 30 more; at exactly 120 a full 60 remain.
    expirationSeconds = static_cast<double>(60 - s % 60);
    return KRAFormat(KRAStrings::stringForId_withQuantity(forms.minutes, m), {std::to_string(m)});
  }
  // From here calendar days decide, not 24-hour spans: an event at 23:00 seen at 01:00 has d = 1
  // and gets the weekday form although only two hours have passed.
  const uint32_t d = KRADateUtilities::numberOfDaysBefore(date, now);
  const double r = 86400.0 - KRADateUtilities::secondsSinceMidnight(now);
  const char* tmpl;
  if (d == 0) {
    tmpl = forms.templates[0];
    expirationSeconds = r;
  } else if (d <= 6) {
    tmpl = forms.templates[1];
    // Runs to the midnight on which d becomes 7. With d = 2 at 18:00, r is 21600 and the sum is 4
    // * 86400 + 21600 = 367200.
    expirationSeconds = (6.0 - d) * 86400 + r;
  } else if (d <= 364) {
    tmpl = forms.templates[2];
    expirationSeconds = (364.0 - d) * 86400 + r;
  } else {
    tmpl = forms.templates[3];
    // The oldest form is final, and 0 tells the caller that no refresh is due.
    expirationSeconds = 0;
  }
  return KRADateUtilities::stringWithDateFormatTemplate(date, tmpl);
}

}  // namespace

std::string KRADateUtilities::eventPreviewString(const plat::Date& date, const plat::Date& now,
                                                 double& expirationSeconds) {
  // The order of the templates must match the indexes relativeString uses, from today to older.
  static const RelativeForms forms{KRAStringId::conversation_list_timestamp_now,
                                   KRAStringId::conversation_list_timestamp_minutes_format,
                                   {KRADateTemplates::timeOfDay, KRADateTemplates::weekday,
                                    KRADateTemplates::monthAndDay, KRADateTemplates::numericDate}};
  return relativeString(date, now, expirationSeconds, forms);
}

std::string KRADateUtilities::eventDetailString(const plat::Date& date, const plat::Date& now,
                                                double& expirationSeconds) {
  static const RelativeForms forms{KRAStringId::conversation_event_detail_timestamp_now,
                                   KRAStringId::conversation_event_detail_timestamp_minutes_format,
                                   {KRADateTemplates::timeOfDay, KRADateTemplates::weekdayAndTime,
                                    KRADateTemplates::monthDayAndTime, KRADateTemplates::numericDateAndTime}};
  return relativeString(date, now, expirationSeconds, forms);
}
