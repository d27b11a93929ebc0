/*
 * Stateless helpers that look up, clear and constrain views. The visual-format functions all pass
 * through the one that takes options and metrics, which builds constraints without installing
 * them; the add forms then hand the result to the view. The equality helpers come in two kinds: in
 * one the receiver is itself a side of the equation, in the other it just holds a constraint
 * between two other views. Receivers are used unchecked, so they must not be null.
 */
#include "Framework/Source/Controls/KRFViewUtilities.h"

#include "Platform/UI/TableViewCell.h"

std::map<std::string, std::shared_ptr<plat::View>> KRFDictionaryOfKeyedValues(
    const std::string& keys, const std::vector<std::shared_ptr<plat::View>>& values) {
  // With keys "a,b,c" and values v1, null, v3 the result maps a to v1 and c to v3. Keys beyond the
  // end of the values are left out, surplus values are ignored, and for a repeated key the last
  // view that is not null wins.
  std::map<std::string, std::shared_ptr<plat::View>> out;
  size_t start = 0, index = 0;
  for (;;) {
    const size_t comma = keys.find(',', start);
    // For "ab,cd" the first pass finds the comma at 2 and takes "ab", then starts again at 3; the
    // second finds none and takes the rest, "cd".
    const std::string key = keys.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (index < values.size() && values[index]) out[key] = values[index];
    // Advances for a skipped key too, so that the later keys stay paired with their own views.
    ++index;
    // Tested after the key is stored, because the last key has no comma behind it.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void KRFSetNeedsTableCellViewLayout(const std::shared_ptr<plat::View>& view) {
  for (auto v = view; v; v = v->superview())
    if (std::dynamic_pointer_cast<plat::TableViewCell>(v)) {
      v->setNeedsLayout();
      // Stops at the nearest cell; one further out is not asked.
      return;
    }
}

void KRFViewUtilities::removeAllSubviews(plat::View& view) {
  // A copy: each removal changes the list.
  const auto subviews = view.subviews();
  for (const auto& s : subviews) s->removeFromSuperview();
}

void KRFViewUtilities::removeAllConstraints(plat::View& view) {
  // A copy, so the list handed over is not the one being emptied.
  const auto constraints = view.constraints();
  view.removeConstraints(constraints);
}

// Each format is parsed on its own with the same views, options and metrics. No formats give an
// empty result.
KRFViewUtilities::Constraints KRFViewUtilities::visualFormatsWithViewsDictionary_options_metrics_visualFormats(
    const Views& views, uint32_t options, const Metrics& metrics, const std::vector<std::string>& formats) {
  Constraints out;
  for (const auto& format : formats) {
    auto some = plat::LayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, options, metrics, views);
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

KRFViewUtilities::Constraints KRFViewUtilities::visualFormatsWithViewsDictionary(const Views& views,
                                                                                 const std::vector<std::string>& formats) {
  // No options and no metrics, so formats used here have to write their numbers out and not name a
  // metric.
  return visualFormatsWithViewsDictionary_options_metrics_visualFormats(views, 0, {}, formats);
}

void KRFViewUtilities::addVisualFormatsWithViewsDictionary(plat::View& view, const Views& views,
                                                           const std::vector<std::string>& formats) {
  view.addConstraints(visualFormatsWithViewsDictionary_options_metrics_visualFormats(views, 0, {}, formats));
}

// For formats that need options, such as an alignment, but no named metrics.
void KRFViewUtilities::addVisualFormatsWithViewsDictionary_options(plat::View& view, const Views& views, uint32_t options,
                                                                   const std::vector<std::string>& formats) {
  view.addConstraints(visualFormatsWithViewsDictionary_options_metrics_visualFormats(views, options, {}, formats));
}

void KRFViewUtilities::addVisualFormatsWithViewsDictionary_options_metrics(plat::View& view, const Views& views,
                                                                           uint32_t options, const Metrics& metrics,
                                                                           const std::vector<std::string>& formats) {
  view.addConstraints(visualFormatsWithViewsDictionary_options_metrics_visualFormats(views, options, metrics, formats));
}

void KRFViewUtilities::addEqualityConstraintForView_onAttribute_offset(const std::shared_ptr<plat::View>& receiver,
                                                                       const std::shared_ptr<plat::View>& other,
                                                                       plat::LayoutAttribute attribute, float offset) {
  // The other view is the first item, so a positive offset moves it towards larger coordinates.
  // With a receiver 100 wide, an offset of 8 on the left edge puts the other view's left at 8,
  // while an 8 point margin on the right needs -8, giving 92.
  receiver->addConstraint(plat::LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      other, attribute, plat::LayoutRelation::Equal, receiver, attribute, 1, offset));
}

void KRFViewUtilities::addEqualityConstraintForView_onAttribute(const std::shared_ptr<plat::View>& receiver,
                                                                const std::shared_ptr<plat::View>& other,
                                                                plat::LayoutAttribute attribute) {
  addEqualityConstraintForView_onAttribute_offset(receiver, other, attribute, 0);
}

void KRFViewUtilities::addSquareConstraint(const std::shared_ptr<plat::View>& receiver) {
  // Ties the height to the width and fixes neither: a width of 44 gives a height of 44, but the
  // width has to come from another constraint.
  receiver->addConstraint(plat::LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      receiver, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal, receiver, plat::LayoutAttribute::Width, 1, 0));
}

void KRFViewUtilities::addHorizontallyCenteredConstraintForView(const std::shared_ptr<plat::View>& receiver,
                                                                const std::shared_ptr<plat::View>& other) {
  // Settles the horizontal position alone; the vertical position and the size need constraints of
  // their own.
  addEqualityConstraintForView_onAttribute(receiver, other, plat::LayoutAttribute::CenterX);
}

void KRFViewUtilities::addVerticallyCenteredConstraintForView(const std::shared_ptr<plat::View>& receiver,
                                                              const std::shared_ptr<plat::View>& other) {
  addEqualityConstraintForView_onAttribute(receiver, other, plat::LayoutAttribute::CenterY);
}

void KRFViewUtilities::addEqualityConstraintForView_equalToView_onAttribute(const std::shared_ptr<plat::View>& receiver,
                                                                            const std::shared_ptr<plat::View>& a,
                                                                            const std::shared_ptr<plat::View>& b,
                                                                            plat::LayoutAttribute attribute) {
  // The receiver takes no part in the equation, so two views inside it can be lined up with each
  // other wherever they lie.
  receiver->addConstraint(plat::LayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      a, attribute, plat::LayoutRelation::Equal, b, attribute, 1, 0));
}

void KRFViewUtilities::addCenterEqualityConstraintForView_equalToView(const std::shared_ptr<plat::View>& receiver,
                                                                      const std::shared_ptr<plat::View>& a,
                                                                      const std::shared_ptr<plat::View>& b) {
  // Two separate constraints, one for each axis, make the centres meet; the sizes of the two views
  // may still differ.
  addEqualityConstraintForView_equalToView_onAttribute(receiver, a, b, plat::LayoutAttribute::CenterX);
  addEqualityConstraintForView_equalToView_onAttribute(receiver, a, b, plat::LayoutAttribute::CenterY);
}
