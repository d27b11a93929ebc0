/*
 * Measures a fixed sample string in the given font and returns its height, afresh on each call.
 */
#include "Framework/Source/Resources/KTMFontLineHeight.h"

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextFrame.h"

float KTMLineHeight(const std::shared_ptr<plat::Font>& font) {
  plat::TextDefaults defaults;
  defaults.font = font;
  return plat::measureText(plat::AttributedString("Fake line with gjy"), 0, plat::ParagraphStyle{}, defaults, 1).height;
}
