/*
 * Pairs comma-separated names with views, and finds the table cell around a view to request its
 * layout.
 */
#include "Framework/Source/KRFViewUtilities.h"

#include "Platform/UI/TableViewCell.h"

std::map<std::string, std::shared_ptr<plat::View>> KRFDictionaryOfKeyedValues(
    const std::string& keys, const std::vector<std::shared_ptr<plat::View>>& values) {
  std::map<std::string, std::shared_ptr<plat::View>> out;
  size_t start = 0, index = 0;
  for (;;) {
    const size_t comma = keys.find(',', start);
    const std::string key = keys.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (index < values.size() && values[index]) out[key] = values[index];
    // Advances even past a null view, so later keys keep their own views. Surplus keys are
    // dropped, and a repeated key keeps its last non-null view.
    ++index;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void KRFSetNeedsTableCellViewLayout(const std::shared_ptr<plat::View>& view) {
  for (auto v = view; v; v = v->superview())
    if (std::dynamic_pointer_cast<plat::TableViewCell>(v)) {
      v->setNeedsLayout();
      return;
    }
}
