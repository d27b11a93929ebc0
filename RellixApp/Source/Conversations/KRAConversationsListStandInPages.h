// The pages the conversation list opens: the conversation's own page, and
// titled stand-ins naming what they show for the screens still to come
// (the call page, compose, the invitations and the archived pages).
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"

std::shared_ptr<KRAConversationsListPages> KRAConversationsListStandInPages();
