// The profile page's model: the profile's three states, the chat person of
// a social-network person, one start at a time, block and unblock only
// after confirming with failures told, and the unblock of the add-to-circles
// button asking first and telling its failure.
#include "RellixApp/Source/People/KRAProfileModel.h"

#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// The id serves as both names too, so tests vary only the identity and the blocked flag. Each
// person made here goes into a KRAProfileModel through KRAPeopleEntity, and the test then plays
// the answers of HeldSource and the taps on Presenter.
std::shared_ptr<KRMPerson> chatPerson(const std::string& id, bool blocked) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, blocked, "", false, true);
}

// Holds every answer until the test gives it.
class HeldSource : public KRAProfileSource {
 public:
  // Keeps the handler and returns no request, so the model stays in its waiting state until the
  // test calls the stored function with a code and a profile.
  std::shared_ptr<KRCAsyncRequest> fetchProfile(std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> h) override {
    profile = std::move(h);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> fetchChatPerson(std::function<void(int32_t, std::shared_ptr<KRMPerson>)> h) override {
    chat = std::move(h);
    return nullptr;
  }
  // Notes the direction asked for, true to block and false to unblock, before any answer exists. A
  // test can therefore tell a request that was sent from one that succeeded.
  std::shared_ptr<KRCAsyncRequest> blockPerson(const std::shared_ptr<KRMPerson>&, bool block, Handler h) override {
    blocks.push_back(block);
    blockAnswer = std::move(h);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> startChatWithPerson(const std::shared_ptr<KRMPerson>&,
                                                       std::function<void(int32_t, std::shared_ptr<KRMConversation>)> h) override {
    // Chats and video calls share this counter, so a second start of either kind shows up in one
    // number.
    ++starts;
    chatStart = std::move(h);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> startVideoCallWithPerson(
      const std::shared_ptr<KRMPerson>&, std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> h) override {
    ++starts;
    callStart = std::move(h);
    return nullptr;
  }
  // Each of these handler fields holds only the latest request: a second model opened on the same
  // source replaces the handler of the first.
  std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> profile;
  std::function<void(int32_t, std::shared_ptr<KRMPerson>)> chat;
  std::vector<bool> blocks;
  Handler blockAnswer;
  int starts = 0;
  std::function<void(int32_t, std::shared_ptr<KRMConversation>)> chatStart;
  std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)> callStart;
};

// Stands in for the page: it records what the model asks to be shown and holds a confirmation back
// until the test runs it.
class Presenter : public KRAProfilePresenter {
 public:
  void confirm(const std::string& title, const std::string&, const std::string& confirmTitle,
               std::function<void()> onConfirm) override {
    // Joins the title and the button's text with a bar, so a test can search one string for
    // either. The message is dropped.
    confirms.push_back(title + "|" + confirmTitle);
    // Running this function later plays the user's tap on the confirm button. Leaving it alone
    // plays a question not yet answered.
    pendingConfirm = std::move(onConfirm);
  }
  void alert(const std::string& title, const std::string&) override { alerts.push_back(title); }
  void showConversation(const std::shared_ptr<KRMConversation>&) override { ++shownConversations; }
  void showTavlo(const std::shared_ptr<KRMTavloProtocol>&) override {}
  void profileDidChange() override { ++changes; }
  std::vector<std::string> confirms, alerts;
  std::function<void()> pendingConfirm;
  int shownConversations = 0, changes = 0;
};

class ProfileModelTest : public ::testing::Test {
 protected:
  // Every model opened in one test shares the same source and presenter, so records add up across
  // models. Each test starts with new ones, as the framework builds a new fixture for it.
  std::shared_ptr<KRAProfileModel> open(const KRAPeopleEntity& entity) {
    return KRAProfileModel::modelWithEntity_source_presenter(entity, source, presenter);
  }
  std::shared_ptr<HeldSource> source = std::make_shared<HeldSource>();
  std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
};

TEST_F(ProfileModelTest, TheProfilesStates) {
  struct Case {
    const char* name;
    int32_t code;
    bool hasProfile;
    KRAProfileModel::ProfileState state;
  };
  // The last row is the subtle one: a success code without a profile counts as a failure, so the
  // code alone does not decide the state.
  const std::vector<Case> cases = {
      {"loaded", KRMResultCodeSuccess, true, KRAProfileModel::ProfileState::Shown},
      {"failed", KRMResultCodeNetworkFailure, false, KRAProfileModel::ProfileState::Failed},
      {"answered nothing", KRMResultCodeSuccess, false, KRAProfileModel::ProfileState::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = open(KRAPeopleEntity::withPerson(chatPerson("alex", false)));
    // Still pending, because the source has kept the handler and not called it.
    EXPECT_EQ(model->profileState(), KRAProfileModel::ProfileState::Pending);
    // Relies on the model having asked for the profile when it was opened. Calling an empty
    // std::function would throw.
    source->profile(c.code, c.hasProfile ? KRMPersonProfile::initWithFields({}) : nullptr);
    EXPECT_EQ(model->profileState(), c.state);
  }
}

TEST_F(ProfileModelTest, ASocialNetworkPersonGetsItsButtonsOnceTheChatPersonIsKnown) {
  auto model = open(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")));
  // A social-network person alone is not enough for the buttons; they wait for the chat person
  // that the source looks up.
  EXPECT_FALSE(model->hasSettingsButton());
  EXPECT_FALSE(model->hasBottomBar());
  ASSERT_TRUE(source->chat);
  source->chat(KRMResultCodeSuccess, chatPerson("alex", false));
  EXPECT_TRUE(model->hasSettingsButton());
  EXPECT_TRUE(model->hasBottomBar());
  // The buttons appear after the page is already open, so the presenter has to hear of the change.
  // How often it does is left open.
  EXPECT_GT(presenter->changes, 0);
  // Without one (no account id), none.
  auto other = open(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam")));
  // Opening the second model replaced the held handler, so this answer reaches Sam's model and not
  // Alex's.
  source->chat(KRMResultCodeRequestRejected, nullptr);
  EXPECT_FALSE(other->hasSettingsButton());
  EXPECT_FALSE(other->hasBottomBar());
}

TEST_F(ProfileModelTest, ABlockedPersonHasNoBottomBar) {
  // No chat answer is played here: a chat person handed in at the start settles the bottom bar at
  // once.
  EXPECT_FALSE(open(KRAPeopleEntity::withPerson(chatPerson("alex", true)))->hasBottomBar());
  EXPECT_TRUE(open(KRAPeopleEntity::withPerson(chatPerson("alex", false)))->hasBottomBar());
}

TEST_F(ProfileModelTest, BlockAndUnblockOnlyAfterConfirming) {
  struct Case {
    bool blocked;
    KRAStringId confirmButton;
    bool sent;
    KRAStringId failureTitle;
  };
  // The request is the opposite of the present state: a person not blocked sends true, a blocked
  // one sends false. Button text and failure title follow the same direction.
  for (const Case& c : {Case{false, KRAStringId::block_participant_alert_confirm_button_title, true,
                             KRAStringId::block_person_failed_title},
                        Case{true, KRAStringId::unblock_participant_alert_confirm_button_title, false,
                             KRAStringId::unblock_person_failed_title}}) {
    SCOPED_TRACE(c.blocked);
    // The second round uses the same recorders, so without clearing them the block sent in the
    // first would fail the check that nothing is sent before confirming.
    source->blocks.clear();
    presenter->alerts.clear();
    auto model = open(KRAPeopleEntity::withPerson(chatPerson("alex", c.blocked)));
    model->didSelectBlockOrUnblock();
    EXPECT_TRUE(source->blocks.empty());
    ASSERT_TRUE(presenter->pendingConfirm);
    // Confirmations are not cleared between the rounds, hence the last entry is the one to look
    // at.
    EXPECT_NE(presenter->confirms.back().find(KRAStrings::stringForId(c.confirmButton)), std::string::npos);
    presenter->pendingConfirm();
    // The braces make a list of one element, so this checks the direction and also that exactly
    // one request went out.
    EXPECT_EQ(source->blocks, std::vector<bool>{c.sent});
    source->blockAnswer(KRMResultCodeNetworkFailure);
    EXPECT_EQ(presenter->alerts, std::vector<std::string>{KRAStrings::stringForId(c.failureTitle)});
  }
}

TEST_F(ProfileModelTest, TheAddToCirclesUnblockAsksFirstAndTellsAFailure) {
  auto model = open(KRAPeopleEntity::withPerson(chatPerson("alex", true)));
  // Takes a different entry point from didSelectBlockOrUnblock, but keeps the same order: ask,
  // send after the confirmation, then tell a failure.
  model->didSelectUnblockFromAddToCircles();
  EXPECT_TRUE(source->blocks.empty());
  ASSERT_EQ(presenter->confirms.size(), 1u);
  presenter->pendingConfirm();
  EXPECT_EQ(source->blocks, std::vector<bool>{false});
  source->blockAnswer(KRMResultCodeNetworkFailure);
  EXPECT_EQ(presenter->alerts, std::vector<std::string>{KRAStrings::stringForId(KRAStringId::unblock_person_failed_title)});
  // A person not blocked has nothing to unblock.
  auto free = open(KRAPeopleEntity::withPerson(chatPerson("sam", false)));
  free->didSelectUnblockFromAddToCircles();
  // The count covers both models, so staying at one means the second asked nothing.
  EXPECT_EQ(presenter->confirms.size(), 1u);
}

TEST_F(ProfileModelTest, OneStartAtATime) {
  auto model = open(KRAPeopleEntity::withPerson(chatPerson("alex", false)));
  model->didSelectStartChat();
  model->didSelectStartChat();
  model->didSelectStartVideoCall();
  // Three selections give one start: the second chat and the video call are both dropped while the
  // first chat is unanswered. The guard covers the two kinds together.
  EXPECT_EQ(source->starts, 1);
  EXPECT_TRUE(model->isStartInProgress());
  // A failed start is told and may be tried again.
  source->chatStart(KRMResultCodeNetworkFailure, nullptr);
  // The failing answer must end the waiting state, or no later start would get through.
  EXPECT_FALSE(model->isStartInProgress());
  EXPECT_EQ(presenter->alerts, std::vector<std::string>{KRAStrings::stringForId(KRAStringId::profile_chat_error_title)});
  model->didSelectStartVideoCall();
  EXPECT_EQ(source->starts, 2);
  // Success without a call object is still told as an error. The check reads the last alert
  // because the chat's failure is already in the list.
  source->callStart(KRMResultCodeSuccess, nullptr);
  EXPECT_EQ(presenter->alerts.back(), KRAStrings::stringForId(KRAStringId::profile_video_call_error_title));
}

}  // namespace
