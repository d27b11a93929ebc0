// The profile page's behaviour without its drawing: it fetches the
// person's profile on the social network, looks up whom to chat with for
// that person, starts a chat or a video call (one at a time), and blocks or unblocks after the user
// confirms, telling a failure. The unblock offered by the add-to-circles
// button of a blocked person confirms first and tells a failure too.
//
// The model's calls go through a source and the page's dialogs through a
// presenter, so that the page and the tests can supply their own.
//
// Main queue only; answers hold the model weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

class KRMConversation;

class KRAProfileSource {
 public:
  using Handler = std::function<void(int32_t code)>;
  virtual ~KRAProfileSource() = default;
  virtual std::shared_ptr<KRCAsyncRequest> fetchProfile(std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> handler) = 0;
  // Only asked for a page opened for a social-network person.
  virtual std::shared_ptr<KRCAsyncRequest> fetchChatPerson(std::function<void(int32_t, std::shared_ptr<KRMPerson>)> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> blockPerson(const std::shared_ptr<KRMPerson>& person, bool block, Handler handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> startChatWithPerson(
      const std::shared_ptr<KRMPerson>& person, std::function<void(int32_t, std::shared_ptr<KRMConversation>)> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> startVideoCallWithPerson(
      const std::shared_ptr<KRMPerson>& person, std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> handler) = 0;
  // The model's own calls for the entity the page shows.
  static std::shared_ptr<KRAProfileSource> sourceForEntity_userClient(const KRAPeopleEntity& entity,
                                                                      const std::shared_ptr<KRMUserClient>& userClient);
};

class KRAProfilePresenter {
 public:
  virtual ~KRAProfilePresenter() = default;
  virtual void confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                       std::function<void()> onConfirm) = 0;
  virtual void alert(const std::string& title, const std::string& message) = 0;
  virtual void showConversation(const std::shared_ptr<KRMConversation>& conversation) = 0;
  virtual void showTavlo(const std::shared_ptr<KRMTavloProtocol>& tavlo) = 0;
  // The profile, the chat person or a block state changed: draw again.
  virtual void profileDidChange() {}
};

class KRAProfileModel : public std::enable_shared_from_this<KRAProfileModel> {
 public:
  enum class ProfileState { Pending, Shown, Failed };
  // Starts the profile (and, for a social-network person, the chat person)
  // look-ups at once.
  static std::shared_ptr<KRAProfileModel> modelWithEntity_source_presenter(const KRAPeopleEntity& entity,
                                                                           std::shared_ptr<KRAProfileSource> source,
                                                                           std::weak_ptr<KRAProfilePresenter> presenter);
  ~KRAProfileModel();

  ProfileState profileState() const { return profileState_; }
  const std::shared_ptr<KRMPersonProfile>& profile() const { return profile_; }
  const std::shared_ptr<KRMPerson>& person() const { return person_; }
  const std::shared_ptr<KRMKVexoPerson>& vexoPerson() const { return vexoPerson_; }
  bool isSelf() const;
  std::string displayName() const;
  // The settings button: a chat person other than the user is known.
  bool hasSettingsButton() const { return person_ && !isSelf(); }
  // The chat and call bar: not the user's own, a chat person, not blocked.
  bool hasBottomBar() const;
  bool isStartInProgress() const { return isStarting_; }

  // The settings button's block or unblock, after confirming.
  void didSelectBlockOrUnblock();
  void didSelectStartChat();
  void didSelectStartVideoCall();
  // The add-to-circles button of a blocked person: unblock, after confirming.
  void didSelectUnblockFromAddToCircles();
  void dispatchBlockUnblock(bool block);

 private:
  KRAProfileModel() = default;
  void startLookups();
  void showBlockUnblockErrorAlert();
  void confirmUnblockOrBlock(bool currentlyBlocked);
  std::shared_ptr<KRAProfilePresenter> presenter() const { return presenter_.lock(); }
  void tellChange() {
    if (auto p = presenter()) p->profileDidChange();
  }

  std::shared_ptr<KRAProfileSource> source_;
  std::weak_ptr<KRAProfilePresenter> presenter_;
  std::shared_ptr<KRMPerson> person_;
  std::shared_ptr<KRMKVexoPerson> vexoPerson_;
  std::shared_ptr<KRMPersonProfile> profile_;
  ProfileState profileState_ = ProfileState::Pending;
  std::shared_ptr<KRCAsyncRequest> profileRequest_, personRequest_, startRequest_, blockRequest_;
  bool isStarting_ = false;
};
