// Small pieces of look the set-up pages share: a flat image of one colour
// (the grey buttons' backgrounds), a tap wired to a closure, and the grey
// out-of-box button.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"

// The back button's icons (the previous arrow, normal and pressed).
inline constexpr int32_t kKRABackIconId = 10;
inline constexpr int32_t kKRABackHighlightedIconId = 11;
// Images of the set-up pages by their table ids.
inline constexpr int32_t kKRABlueButtonImageId = 4;
inline constexpr int32_t kKRABlueButtonPressedImageId = 5;
inline constexpr int32_t kKRABlueTempBackgroundImageId = 15;
inline constexpr int32_t kKRAErrorImageId = 25;
inline constexpr int32_t kKRANextImageId = 93;
inline constexpr int32_t kKRACameraGrayImageId = 99;
inline constexpr int32_t kKRACameraWhiteImageId = 100;
inline constexpr int32_t kKRACirclesImageId = 101;
inline constexpr int32_t kKRASmileyImageId = 103;

std::shared_ptr<plat::Image> KRAImageWithColor(plat::Color color);
// The table's image as a button background, stretched by its caps so that
// its rounded ends stay as drawn.
void KRASetStretchableBackgroundImage(plat::Button& button, int32_t imageId, uint32_t state);
// A touch up inside runs `action` (the button keeps it).
void KRAOnTap(const std::shared_ptr<plat::Control>& control, const std::string& name, std::function<void()> action);
// Grey background from the out-of-box colours, corner radius 3, clipped,
// with a 1-point border.
void KRAApplyGrayButtonLook(plat::View& button, bool isButton);
