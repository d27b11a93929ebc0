// Wheel scrolling: a turn of the mouse wheel (or a two-finger swipe on a
// touchpad) moves the innermost scroll view under the pointer that can
// still move that way, within its resting range; scroll views further out
// get what it cannot take. No bounce and no deceleration: a wheel step is
// its own small move; only a view that takes wheel pulls is carried past
// its edge by what none could take (a pull to refresh).
//
// Main thread only.
#pragma once

#include "Platform/Graphics/Geometry.h"

namespace plat {

class Window;

// Points one wheel notch moves the content.
inline constexpr float kScrollWheelStepPoints = 40;

// Moves by (deltaX, deltaY) points of content offset (positive: towards the
// content's end) at `location` in window coordinates; true when a scroll
// view moved.
bool scrollWheelInWindow_atLocation_delta(Window& window, Point location, float deltaX, float deltaY);

// Each notch of Ctrl+wheel zooms by this factor.
inline constexpr float kZoomWheelStepFactor = 1.25f;

// Ctrl+wheel: zooms the innermost zoomable scroll view under `location` by
// kZoomWheelStepFactor per notch (positive: in), within its zoom limits,
// keeping the content point under the pointer where it is; true when one
// zoomed.
bool zoomWheelInWindow_atLocation_steps(Window& window, Point location, float steps);

}  // namespace plat
