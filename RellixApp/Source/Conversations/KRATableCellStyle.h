// The application's look of a table row: no background of its own (the
// table's delegate paints it), the platform's selection look.
//
// Main thread only.
#pragma once

#include "Platform/UI/TableViewCell.h"

inline void KRAApplyTableCellStyle(plat::TableViewCell& cell) { cell.setBackgroundColor(plat::Color{0, 0, 0, 0}); }
