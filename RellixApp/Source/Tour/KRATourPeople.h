// The tour's people screens: a profile, the add-to-circles page, a
// conversation's participants, the blocked people, a circle's members and a
// chat with a blocked person.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourPeopleEntries();
