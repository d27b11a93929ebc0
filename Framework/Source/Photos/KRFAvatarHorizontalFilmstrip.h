// A row of avatars that ends in a "+N" badge (an overflow image and a count)
// when not all of them fit; avatar views are made lazily as they come into
// view. And a view with its own list of weakly held observers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Source/KRMObservable.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"

// Create strips through filmstripWithFrame: it makes the count label, which layout and the font
// and colour accessors use without a null check.
class KRFAvatarHorizontalFilmstrip : public KRFHorizontalLayout {
 public:
  static void setOverflowPersonImage(std::shared_ptr<plat::Image> image);
  static std::shared_ptr<KRFAvatarHorizontalFilmstrip> filmstripWithFrame(plat::Rect frame);

  // Replaces the whole row. Existing avatar views are thrown away even when some persons stay the
  // same, and new ones appear at the next layout.
  void setPersons_withAvatarType(std::vector<std::shared_ptr<KRMPerson>> persons, int32_t avatarType);
  const std::vector<std::shared_ptr<KRMPerson>>& persons() const { return persons_; }
  float avatarsAlpha() const { return avatarsAlpha_; }
  void setAvatarsAlpha(float alpha);
  void setLayoutHorizontalDirection(uint16_t direction);
  std::shared_ptr<plat::Font> overflowPersonCountFont() const { return overflowPersonCountLabel_->font(); }
  void setOverflowPersonCountFont(std::shared_ptr<plat::Font> font) { overflowPersonCountLabel_->setFont(std::move(font)); }
  plat::Color overflowPersonCountTextColor() const { return overflowPersonCountLabel_->textColor(); }
  void setOverflowPersonCountTextColor(plat::Color color) { overflowPersonCountLabel_->setTextColor(color); }
  const std::shared_ptr<plat::ImageView>& overflowPersonImageView() const { return overflowPersonImageView_; }
  const std::shared_ptr<plat::Label>& overflowPersonCountLabel() const { return overflowPersonCountLabel_; }
  // Includes views hidden by a narrower layout, so it can hold more than visibleAvatarCount
  // reports.
  const std::vector<std::shared_ptr<KRFAvatarView>>& avatarViews() const { return avatarViews_; }
  // The avatars shown after the last layout.
  size_t visibleAvatarCount() const;

  plat::Size sizeThatFits(plat::Size size) const override;
  // Below this width a strip with persons shows neither avatars nor badge.
  float minimumWidthForHeight(float height) const;
  void pushAvatarView();
  void removeAllAvatarViews();
  void layoutSubviews() override;

 protected:
  KRFAvatarHorizontalFilmstrip() = default;
  friend class plat::View;

 private:
  float avatarSide(float height) const;
  float badgeLabelWidth(uint32_t hidden) const;

  // Null when no overflow image was set at creation; the badge is then the count alone.
  std::shared_ptr<plat::ImageView> overflowPersonImageView_;
  std::shared_ptr<plat::Label> overflowPersonCountLabel_;
  std::vector<std::shared_ptr<KRMPerson>> persons_;
  // Kept because avatar views are made later, during layout, and need the type then.
  int32_t avatarType_ = 0;
  // Entry i belongs to persons_[i], and the list is never longer than persons_.
  std::vector<std::shared_ptr<KRFAvatarView>> avatarViews_;
  // Applied to existing views when it changes and to each new view as it is made.
  float avatarsAlpha_ = 1.0f;
};

// Registering does not keep an observer alive. Entries whose observer is gone are skipped when
// dispatching but stay in the list. An observer added twice is told twice.
class KRFObservableView : public plat::View {
 public:
  static std::shared_ptr<KRFObservableView> observableViewWithFrame(plat::Rect frame) {
    return make<KRFObservableView>(frame);
  }
  void addObserver(const std::shared_ptr<KRMObserver>& observer) { observerList_.push_back(observer); }
  void removeObserver(const std::shared_ptr<KRMObserver>& observer);
  void clearAllObservers() { observerList_.clear(); }
  // Every observer still alive, in the order added.
  void dispatchToAllObservers(const std::function<void(const std::shared_ptr<KRMObserver>&)>& block);
  // Tells only observers that also implement Protocol, found by a runtime cast; the others are
  // passed over silently. Capturing the block by reference works because the dispatch finishes
  // before this call returns.
  template <class Protocol>
  void dispatchToObserversWithProtocol(const std::function<void(const std::shared_ptr<Protocol>&)>& block) {
    dispatchToAllObservers([&block](const std::shared_ptr<KRMObserver>& observer) {
      if (auto conforming = std::dynamic_pointer_cast<Protocol>(observer)) block(conforming);
    });
  }

 protected:
  KRFObservableView() = default;
  friend class plat::View;

 private:
  std::vector<std::weak_ptr<KRMObserver>> observerList_;
};
