// The control at the right end of a person row. The general provider puts
// an unblock button on a blocked person and an add-to-circles button on a
// social-network person in none of the user's circles (nothing otherwise);
// the blocked-users provider puts an unblock button on every row.
//
// The provider does not know its table: its owner hands it what to do when
// an unblock went through (reload the row or query the list again) and how
// to show a failure.
//
// Main queue only. Answer closures hold the provider and the row weakly, and
// an answer for a row since reused for another person leaves it alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Controls/KRFViewButton.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

class KRAEntityTableCellView;

// The unblock button of the rows.
class KRAUnblockButton : public KRFViewButton {
 public:
  static std::shared_ptr<KRAUnblockButton> unblockButton();

 protected:
  KRAUnblockButton() = default;
  friend class plat::View;
};

// What a row's accessory is, for the owner's and the tests' reading.
enum class KRAEntityAccessoryKind { None, Unblock, AddToCircles };

class KRAEntityTableCellAccessoryProvider : public std::enable_shared_from_this<KRAEntityTableCellAccessoryProvider> {
 public:
  using AddToCirclesBlock = std::function<void(const std::shared_ptr<KRMKVexoPerson>&)>;
  struct Owner {
    // After a successful unblock: the row to reload (null: the view is not
    // loaded, query the list again instead).
    std::function<void(KRAEntityTableCellView* cell)> didUnblock;
    std::function<void(const std::string& title, const std::string& message)> showAlert;
  };
  static std::shared_ptr<KRAEntityTableCellAccessoryProvider> initWithOwner_addToCirclesBlock(Owner owner,
                                                                                              AddToCirclesBlock block);
  virtual ~KRAEntityTableCellAccessoryProvider() = default;

  virtual void entityCell_configureAccessoryForEntity(KRAEntityTableCellView& cell, const KRAPeopleEntity& entity);
  void entityCell_configureWithVexoPerson_forEntity(KRAEntityTableCellView& cell,
                                                    const std::shared_ptr<KRMKVexoPerson>& vexoPerson,
                                                    const KRAPeopleEntity& entity);
  // The last step: at least one circle clears the accessory, none puts the
  // add-to-circles button. Only while the row still shows `entity`.
  void entityCell_configureWithCircles_forVexoPerson_forEntity(KRAEntityTableCellView& cell,
                                                                const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles,
                                                                const std::shared_ptr<KRMKVexoPerson>& vexoPerson,
                                                                const KRAPeopleEntity& entity);
  static KRAEntityAccessoryKind accessoryKindOfCell(const KRAEntityTableCellView& cell);
  const AddToCirclesBlock& addToCirclesBlock() const { return addToCirclesBlock_; }

 protected:
  KRAEntityTableCellAccessoryProvider() = default;
  // Puts an unblock button on the row; `always requery` is the blocked
  // list's form, which asks for the list again whatever the answer.
  void putUnblockButtonOnCell_forEntity_alwaysRequery(KRAEntityTableCellView& cell, const KRAPeopleEntity& entity,
                                                      bool alwaysRequery);
  Owner owner_;

 private:
  AddToCirclesBlock addToCirclesBlock_;
};

class KRABlockedUsersCellAccessoryProvider : public KRAEntityTableCellAccessoryProvider {
 public:
  static std::shared_ptr<KRABlockedUsersCellAccessoryProvider> initWithOwner(Owner owner);
  void entityCell_configureAccessoryForEntity(KRAEntityTableCellView& cell, const KRAPeopleEntity& entity) override;

 protected:
  KRABlockedUsersCellAccessoryProvider() = default;
};
