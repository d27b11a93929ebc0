// A row for an address-book contact (or a typed address to invite): the
// address-book picture, the contact's name and, below it, the e-mail
// address or phone number. Its accessory is only ever the check mark.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRAEntityTableCellView.h"

class KRALocalContactTableCellView : public KRAEntityTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRALocalContactTableCellView";
  static constexpr int32_t kAvatarImageId = 17;
  static float fixedHeight() { return 50; }
  static std::shared_ptr<KRALocalContactTableCellView> initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::shared_ptr<KRMLocalContact>& localContact() const { return localContact_; }
  void setLocalContact(const std::shared_ptr<KRMLocalContact>& contact);
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<plat::Label>& typeLabel() const { return typeLabel_; }
  const std::shared_ptr<plat::ImageView>& avatarImageView() const { return avatarImageView_; }
  void layoutSubviews() override;

 protected:
  KRALocalContactTableCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRMLocalContact> localContact_;
  std::shared_ptr<plat::ImageView> avatarImageView_;
  std::shared_ptr<plat::Label> nameLabel_;
  std::shared_ptr<plat::Label> typeLabel_;
};
