/*
 * Resolves the compiled-in look table into values that can be used directly and answers lookups by
 * receiver and setting. setupProductSettings() walks the table, passes its values through
 * resolve() and stores the rows in the instance, where valuesFor() searches them one by one. Until
 * that call there are no rows and lookups return nothing.
 */
#include "Framework/Source/Resources/KRFProductLook.h"

#include <cstring>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Text/Font.h"

KRFProductLook& KRFProductLook::shared() {
  static KRFProductLook look;
  return look;
}

namespace {

template <class Table, class Role>
std::optional<Role> roleNamed(const Table& table, int32_t count, const char* name) {
  // The index found becomes the role, so the table's order must match the role enum's.
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, name) == 0) return static_cast<Role>(i);
  return std::nullopt;
}

KRFLookValue resolve(const KRALookValue& v) {
  KRFLookValue out;
  out.kind = v.kind;
  out.id = v.id;
  out.second = v.second;
  out.number = v.number;
  switch (v.kind) {
    case KRALookValueKind::String:
      // The table holds the string's value, which is first mapped to a string id; without a match
      // the text stays empty.
      if (auto id = KRAStrings::stringIdWithValue(v.id)) out.text = KRAStrings::stringForId(*id);
      break;
    case KRALookValueKind::Image: out.image = KRAImages::imageForId(v.id); break;
    case KRALookValueKind::Icon: out.image = KRAImages::imageForIconId(v.id); break;
    case KRALookValueKind::Colour:
      if (auto role = roleNamed<decltype(kKRAColorTable), KRAColorRole>(kKRAColorTable, kKRAColorRoleCount, v.role))
        out.color = KRAColorForRole(*role);
      break;
    case KRALookValueKind::Font:
      if (auto role = roleNamed<decltype(kKRAFontTable), KRAFontRole>(kKRAFontTable, kKRAFontRoleCount, v.role))
        out.font = KRAFonts::fontForRole(*role);
      break;
    case KRALookValueKind::ClearColour: out.color = plat::Color::rgba(0, 0, 0, 0); break;
    default: break;
  }
  return out;
}

}  // namespace

void KRFProductLook::setupProductSettings() {
  // One family on every screen: the platform's alerts and pages too.
  plat::Font::setSystemFontsInAppFamily(true);
  // A second call replaces the rows instead of doubling them.
  rows_.clear();
  for (int32_t i = 0; i < kKRALookRowCount; ++i) {
    const auto& r = kKRALookTable[i];
    Row row{r.receiver, r.setting, {}};
    // Dropping None values closes the gaps: None followed by an image gives one value at index 0.
    for (const auto& v : r.values)
      if (v.kind != KRALookValueKind::None) row.values.push_back(resolve(v));
    rows_.push_back(std::move(row));
  }
  setUp_ = true;
}

std::vector<std::vector<KRFLookValue>> KRFProductLook::valuesFor(const std::string& receiver,
                                                                 const std::string& setting) const {
  std::vector<std::vector<KRFLookValue>> out;
  for (const auto& row : rows_)
    if (row.receiver == receiver && row.setting == setting) out.push_back(row.values);
  return out;
}
