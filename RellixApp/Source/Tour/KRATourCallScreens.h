// The tour's in-call screens beyond the bare call: the participants strip
// with a locked speaker, a selected participant's controls, a passing
// notice and the call's stay-or-leave notice.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourCallScreenEntries();
