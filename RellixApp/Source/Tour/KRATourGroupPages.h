// The tour's archived and invitations pages: the real pages and group
// table over fixed rows (the live sources page an account's model), and
// the conversations they show, shared with the pages' golden tests.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

using KRATourConversations = std::vector<std::shared_ptr<KRMConversation>>;

// Three archived conversations, newest first.
KRATourConversations KRATourArchivedConversations(KRATourWorld& world);
// Invitations from people the user knows (group 2) and from others (group
// 3), newest first.
KRATourConversations KRATourKnownInvitations(KRATourWorld& world);
KRATourConversations KRATourOtherInvitations(KRATourWorld& world);

std::shared_ptr<KRAArchivedConversationsNavigationPageViewController> KRATourArchivedPage(
    const KRATourConversations& archived);
std::shared_ptr<KRAInvitedConversationsNavigationPageViewController> KRATourInvitationsPage(
    const KRATourConversations& known, const KRATourConversations& others);
