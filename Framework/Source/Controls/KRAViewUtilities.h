// What any view can be given: a hard drop shadow, and rounded corners,
// either all of them (the layer's own radius, clipping to its bounds) or
// some of them (a mask of the view's bounds at the time of the call, which
// does not follow later size changes).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/UI/View.h"

// Corners by bit; all corners is every bit set.
enum : uint32_t {
  KRARectCornerTopLeft = 1u << 0,
  KRARectCornerTopRight = 1u << 1,
  KRARectCornerBottomLeft = 1u << 2,
  KRARectCornerBottomRight = 1u << 3,
  KRARectCornerAllCorners = ~0u,
};

class KRAViewUtilities {
 public:
  // Opacity 1, radius 0, the colour and the offset.
  static void addDropShadowWithColor_offset(plat::View& view, plat::Color color, plat::Size offset);
  static void removeDropShadow(plat::View& view);
  static void setRadius_forCorners(plat::View& view, float radius, uint32_t corners);
  // Undoes either form of setRadius_forCorners.
  static void clearCornerRadius(plat::View& view);
  // The mask a view with some corners rounded holds, else null.
  static std::shared_ptr<plat::Layer> cornerMaskOfView(const plat::View& view);
};
