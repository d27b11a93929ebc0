// Showing a call's page from a conversation screen: at once when no other
// call goes on; otherwise after the join alert, whose confirm button ends
// every other active call first (cancel does nothing but `answered`).
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"

// `push` shows the call's page; the alert is shown by `page`. `answered`,
// when given, runs before anything else once the question is settled:
// at once without another call, or on either of the alert's buttons.
void KRAShowTavloAskingToEndOtherTavlos(KRFViewController& page, const std::shared_ptr<KRMRoot>& root,
                                        const std::shared_ptr<KRMTavlo>& tavlo, std::function<void()> push,
                                        std::function<void()> answered = nullptr);
