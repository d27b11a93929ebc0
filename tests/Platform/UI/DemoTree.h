// A small screen of the kinds of views the application's screens are made
// of, built the same way every time: the golden-image test renders it, and
// tools/make-ui-goldens.sh makes its goldens.
#pragma once

#include <memory>

#include "Platform/UI/Window.h"

namespace plat::demo {

// A window of `screen` points holding the demo screen, laid out.
std::shared_ptr<Window> makeDemoWindow(Size screen);

}  // namespace plat::demo
