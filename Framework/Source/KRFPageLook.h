// The class-wide look of the framework's pages, from the product look's
// rows: the navigation bar's colour, title fonts (portrait and landscape),
// title colour, shadow and vertical offset, the spinner's circle, the avatars'
// default images, the text fields' placeholder look, the cancel and refresh
// images of the content pages, the arrowed button's arrow, and the image a
// photo shows when it failed to load. Start-up calls it once after the
// product look is set up.
//
// Main thread only.
#pragma once

#include "Framework/Source/KRFProductLook.h"

void KRFApplyProductLookToPages(const KRFProductLook& look);
