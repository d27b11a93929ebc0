// How many characters of a text its font and the pinned fallbacks cannot
// draw (each would show as a missing-glyph box).
//
// Any one thread at a time (the text layer's font map).
#pragma once

#include <memory>
#include <string>

#include "Platform/Text/Font.h"

namespace plat {

int missingGlyphCountForText_font(const std::string& text, const std::shared_ptr<Font>& font);

}  // namespace plat
