// Showing a call's page from a conversation screen: at once when no other
// call goes on; otherwise after the join alert, whose confirm button ends
// every other active call first (cancel does nothing).
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"

// `push` shows the call's page; the alert is shown by `page`.
void KRAShowTavloAskingToEndOtherTavlos(KRFViewController& page, const std::shared_ptr<KRMRoot>& root,
                                        const std::shared_ptr<KRMTavlo>& tavlo, std::function<void()> push);
