// The looks of the settings rows: the framework's card background and its
// destructive button, stretched by their caps so that their rounded corners
// stay sharp at any row size (the framework's own background views scale
// the whole image).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/TableViewCell.h"

void KRAApplySettingsCardStyle(plat::TableViewCell& cell);
std::shared_ptr<plat::TableViewCell> KRASettingsDestructiveButtonCellWithTitle(const std::string& title);
