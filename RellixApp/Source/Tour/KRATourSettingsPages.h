// The tour's notification and feedback pages: do not disturb with a
// choice being applied, the circle notifications card, and the feedback
// page with the screenshot of the page before it and the logs loaded.
//
// Main thread only.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourSettingsPagesEntries();
