// The application's table cell looks and its ready-made button cells: the
// plain row look (the table paints the row, a light fill shows the
// selection), the settings button look, the card look of grouped rows,
// button cells by position, navigation and destructive buttons, and an
// accessory that shows a spinner while the row's action is in progress.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/TableViewCell.h"

class KRATableCellUtilities {
 public:
  static constexpr int32_t kCardBackgroundImage = 20;
  static constexpr int32_t kCardSelectedBackgroundImage = 21;
  static constexpr int32_t kNavigationAccessoryImage = 85;
  static constexpr int32_t kDestructiveBackgroundImage = 8;
  static constexpr int32_t kDestructiveSelectedBackgroundImage = 9;

  static void applyKRATableCellStyle(plat::TableViewCell& cell);
  static void applyKRAButtonStyle(plat::TableViewCell& cell);
  static void applyKRACardStyle(plat::TableViewCell& cell);

  // A cell without a reuse identifier, its title on the left in the button
  // look; a position other than 0 (within a group) adds the card look.
  static std::shared_ptr<plat::TableViewCell> kraButtonCellWithStyle_position_title(plat::TableViewCellStyle style,
                                                                                    int32_t position,
                                                                                    const std::string& title);
  static std::shared_ptr<plat::TableViewCell> kraButtonCellWithTitle(const std::string& title);
  // The button cell with the navigation arrow as its accessory.
  static std::shared_ptr<plat::TableViewCell> kraNavigationButtonCellWithStyle_position_title(
      plat::TableViewCellStyle style, int32_t position, const std::string& title);
  static std::shared_ptr<plat::TableViewCell> kraNavigationButtonCellWithTitle(const std::string& title);
  // Centred title on the destructive button's images.
  static std::shared_ptr<plat::TableViewCell> kraDestructiveButtonCellWithTitle(const std::string& title);

  // While in progress: no selection, the title disabled, no touches, and a
  // running grey spinner as the accessory; otherwise the default image as
  // the accessory (none without one). The name is the system's own.
  static void setAccessoryViewToInProgess_withDefaultImage(plat::TableViewCell& cell, bool inProgress,
                                                           const std::shared_ptr<plat::Image>& defaultImage);
};
