// The device's screenshot: an image of the key window at the window's size
// and scale 1, its layers rendered into it (the send-feedback page offers
// it with the report). The device utilities of the common runtime cannot
// see the windows, so it lives with the screens.
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/Graphics/Image.h"

// Null without a key window or when the drawing fails.
std::shared_ptr<plat::Image> KRFDeviceScreenshot();
