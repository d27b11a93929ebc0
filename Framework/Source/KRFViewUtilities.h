// Small helpers of every page: the view dictionary of the visual-format
// layouts, and a view asking the table cell around it for a new layout.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

// Splits `keys` at every "," (no trimming: "a, b" names " b") and gives
// each key the next view in order; a null view leaves its key out.
std::map<std::string, std::shared_ptr<plat::View>> KRFDictionaryOfKeyedValues(
    const std::string& keys, const std::vector<std::shared_ptr<plat::View>>& values);

// From the view itself up its superviews to the first table cell, which is
// asked for a layout; nothing when no cell encloses it.
void KRFSetNeedsTableCellViewLayout(const std::shared_ptr<plat::View>& view);
