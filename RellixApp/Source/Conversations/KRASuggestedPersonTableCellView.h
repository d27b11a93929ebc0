// A row of the suggested people: the person's avatar at the left and the
// name beside it, 76 points high.
//
// Main queue only.
#pragma once

#include <memory>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Label.h"

// Cells come from initWithStyle_reuseIdentifier, which creates the avatar and the label. The bare
// constructor leaves both pointers null, and the presence accessors go straight through the
// avatar.
class KRASuggestedPersonTableCellView : public KRFTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRASuggestedPersonTableCellView";
  // The cell's first frame takes this height, while the layout sizes the avatar from the actual
  // content height, so rows of another height get an avatar of another size.
  static float fixedHeight() { return 76; }
  static std::shared_ptr<KRASuggestedPersonTableCellView> initWithStyle_reuseIdentifier(plat::TableViewCellStyle style,
                                                                                         const std::string& reuseIdentifier);

  const std::shared_ptr<KRMPerson>& person() const { return person_; }
  void setPerson(const std::shared_ptr<KRMPerson>& person);
  bool shouldShowPresence() const { return avatarView_->shouldShowPresence(); }
  void setShouldShowPresence(bool show) { avatarView_->setShouldShowPresence(show); }
  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  void layoutSubviews() override;

 protected:
  KRASuggestedPersonTableCellView() = default;
  friend class plat::View;

 private:
  // The person last set, kept so that setPerson can tell a repeat; null until one is given.
  std::shared_ptr<KRMPerson> person_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Label> nameLabel_;
};
