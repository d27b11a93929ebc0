// An image view of the one class-wide arrow image (registered at launch).
// The direction is kept for the caller to read back; it does not choose or
// turn the image.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Platform/UI/Label.h"

class KRFArrowView : public plat::ImageView {
 public:
  // Replaces the class-wide arrow image; the direction is not stored.
  static void setImage_forArrowDirection(std::shared_ptr<plat::Image> image, KRFLayoutDirection direction);
  static std::shared_ptr<plat::Image> arrowImage();
  // Shows the class-wide image; the direction given is not recorded, so
  // arrowDirection() reads {0, 0} until it is set.
  static std::shared_ptr<KRFArrowView> initWithArrowDirection(KRFLayoutDirection direction);

  KRFLayoutDirection arrowDirection() const { return arrowDirection_; }
  // A different direction takes the class-wide image again.
  void setArrowDirection(KRFLayoutDirection direction);

 protected:
  KRFArrowView() = default;
  friend class plat::View;

 private:
  KRFLayoutDirection arrowDirection_;
};
