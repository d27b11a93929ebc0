// What every entity row of the people, compose and call lists shares: one
// accessory slot filled either by the row's accessory provider or by the
// check mark of a chosen row, and optional rounding of some corners (the
// first row of a card-like list rounds its top two).
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>

#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

enum class KRAColorRole : int32_t;
enum class KRAFontRole : int32_t;

class KRAEntityTableCellAccessoryProvider;

class KRAEntityTableCellView : public KRFTableCellView {
 public:
  static constexpr int32_t kCheckMarkImageId = 90;

  // The base row shows no entity and ignores a set.
  virtual KRAPeopleEntity entity() const { return {}; }
  virtual void setEntity(const KRAPeopleEntity& /*entity*/) {}
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> accessoryProvider() const { return accessoryProvider_.lock(); }
  // Held weakly; with an entity the provider chooses the accessory at once.
  void setAccessoryProvider(const std::shared_ptr<KRAEntityTableCellAccessoryProvider>& provider);
  bool isChecked() const;
  void setIsChecked(bool checked);
  // Corner mask of KRAViewUtilities (top left 1, top right 2, ...).
  void addCornerRadius_toCorners(float radius, uint32_t corners);
  void removeCornerRadius();
  bool hasCornerRadius() const { return cornersToRound_ != 0; }
  float cornerRadius() const { return cornerRadius_; }
  uint32_t cornersToRound() const { return cornersToRound_; }
  void layoutSubviews() override;

 protected:
  KRAEntityTableCellView() = default;
  friend class plat::View;
  // The white content and the check mark; each row class calls it once.
  void configureEntityCell(const std::string& reuseIdentifier);
  // Asks the provider, when there is one and an entity, for the accessory.
  void configureAccessory();
  // A label of the row's text (its name, its subtitle): clear, in the role's
  // colour and font.
  static std::shared_ptr<plat::Label> rowLabel(KRAColorRole colour, KRAFontRole font);

 private:
  std::weak_ptr<KRAEntityTableCellAccessoryProvider> accessoryProvider_;
  float cornerRadius_ = 0;
  uint32_t cornersToRound_ = 0;
  std::shared_ptr<plat::ImageView> selectedCheckMark_;
};
