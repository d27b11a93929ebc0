// The texts a window shows, as a test reads a screen without reading its
// pixels: one line per visible label, text field or text view, "LEFT TOP
// WIDTH HEIGHT<tab>TEXT" in the window's points, top to bottom, then left
// to right, as a reader meets them.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Window;
}

std::string KRAScreenTextsOfWindow(const std::shared_ptr<plat::Window>& window);
