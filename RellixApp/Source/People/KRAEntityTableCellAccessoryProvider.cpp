/*
 * Fills the accessory slot of a person row, starting from the entity the row shows. A blocked
 * person gets the unblock button at once. Otherwise control passes to the social-network person
 * and then to that person's circles, each step taking a cached value when there is one and asking
 * the model when there is not. Every model answer re-enters the same chain, which compares the row
 * with the entity again before it touches the slot. The buttons report back through the owner's
 * closures and the add-to-circles block, so no table is named here.
 */
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRAEntityTableCellView.h"

namespace {
// The first two ids go to imageForId and the last two to imageForIconId; they belong to different
// lookups and cannot be swapped.
constexpr int32_t kUnblockNormalImageId = 10;
constexpr int32_t kUnblockPressedImageId = 11;
constexpr int32_t kAddToCirclesIconId = 63;
constexpr int32_t kAddToCirclesPressedIconId = 64;

// The add-to-circles button of a row.
class KRARowAddToCirclesButton : public KRFViewButton {
 public:
  // The button starts with an empty frame, so sizeToFit has to come last, once the image and the
  // insets that make up its size are set.
  static std::shared_ptr<KRARowAddToCirclesButton> button() {
    auto button = make<KRARowAddToCirclesButton>(plat::Rect{});
    button->configureViewButton();
    button->setButtonView(plat::ImageView::imageViewWithImage(KRAImages::imageForIconId(kAddToCirclesIconId)));
    button->setBackgroundImage_forState(KRAImages::imageForIconId(kAddToCirclesPressedIconId), plat::kControlStateHighlighted);
    button->setContentEdgeInsets(plat::EdgeInsets{10, 14, 10, 7});
    button->sizeToFit();
    return button;
  }

 protected:
  KRARowAddToCirclesButton() = default;
  friend class plat::View;
};

// Asks the row afresh each time, so a row that asked for one person and now shows another answers
// false.
bool rowShows(const KRAEntityTableCellView& cell, const KRAPeopleEntity& entity) { return cell.entity() == entity; }

// The pointer from shared_from_this is of a base type, hence the cast. The cell must already be
// owned by a shared_ptr.
std::weak_ptr<KRAEntityTableCellView> weakCell(KRAEntityTableCellView& cell) {
  return std::static_pointer_cast<KRAEntityTableCellView>(cell.shared_from_this());
}
}  // namespace

std::shared_ptr<KRAUnblockButton> KRAUnblockButton::unblockButton() {
  auto button = make<KRAUnblockButton>(plat::Rect{});
  button->configureViewButton();
  button->setBackgroundImage_forState(KRAImages::imageForId(kUnblockNormalImageId), plat::kControlStateNormal);
  button->setBackgroundImage_forState(KRAImages::imageForId(kUnblockPressedImageId), plat::kControlStateHighlighted);
  // The images are stretchable: scaled whole, their rounded edge became a
  // blurred ring. Both ids share their caps.
  const KRACapInsets caps = KRAImages::capInsetsForId(kUnblockNormalImageId);
  if (caps.isStretchable())
    button->backgroundImageView()->setCaps(
        plat::ImageCaps{static_cast<float>(caps.leftCapWidth), static_cast<float>(caps.topCapHeight)});
  // The label is sized to its text before it goes into the button, and the button is sized after
  // the insets are set, so its width follows the localised title.
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setTextColor(plat::Color{0, 0, 0, 1});
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
  label->setText(KRAStrings::stringForId(KRAStringId::application_settings_unblock_person_button_title));
  label->sizeToFit();
  button->setButtonView(label);
  button->setContentEdgeInsets(plat::EdgeInsets{7, 20, 7, 20});
  button->sizeToFit();
  return button;
}

std::shared_ptr<KRAEntityTableCellAccessoryProvider> KRAEntityTableCellAccessoryProvider::initWithOwner_addToCirclesBlock(
    Owner owner, AddToCirclesBlock block) {
  // The constructor is protected, so make_shared cannot be used. The provider must live in a
  // shared_ptr, because the closures made later take weak_from_this.
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider(new KRAEntityTableCellAccessoryProvider());
  provider->owner_ = std::move(owner);
  provider->addToCirclesBlock_ = std::move(block);
  return provider;
}

KRAEntityAccessoryKind KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(const KRAEntityTableCellView& cell) {
  const auto accessory = cell.accessoryView();
  // The check mark sits in the same slot; without this test it would fall through to the last line
  // and read as AddToCircles.
  if (!accessory || cell.isChecked()) return KRAEntityAccessoryKind::None;
  if (std::dynamic_pointer_cast<KRAUnblockButton>(accessory)) return KRAEntityAccessoryKind::Unblock;
  return KRAEntityAccessoryKind::AddToCircles;
}

void KRAEntityTableCellAccessoryProvider::putUnblockButtonOnCell_forEntity_alwaysRequery(KRAEntityTableCellView& cell,
                                                                                         const KRAPeopleEntity& entity,
                                                                                         bool alwaysRequery) {
  auto button = KRAUnblockButton::unblockButton();
  std::weak_ptr<KRAEntityTableCellAccessoryProvider> weak = weak_from_this();
  auto cellRef = weakCell(cell);
  // The entity is copied into the closure because the tap comes long after the caller's reference
  // is gone. The row, the button and the provider are held weakly, so a waiting answer keeps none
  // of them alive.
  button->setActionBlock([weak, cellRef, entity, alwaysRequery](KRFViewButton& tapped) {
    std::weak_ptr<KRFViewButton> buttonRef = std::static_pointer_cast<KRFViewButton>(tapped.shared_from_this());
    // Disabled until the answer comes, so a second tap cannot send a second request.
    tapped.setEnabled(false);
    tapped.setIsActionInProgress(true);
    auto answer = [weak, cellRef, buttonRef, alwaysRequery](int32_t code) {
      auto self = weak.lock();
      if (!self) return;
      // The button may have gone with its row while the request ran; the owner is still told
      // below.
      if (auto b = buttonRef.lock()) {
        b->setIsActionInProgress(false);
        b->setEnabled(true);
      }
      const bool ok = KRMIsSuccessResultCode(code);
      if (!ok && self->owner_.showAlert)
        self->owner_.showAlert(KRAStrings::stringForId(KRAStringId::unblock_person_failed_title),
                               KRAStrings::stringForId(KRAStringId::unblock_person_failed_message));
      if (!self->owner_.didUnblock) return;
      // With alwaysRequery a failed code shows the alert and still calls didUnblock with null.
      // Without it, a failure ends at the alert and only a success reaches the next line.
      if (alwaysRequery) return self->owner_.didUnblock(nullptr);
      // If the row is gone the lock gives null, which the owner takes as a request to query the
      // list again. The locked pointer lives until the call returns, so the row stays valid during
      // it.
      if (ok) self->owner_.didUnblock(cellRef.lock().get());
    };
    if (entity.person) {
      // False asks for the person to be unblocked. When the entity carries both kinds of person,
      // this one is used.
      entity.person->block_completionHandler(false, answer);
    } else if (entity.vexoPerson) {
      entity.vexoPerson->block_completionHandler(false, answer);
    }
  });
  cell.setAccessoryView(button);
}

void KRAEntityTableCellAccessoryProvider::entityCell_configureAccessoryForEntity(KRAEntityTableCellView& cell,
                                                                                const KRAPeopleEntity& entity) {
  if (entity.person) {
    // Blocked is tested before any circle lookup, so a blocked person is never offered the
    // add-to-circles button. Passing false makes a successful unblock hand this row to the owner.
    if (entity.person->isBlocked()) return putUnblockButtonOnCell_forEntity_alwaysRequery(cell, entity, false);
    // With a cached person no request is made here, and if the circles are cached too the slot is
    // settled before this returns.
    if (entity.person->cachedVexoPerson())
      return entityCell_configureWithVexoPerson_forEntity(cell, entity.person->cachedVexoPerson(), entity);
    std::weak_ptr<KRAEntityTableCellAccessoryProvider> weak = weak_from_this();
    auto cellRef = weakCell(cell);
    entity.person->vexoPersonWithCompletionHandler(
        [weak, cellRef, entity](int32_t code, std::shared_ptr<KRMKVexoPerson> vexoPerson) {
          auto self = weak.lock();
          auto row = cellRef.lock();
          // A failure or a missing person leaves the slot as it is. Whether the row still shows
          // the entity is checked by the step called next.
          if (!self || !row || !KRMIsSuccessResultCode(code) || !vexoPerson) return;
          self->entityCell_configureWithVexoPerson_forEntity(*row, vexoPerson, entity);
        });
    return;
  }
  if (entity.vexoPerson) entityCell_configureWithVexoPerson_forEntity(cell, entity.vexoPerson, entity);
}

void KRAEntityTableCellAccessoryProvider::entityCell_configureWithVexoPerson_forEntity(
    KRAEntityTableCellView& cell, const std::shared_ptr<KRMKVexoPerson>& vexoPerson, const KRAPeopleEntity& entity) {
  if (!rowShows(cell, entity)) return;
  // The cached value is optional: an empty list means the person is known to be in no circle,
  // while no value means the circles have not been loaded and must be asked for.
  if (const auto& cached = vexoPerson->cachedCircles())
    return entityCell_configureWithCircles_forVexoPerson_forEntity(cell, *cached, vexoPerson, entity);
  std::weak_ptr<KRAEntityTableCellAccessoryProvider> weak = weak_from_this();
  auto cellRef = weakCell(cell);
  // The list in the answer is not used; the circles are read back from the person's cache. If the
  // cache still has no value, an empty list stands in and the row gets the button.
  vexoPerson->circlesWithCompletionHandler(
      [weak, cellRef, vexoPerson, entity](int32_t code, std::vector<std::shared_ptr<KRMKVexoCircle>>) {
        auto self = weak.lock();
        auto row = cellRef.lock();
        if (!self || !row || !KRMIsSuccessResultCode(code)) return;
        self->entityCell_configureWithCircles_forVexoPerson_forEntity(
            *row, vexoPerson->cachedCircles().value_or(std::vector<std::shared_ptr<KRMKVexoCircle>>{}), vexoPerson, entity);
      });
}

void KRAEntityTableCellAccessoryProvider::entityCell_configureWithCircles_forVexoPerson_forEntity(
    KRAEntityTableCellView& cell, const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles,
    const std::shared_ptr<KRMKVexoPerson>& vexoPerson, const KRAPeopleEntity& entity) {
  // The row was reused for someone else while the circles loaded.
  if (!rowShows(cell, entity)) return;
  // One circle is enough. Setting null also removes a control left from the row's earlier use.
  if (!circles.empty()) return cell.setAccessoryView(nullptr);
  auto button = KRARowAddToCirclesButton::button();
  std::weak_ptr<KRAEntityTableCellAccessoryProvider> weak = weak_from_this();
  // The closure keeps the person alive as long as the button exists, but not the provider. A tap
  // after the provider has gone does nothing.
  button->setActionBlock([weak, vexoPerson](KRFViewButton&) {
    auto self = weak.lock();
    if (self && self->addToCirclesBlock_) self->addToCirclesBlock_(vexoPerson);
  });
  cell.setAccessoryView(button);
}

// The add-to-circles block stays empty, since the override below never enters the circle steps.
std::shared_ptr<KRABlockedUsersCellAccessoryProvider> KRABlockedUsersCellAccessoryProvider::initWithOwner(Owner owner) {
  std::shared_ptr<KRABlockedUsersCellAccessoryProvider> provider(new KRABlockedUsersCellAccessoryProvider());
  provider->owner_ = std::move(owner);
  return provider;
}

// Replaces the whole chain: neither isBlocked nor the circles are consulted.
void KRABlockedUsersCellAccessoryProvider::entityCell_configureAccessoryForEntity(KRAEntityTableCellView& cell,
                                                                                 const KRAPeopleEntity& entity) {
  putUnblockButtonOnCell_forEntity_alwaysRequery(cell, entity, true);
}
