// Filling a page's fields and hiding its elements by element id, and going back.
#include "Platform/UI/WebPageView.h"

#include <algorithm>

namespace plat {

// An element id leads to an input name in the page model, and that name to the text field drawn
// for the same form index. An id whose input has no field drawn doesn't end the search, so a later
// form may still match.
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

bool WebPageView::hideElementWithId(const std::string& elementId) {
  if (!elementRangeWithId(page_->html(), elementId)) return false;
  // An id already hidden counts as success without drawing the page again.
  if (std::find(hiddenElementIds_.begin(), hiddenElementIds_.end(), elementId) != hiddenElementIds_.end()) return true;
  hiddenElementIds_.push_back(elementId);
  renderKeepingWhatWasTyped();
  return true;
}

struct WebPageView::FieldReturn : TextFieldDelegate {
  // Weak, because the view owns this object through fieldReturn_ and a strong pointer back would
  // keep both alive forever.
  std::weak_ptr<View> outer;
  bool textFieldShouldReturn(TextField& field) override {
    auto v = std::static_pointer_cast<WebPageView>(outer.lock());
    if (!v) return true;
    for (size_t fi = 0; fi < v->forms_.size(); ++fi)
      for (const auto& [name, f] : v->forms_[fi].fields)
        if (f.get() == &field) {
          const auto forms = v->page_->forms();
          // An empty name is passed when the form has no buttons.
          const std::string button = fi < forms.size() && !forms[fi].buttons.empty() ? forms[fi].buttons.front().first : "";
          v->submit(fi, button);
          return false;
        }
    return true;
  }
};

// The same delegate serves each field passed here. It finds the form by the field's address when
// Return is pressed, so it needs no form index of its own.
void WebPageView::attachReturnKey(const std::shared_ptr<TextField>& field, size_t) {
  if (!fieldReturn_) {
    fieldReturn_ = std::make_shared<FieldReturn>();
    fieldReturn_->outer = self<View>();
  }
  field->setDelegate(fieldReturn_);
}

bool WebPageView::goBackIfPossible() {
  if (!canGoBack()) return false;
  goBack();
  return true;
}

}  // namespace plat
