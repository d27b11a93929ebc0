// The pages the conversation list opens whose own screens are still to
// come (the conversation and call pages, compose, the invitations and the
// archived pages): titled stand-in pages, each naming what it shows.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"

std::shared_ptr<KRAConversationsListPages> KRAConversationsListStandInPages();
