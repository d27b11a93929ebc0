// The tour's settings screens that read the signed-in accounts: the
// settings with one account (its card, notifications paused until later
// today), with two (the accounts list), the second account's own page,
// and the list's account switcher. Each works on a model root of its own
// (KRATourModelRoot) in the tour's home.
//
// Main thread only.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourSettingsAccountsEntries();
