// The set-up card the promotion pages share (chat with circles, the chat
// archive disclosure): a white card with an image, a title, a description
// whose links are reported and an accept button at its foot, on a grey page
// that holds it 7 points in from the sides and the bottom. Also the titled
// learn-more page their links push.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

class KRFNavigationController;

// What one card shows; the description's text is the page's to set.
struct KRAAccountSetupCard {
  int32_t imageId = 0;
  std::string title;
  int titleLines = 0;  // 0: as many as the title needs
  std::string buttonTitle;
  std::string acceptActionName;  // the tap's name, as the pages' tests find it
};

class KRAAccountSetupCardContentView : public plat::View {
 public:
  static constexpr float kTextSideInset = 30;
  static constexpr float kButtonInset = 14;
  static constexpr float kButtonHeight = 36;
  static constexpr float kTitleGapBelowImage = 20;
  static constexpr float kDescriptionGapBelowTitle = 15;
  void layoutSubviews() override;
  const std::shared_ptr<plat::Button>& acceptButton() const { return acceptButton_; }
  const std::shared_ptr<plat::Label>& descriptionTitleLabel() const { return descriptionTitleLabel_; }
  const std::shared_ptr<KRFStyledLabel>& descriptionSubtitleLabel() const { return descriptionSubtitleLabel_; }

 protected:
  KRAAccountSetupCardContentView() = default;
  // Adds the image, the title, the (empty) description and the button, in
  // that order.
  void buildCard(const KRAAccountSetupCard& card, const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate,
                 std::function<void()> acceptAction);

 private:
  std::shared_ptr<plat::ImageView> descriptionImageView_;
  std::shared_ptr<plat::Label> descriptionTitleLabel_;
  std::shared_ptr<KRFStyledLabel> descriptionSubtitleLabel_;
  std::shared_ptr<plat::Button> acceptButton_;
};

class KRAAccountSetupCardPageView : public plat::View {
 public:
  static constexpr float kCardInset = 7;
  void layoutSubviews() override;

 protected:
  KRAAccountSetupCardPageView() = default;
  // The grey background and the card on it.
  void placeCard(const std::shared_ptr<KRAAccountSetupCardContentView>& card);

 private:
  std::shared_ptr<KRAAccountSetupCardContentView> card_;
};

// Pushes the titled web page of a card's learn-more link on `navigation`,
// which pops it when the user is done; nothing without a navigation stack.
void KRAPushAccountSetupLearnMorePage(const std::shared_ptr<KRFNavigationController>& navigation,
                                      const std::string& url);
