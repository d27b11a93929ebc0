// The tour's people screens: a profile, the add-to-circles page, a
// conversation's participants, the blocked people, a circle's members and a
// chat with a blocked person; and, at the tour's end, the blocked people
// refreshing after a pull.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourPeopleEntries();
std::vector<KRAScreenTour::Entry> KRATourPeopleRefreshEntries();
