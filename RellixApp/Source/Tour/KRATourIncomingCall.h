// The tour's incoming-call screens: a one-to-one call from Alex, whose
// circles are known, and a group call with the other participants.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourIncomingCallEntries();
