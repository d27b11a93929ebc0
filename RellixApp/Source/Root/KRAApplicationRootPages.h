// The application's page factory: the conversation list, the first-run,
// sign-in and settings pages, the incoming-call page and the feedback page
// the root puts in front.
//
// Main thread only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRARootPages.h"

std::shared_ptr<KRARootPages> KRAApplicationRootPages();
