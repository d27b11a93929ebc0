// The class-wide look of the framework classes, set once at launch from the
// product-look table: each (receiver, setting) row resolved to its texts,
// images, colours, fonts and numbers. The framework classes read their
// setting here when they are built.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Source/KRAResourceTables.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Text/Font.h"

struct KRFLookValue {
  KRALookValueKind kind = KRALookValueKind::None;
  std::string text;
  std::shared_ptr<plat::Image> image;
  plat::Color color;
  std::shared_ptr<plat::Font> font;
  double number = 0;
  int32_t id = 0;      // the table id it came from; avatar type; vertical direction
  int32_t second = 0;  // horizontal direction
};

class KRFProductLook {
 public:
  static KRFProductLook& shared();
  // Resolves every row of the table, in order (again when called again).
  void setupProductSettings();
  bool isSetUp() const { return setUp_; }
  // The values of the rows for a receiver and setting, in table order (a
  // setting made for several avatar types has one entry per row).
  std::vector<std::vector<KRFLookValue>> valuesFor(const std::string& receiver, const std::string& setting) const;
  size_t rowCount() const { return rows_.size(); }

 private:
  struct Row {
    std::string receiver, setting;
    std::vector<KRFLookValue> values;
  };
  std::vector<Row> rows_;
  bool setUp_ = false;
};
