#include "Platform/UI/ScrollWheel.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

namespace plat {

bool scrollWheelInWindow_atLocation_delta(Window& window, Point location, float deltaX, float deltaY) {
  auto view = window.hitTest_withEvent(location, nullptr);
  float restX = deltaX, restY = deltaY;
  bool moved = false;
  std::shared_ptr<ScrollView> puller;  // the innermost view that takes wheel pulls
  for (; view && (restX != 0 || restY != 0); view = view->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (scroll && scroll->isWheelPulling()) {
      // A pull under way takes the wheel's vertical movement whole.
      return scroll->pullByWheel(deltaY) || moved;
    }
    if (scroll && !puller && scroll->takesWheelPulls()) puller = scroll;
    if (!scroll || !scroll->isScrollEnabled() || scroll->isDragging()) continue;
    const Point minimum = scroll->minimumContentOffset(), maximum = scroll->maximumContentOffset();
    const Point from = scroll->contentOffset();
    // From a place outside the range (a bounce under way) the wheel only
    // brings it back inside.
    Point to{std::clamp(from.x + restX, minimum.x, std::max(minimum.x, maximum.x)),
             std::clamp(from.y + restY, minimum.y, std::max(minimum.y, maximum.y))};
    if (to.x == from.x && to.y == from.y) continue;
    restX -= to.x - from.x;
    restY -= to.y - from.y;
    // Only what the inner view could not take goes on outwards.
    if ((deltaX > 0) != (restX > 0)) restX = 0;
    if ((deltaY > 0) != (restY > 0)) restY = 0;
    scroll->scrollByWheelTo(to);
    moved = true;
  }
  // What no view could take pulls the one that takes pulls past its edge.
  if (restY != 0 && puller && puller->pullByWheel(restY)) moved = true;
  return moved;
}

bool zoomWheelInWindow_atLocation_steps(Window& window, Point location, float steps) {
  for (auto view = window.hitTest_withEvent(location, nullptr); view; view = view->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scroll || scroll->maximumZoomScale() <= scroll->minimumZoomScale()) continue;
    auto delegate = scroll->delegate();
    if (!delegate || !delegate->viewForZoomingInScrollView(*scroll)) continue;
    const float from = scroll->zoomScale();
    const float to = std::clamp(from * std::pow(kZoomWheelStepFactor, steps), scroll->minimumZoomScale(),
                                scroll->maximumZoomScale());
    if (to == from) return false;
    // The content point under the pointer stays under it.
    const Point inScroll = scroll->convertPoint_fromView(location, nullptr);
    const Point offset = scroll->contentOffset();
    const Point pointer{inScroll.x - offset.x, inScroll.y - offset.y};
    const Point content{inScroll.x / from, inScroll.y / from};
    scroll->setZoomScale(to);
    const Point minimum = scroll->minimumContentOffset(), maximum = scroll->maximumContentOffset();
    scroll->setContentOffset(Point{std::clamp(content.x * to - pointer.x, minimum.x, std::max(minimum.x, maximum.x)),
                                   std::clamp(content.y * to - pointer.y, minimum.y, std::max(minimum.y, maximum.y))});
    return true;
  }
  return false;
}

}  // namespace plat
