// The tour's settings screens: the open-source licences page as the
// settings' licences row opens it.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourSettingsEntries();
