// The application's page factory: the real pages where they exist and the
// plain stand-ins (named so) where their screens are still to come.
//
// Main thread only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRARootPages.h"

std::shared_ptr<KRARootPages> KRAApplicationRootPages();
