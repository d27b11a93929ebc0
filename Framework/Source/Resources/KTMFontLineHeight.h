// The height one line of text takes in a font, measured by drawing a
// sample with ascenders and descenders ("Fake line with gjy") rather than
// read from the font's metrics. It belongs with the fetch-log pages.
//
// Main thread only, as text layout.
#pragma once

#include "Platform/Text/Font.h"

float KTMLineHeight(const std::shared_ptr<plat::Font>& font);
