// The tour's in-call screens beyond the bare call: the participants strip
// with a locked speaker, a selected participant's controls, a passing
// notice, the call's stay-or-leave notice, and the pages the call page
// opens: the call's people, the invite page and an invited circle's
// members.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourCallScreenEntries();
