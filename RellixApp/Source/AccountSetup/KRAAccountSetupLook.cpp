/*
 * Gives buttons and views their backgrounds, tap handling and border. KRAApplyGrayButtonLook
 * paints flat images made by KRAImageWithColor and then styles the layer, while
 * KRASetStretchableBackgroundImage takes an image and its caps from the image table. The functions
 * keep no state of their own.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/UI/Layer.h"

namespace {
constexpr float kGrayButtonCornerRadius = 3;
// All pixels are equal, so a small square can be stretched to any button size.
constexpr int kFlatImageSide = 4;

// The clamp keeps the result within 8 bits, so a shifted channel cannot spill into its neighbour.
uint32_t channel(double value, double alpha) {
  return static_cast<uint32_t>(std::lround(std::clamp(value * alpha, 0.0, 1.0) * 255.0));
}
}  // namespace

// Pure red at alpha 0.5 gives 127.5 for both alpha and red, rounded to 128, so the pixel is
// 0x80800000.
std::shared_ptr<plat::Image> KRAImageWithColor(plat::Color color) {
  // Premultiplied ARGB, as the image type keeps its pixels.
  const uint32_t pixel = channel(1, color.alpha) << 24 | channel(color.red, color.alpha) << 16 |
                         channel(color.green, color.alpha) << 8 | channel(color.blue, color.alpha);
  return plat::Image::imageWithPixels(kFlatImageSide, kFlatImageSide,
                                      std::vector<uint32_t>(kFlatImageSide * kFlatImageSide, pixel));
}

void KRASetStretchableBackgroundImage(plat::Button& button, int32_t imageId, uint32_t state) {
  // Negative caps from the table count as 0.
  const KRACapInsets caps = KRAImages::capInsetsForId(imageId);
  const plat::ImageCaps imageCaps{static_cast<float>(std::max(0, caps.leftCapWidth)),
                                  static_cast<float>(std::max(0, caps.topCapHeight))};
  button.setBackgroundImage_forState(KRAImages::imageForId(imageId), state, 2, imageCaps);
}

void KRAOnTap(const std::shared_ptr<plat::Control>& control, const std::string& name, std::function<void()> action) {
  if (!control) return;
  // The handler and the target action must use the same name, or the tap would not find the
  // closure.
  control->setActionHandler(name, [action = std::move(action)](const std::shared_ptr<plat::Responder>&) {
    if (action) action();
  });
  control->addTarget_action_forControlEvents(control, name, plat::kControlEventTouchUpInside);
}

void KRAApplyGrayButtonLook(plat::View& view, bool isButton) {
  if (isButton) {
    // The cast is unchecked: pass true only for a real plat::Button.
    auto& button = static_cast<plat::Button&>(view);
    button.setBackgroundImage_forState(KRAImageWithColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonBackground)),
                                       plat::kControlStateNormal);
    button.setBackgroundImage_forState(
        KRAImageWithColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonSelectedBackground)),
        plat::kControlStateHighlighted);
  }
  view.layer()->setCornerRadius(kGrayButtonCornerRadius);
  // The flat images are square, so without clipping they would cover the rounded corners.
  view.layer()->setMasksToBounds(true);
  view.layer()->setBorderWidth(1);
  view.layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonBorder));
}
