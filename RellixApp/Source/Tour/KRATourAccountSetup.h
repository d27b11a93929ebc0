// The tour's account set-up screens: the photo step, chat with circles,
// the phone number, the country list, the texted code, the circle ACL page
// and the titled web page, each over a scripted account that answers at
// once.
//
// Main thread only.
#pragma once

#include <vector>

#include "RellixApp/Source/Tour/KRAScreenTour.h"

std::vector<KRAScreenTour::Entry> KRATourAccountSetupEntries();
// The sign-in's follow-up pages: the upgrade flow and the chat-archive disclosure.
std::vector<KRAScreenTour::Entry> KRATourSignInEntries();
