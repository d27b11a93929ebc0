// The screens the golden-image test renders besides the demo screen: a
// navigation stack two pages deep, an alert over a page, and a list of
// sections scrolled half-way with its header held at the top. Each is
// built the same way every time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/Window.h"

namespace plat::demo {

struct Scene {
  std::shared_ptr<Window> window;
  // Undoes what the scene leaves behind (a shown alert), after the render.
  std::function<void()> tearDown;
};

Scene makeScene(const std::string& name, Size screen);

}  // namespace plat::demo
