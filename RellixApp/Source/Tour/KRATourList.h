// The tour's conversation list: its rows, a page of them, and the root's
// pages with that list in front (the list page itself pages its rows from
// an account's model, which the tour has none of), so that the root's bars
// show over the rows a user would see under them.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

using KRATourListRows = std::vector<std::shared_ptr<KRMConversation>>;

// The inbox the tour's list shows, newest first.
KRATourListRows KRATourInboxConversations(KRATourWorld& world);

// A titled page of conversation rows.
std::shared_ptr<KRFNavigationPageViewController> KRATourListPage(KRATourListRows rows);

// The application's pages, with the list in front showing `rows`.
std::shared_ptr<KRARootPages> KRATourRootPages(KRATourListRows rows);
