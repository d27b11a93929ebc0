/*
 * Renders the app's key window into a graphics context and hands back its image, or null when
 * either is missing.
 */
#include "Framework/Source/Photos/KRFDeviceScreenshot.h"

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

std::shared_ptr<plat::Image> KRFDeviceScreenshot() {
  auto window = plat::ScreenApplication::sharedApplication()->keyWindow();
  if (!window) return nullptr;
  auto context = window->render(1);
  return context ? context->makeImage() : nullptr;
}
