// Filling a page's fields by element id, and going back.
#include "Platform/UI/WebPageView.h"

namespace plat {

bool WebPageView::setValue_forElementWithId(const std::string& value, const std::string& elementId) {
  const auto forms = page_->forms();
  for (size_t fi = 0; fi < forms.size(); ++fi)
    for (const auto& [id, name] : forms[fi].inputIds)
      if (id == elementId) {
        if (auto field = fieldNamed(fi, name)) {
          field->setText(value);
          return true;
        }
      }
  return false;
}

bool WebPageView::goBackIfPossible() {
  if (!canGoBack()) return false;
  goBack();
  return true;
}

}  // namespace plat
