// The avatar step's card: a greeting by the person's first name, a message,
// the current photo in a circle and the add-or-change photo button (with a
// spinner in its place while an upload runs), in a centred column 250
// points wide. The wrapper puts the card on the grey page background.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

class KRMPerson;

class KRAAvatarSelectionView : public plat::View {
 public:
  static constexpr float kColumnWidth = 250;
  static constexpr float kGap = 20;
  static constexpr float kAvatarSide = 120;
  static std::shared_ptr<KRAAvatarSelectionView> initWithPerson_photoButtonHandler(const std::shared_ptr<KRMPerson>& person,
                                                                                  std::function<void()> handler);
  void updateDisplay();
  void showUploadActivityIndicator(bool show);
  void didSelectPhotoButton();
  void layoutSubviews() override;

  const std::shared_ptr<plat::Button>& photoButton() const { return photoButton_; }
  const std::shared_ptr<plat::Label>& greetingLabel() const { return greetingLabel_; }
  const std::shared_ptr<plat::Label>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<plat::ActivityIndicatorView>& activityIndicatorView() const { return activityIndicatorView_; }

 protected:
  KRAAvatarSelectionView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRMPerson> person_;
  std::function<void()> photoButtonHandler_;
  std::shared_ptr<plat::Label> greetingLabel_, messageLabel_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Button> photoButton_;
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicatorView_;
};

class KRAAvatarSelectionWrapperView : public plat::View {
 public:
  static constexpr float kInset = 7;
  static std::shared_ptr<KRAAvatarSelectionWrapperView> initWithContentView(
      const std::shared_ptr<KRAAvatarSelectionView>& content);
  const std::shared_ptr<KRAAvatarSelectionView>& contentView() const { return contentView_; }
  void layoutSubviews() override;

 protected:
  KRAAvatarSelectionWrapperView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAAvatarSelectionView> contentView_;
};
