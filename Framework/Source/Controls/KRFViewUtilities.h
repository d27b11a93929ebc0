// Small helpers of every page: the view dictionary of the visual-format
// layouts, a view asking the table cell around it for a new layout, and
// the view helpers (removing subviews and constraints, constraints from
// visual formats, equality, centring and square constraints).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"

// Splits `keys` at every "," (no trimming: "a, b" names " b") and gives
// each key the next view in order; a null view leaves its key out.
std::map<std::string, std::shared_ptr<plat::View>> KRFDictionaryOfKeyedValues(
    const std::string& keys, const std::vector<std::shared_ptr<plat::View>>& values);

// From the view itself up its superviews to the first table cell, which is
// asked for a layout; nothing when no cell encloses it.
void KRFSetNeedsTableCellViewLayout(const std::shared_ptr<plat::View>& view);

class KRFViewUtilities {
 public:
  using Views = std::map<std::string, std::shared_ptr<plat::View>>;
  using Metrics = std::map<std::string, float>;
  using Constraints = std::vector<std::shared_ptr<plat::LayoutConstraint>>;

  static void removeAllSubviews(plat::View& view);
  static void removeAllConstraints(plat::View& view);

  // The constraints of every format in order, concatenated; the others
  // call this one. The add forms add them to the view.
  static Constraints visualFormatsWithViewsDictionary_options_metrics_visualFormats(const Views& views, uint32_t options,
                                                                                   const Metrics& metrics,
                                                                                   const std::vector<std::string>& formats);
  static Constraints visualFormatsWithViewsDictionary(const Views& views, const std::vector<std::string>& formats);
  static void addVisualFormatsWithViewsDictionary(plat::View& view, const Views& views,
                                                  const std::vector<std::string>& formats);
  static void addVisualFormatsWithViewsDictionary_options(plat::View& view, const Views& views, uint32_t options,
                                                          const std::vector<std::string>& formats);
  static void addVisualFormatsWithViewsDictionary_options_metrics(plat::View& view, const Views& views, uint32_t options,
                                                                  const Metrics& metrics,
                                                                  const std::vector<std::string>& formats);

  // Added to `receiver`: other.attribute = receiver.attribute × 1 + offset.
  static void addEqualityConstraintForView_onAttribute_offset(const std::shared_ptr<plat::View>& receiver,
                                                              const std::shared_ptr<plat::View>& other,
                                                              plat::LayoutAttribute attribute, float offset);
  static void addEqualityConstraintForView_onAttribute(const std::shared_ptr<plat::View>& receiver,
                                                       const std::shared_ptr<plat::View>& other,
                                                       plat::LayoutAttribute attribute);
  // receiver.height = receiver.width × 1.
  static void addSquareConstraint(const std::shared_ptr<plat::View>& receiver);
  static void addHorizontallyCenteredConstraintForView(const std::shared_ptr<plat::View>& receiver,
                                                       const std::shared_ptr<plat::View>& other);
  static void addVerticallyCenteredConstraintForView(const std::shared_ptr<plat::View>& receiver,
                                                     const std::shared_ptr<plat::View>& other);
  // Added to `receiver`: a.attribute = b.attribute × 1 + 0.
  static void addEqualityConstraintForView_equalToView_onAttribute(const std::shared_ptr<plat::View>& receiver,
                                                                   const std::shared_ptr<plat::View>& a,
                                                                   const std::shared_ptr<plat::View>& b,
                                                                   plat::LayoutAttribute attribute);
  static void addCenterEqualityConstraintForView_equalToView(const std::shared_ptr<plat::View>& receiver,
                                                             const std::shared_ptr<plat::View>& a,
                                                             const std::shared_ptr<plat::View>& b);
};
