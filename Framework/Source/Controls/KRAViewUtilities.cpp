/*
 * Sets drop shadows and rounded corners straight on a view's layer. Rounding every corner uses the
 * layer's own radius and clipping, while a subset is painted into a bitmap that becomes the
 * layer's mask. The mask has a type of its own, and clearing tests for that type, so a mask put
 * there by other code stays.
 */
#include "Framework/Source/Controls/KRAViewUtilities.h"

#include <algorithm>

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/Screen.h"

namespace {

// The mask of some rounded corners, told apart from any other mask so that
// clearing the radius takes away only its own.
class CornerMaskLayer : public plat::Layer {
 public:
  static std::shared_ptr<CornerMaskLayer> make() { return std::shared_ptr<CornerMaskLayer>(new CornerMaskLayer()); }

 private:
  CornerMaskLayer() = default;
};

}  // namespace

void KRAViewUtilities::addDropShadowWithColor_offset(plat::View& view, plat::Color color, plat::Size offset) {
  auto layer = view.layer();
  layer->setShadowOpacity(1);
  layer->setShadowRadius(0);
  layer->setShadowColor(color);
  layer->setShadowOffset(offset);
}

void KRAViewUtilities::removeDropShadow(plat::View& view) {
  auto layer = view.layer();
  layer->setShadowOpacity(0);
  layer->setShadowRadius(0);
  layer->setShadowColor(plat::Color{0, 0, 0, 0});
  layer->setShadowOffset(plat::Size{0, 0});
}

void KRAViewUtilities::setRadius_forCorners(plat::View& view, float radius, uint32_t corners) {
  auto layer = view.layer();
  // Only the exact value ~0u takes this path. The four corner bits ORed together (0xF) go on to
  // the mask below, where no corner is squared off.
  if (corners == KRARectCornerAllCorners) {
    layer->setCornerRadius(radius);
    layer->setMasksToBounds(true);
    return;
  }
  // The rounded rectangle of the bounds as they are now, its square
  // corners filled back in.
  const plat::Rect bounds = view.bounds();
  const float scale = plat::Screen::mainScreen()->scale();
  auto context = plat::GraphicsContext::imageContextWithSize_scale(bounds.size, scale);
  // Without a bitmap the layer keeps whatever it had.
  if (!context) return;
  // At most half the shorter side: 30 asked of a 100 x 40 view becomes 20.
  const float r = std::clamp(radius, 0.0f, std::min(bounds.size.width, bounds.size.height) / 2);
  const plat::Rect local = plat::RectMake(0, 0, bounds.size.width, bounds.size.height);
  context->setFillColor(plat::Color{1, 1, 1, 1});
  context->fillRoundedRect(local, r);
  const struct {
    uint32_t bit;
    float x, y;
  } squares[] = {{KRARectCornerTopLeft, 0, 0},
                 {KRARectCornerTopRight, local.size.width - r, 0},
                 {KRARectCornerBottomLeft, 0, local.size.height - r},
                 {KRARectCornerBottomRight, local.size.width - r, local.size.height - r}};
  // With r = 20 on 100 x 40 and only the top left asked for, squares at (80, 0), (0, 20) and (80,
  // 20) make those corners solid again.
  for (const auto& s : squares)
    if (!(corners & s.bit)) context->fillRect(plat::RectMake(s.x, s.y, r, r));
  auto mask = CornerMaskLayer::make();
  mask->setFrame(local);
  mask->setContents(context->makeImage());
  // The bitmap was made at the screen's scale, so the layer has to be told the same scale to map
  // its pixels to points.
  mask->setContentsScale(scale);
  layer->setMask(mask);
}

void KRAViewUtilities::clearCornerRadius(plat::View& view) {
  auto layer = view.layer();
  if (layer->cornerRadius() != 0) {
    layer->setCornerRadius(0);
    layer->setMasksToBounds(false);
  }
  if (cornerMaskOfView(view)) layer->setMask(nullptr);
}

std::shared_ptr<plat::Layer> KRAViewUtilities::cornerMaskOfView(const plat::View& view) {
  auto mask = view.layer()->mask();
  return std::dynamic_pointer_cast<CornerMaskLayer>(mask) ? mask : nullptr;
}
