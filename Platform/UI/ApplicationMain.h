// The application's entry: launch through the delegate, then run the main
// loop until it is stopped. With a display the key window is shown in an
// SDL window, drawn each frame, and closing it ends the run (the application
// goes to the background and terminates); without one the loop runs
// headless.
//
// Main thread; called once from main().
#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/ScreenApplication.h"

namespace plat {

// `scale` 0 takes the display's (see DisplayWindow::open); `headless`
// runs without a window even when a display exists; `side` places the
// window (DisplayWindowSide).
int ApplicationMain(const std::shared_ptr<ApplicationDelegate>& delegate, const std::string& title,
                    const Dictionary& launchOptions = {}, float scale = 0, bool headless = false,
                    DisplayWindowSide side = DisplayWindowSide::Any);

}  // namespace plat
