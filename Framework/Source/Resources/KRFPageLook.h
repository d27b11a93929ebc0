// The class-wide look of the framework's classes, from the product look's
// rows: the navigation bar's colour, title fonts (portrait and landscape),
// title colour, shadow and vertical offset, the spinner's circle, the avatars'
// default images, the avatar strip's overflow image, the arrows (arrow view,
// arrowed button, pull to refresh) and the pull view's background, the text
// fields' placeholder look, the cancel and refresh images of the content
// pages, the photo picker's titles and the preview's bar, the image a photo
// shows when it failed to load, and the styled labels' link colours. Every
// row of the product look but the model's unknown-person names lands here.
// Start-up calls it once after the product look is set up.
//
// Main thread only.
#pragma once

#include "Framework/Source/Resources/KRFProductLook.h"

void KRFApplyProductLookToPages(const KRFProductLook& look);
