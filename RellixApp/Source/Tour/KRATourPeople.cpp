/*
 * Puts real pages over canned data and hands each one to the tour as a name and a function. A
 * scene builds its page, gives it a source that answers inside the asking call or not at all, puts
 * it in the window through showPage or showList, and then advances the stage so the answers can be
 * drawn. Whatever a scene pushes to stage.keep is still held after the scene function returns. The
 * refresh scene has an entry function of its own, which lets the caller place it apart from the
 * others.
 */
#include "RellixApp/Source/Tour/KRATourPeople.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourEntityList.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

// How many rows the tour's people lists ask their query for.
constexpr uint32_t kListQueryLimit = 20;

using Stage = KRAScreenTour::Stage;

// The frame is set before the controller goes in, so that the layout pass at the end works with
// the size the page will be drawn at. The page is wrapped in a fresh navigation controller on each
// call, so nothing of an earlier scene's navigation stack carries over.
void showPage(Stage& stage, const std::shared_ptr<KRFViewController>& page) {
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  auto navigation = KRFNavigationController::initWithRootViewController(page);
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
}

// The focus id is made from the name, so circle("Family", 3) gets "f-Family" wherever it is
// called. Two circles made with the same name therefore share an id, and names within one list
// have to differ.
std::shared_ptr<KRMKVexoCircle> circle(const std::string& name, uint32_t members) {
  auto made = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, "f-" + name,
                                                                                                        name, 1, 0);
  // The vector starts as `members` null pointers, and the loop puts a new message in each place.
  // No field is set on them, so the count is all these ids tell; with 0 members the list is empty.
  std::vector<std::shared_ptr<KRPBMemberId>> ids(members);
  for (auto& id : ids) id = KRPBMemberId::message();
  made->updateMemberIds(std::move(ids));
  return made;
}

// The avatar travels as a suffix: "Casey Moore" becomes "/tour-avatar-casey-moore", which the
// shared KRATourPhotos later turns into a picture file. The member id is a new message with no
// field set, so people made here can't be told apart by it.
std::shared_ptr<KRMKVexoPerson> vexoPerson(const std::string& name) {
  return KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
      {}, KRATourPhotos::shared(), {}, KRPBMemberId::message(), name, {}, KRATourPhotos::avatarSuffixFor(name));
}

// No call in these chats.
class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

// Alex's profile, answered at once.
class TourProfileSource : public KRAProfileSource {
 public:
  // The handler runs before this returns, and the returned request is null. A caller must
  // therefore cope with the answer arriving before it has a request to store, and with having
  // nothing to cancel.
  std::shared_ptr<KRCAsyncRequest> fetchProfile(std::function<void(int32_t, std::shared_ptr<KRMPersonProfile>)> h) override {
    KRMPersonProfileFields fields;
    fields.displayName = "Alex Rivera";
    fields.tagline = "Sailing on weekends, coffee on weekdays";
    fields.occupation = "Boat designer";
    fields.employments = {KRMProfileEmployment::initWithEmployer_title_startDate_endDate_isCurrent(
        "Harbor Works", "Lead designer", {}, {}, true)};
    fields.educations = {KRMProfileEducation::initWithSchool_majorConcentration_startDate_endDate_isCurrent(
        "Lake College", "Naval architecture", {}, {}, false)};
    fields.gender = 1;
    h(KRMResultCodeSuccess, KRMPersonProfile::initWithFields(fields));
    return nullptr;
  }
  // Also answered inside the call, but with a rejection and no person, so the profile has to be
  // drawn from fetchProfile's fields alone.
  std::shared_ptr<KRCAsyncRequest> fetchChatPerson(std::function<void(int32_t, std::shared_ptr<KRMPerson>)> h) override {
    h(KRMResultCodeRequestRejected, nullptr);
    return nullptr;
  }
  // This and the two starts below return no request and leave their handler uncalled, so an action
  // begun on the page gets no outcome.
  std::shared_ptr<KRCAsyncRequest> blockPerson(const std::shared_ptr<KRMPerson>&, bool, Handler) override { return nullptr; }
  std::shared_ptr<KRCAsyncRequest> startChatWithPerson(const std::shared_ptr<KRMPerson>&,
                                                       std::function<void(int32_t, std::shared_ptr<KRMConversation>)>) override {
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> startVideoCallWithPerson(
      const std::shared_ptr<KRMPerson>&, std::function<void(int32_t, std::shared_ptr<KRMTavloProtocol>)>) override {
    return nullptr;
  }
};

// The user's circles, Alex in Friends.
class TourCircles : public KRACircleMembershipSource {
 public:
  std::shared_ptr<KRCAsyncRequest> loadSelfCircles(std::function<void(int32_t, Circles)> handler) override {
    handler(KRMResultCodeSuccess, circles);
    return nullptr;
  }
  // Joined is just the first entry of `circles`, which has to be non-empty for front() to be
  // valid.
  std::shared_ptr<KRCAsyncRequest> loadJoinedCircles(std::function<void(int32_t, Circles)> handler) override {
    handler(KRMResultCodeSuccess, {circles.front()});
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> saveWithCirclesToAdd_circlesToRemove(const Circles&, const Circles&,
                                                                       std::function<void(int32_t)>) override {
    return nullptr;
  }
  // The order matters: loadJoinedCircles answers with the first entry, so putting another circle
  // in front would move Alex into that one.
  Circles circles = {circle("Friends", 1), circle("Work", 1), circle("Family", 3)};
};

void sceneProfile(Stage& stage) {
  auto page = KRAProfileNavigationPageViewController::initWithEntity_userClient_source(
      KRAPeopleEntity::withPerson(stage.world->alex), nullptr, std::make_shared<TourProfileSource>());
  stage.keep.push_back(page);
  showPage(stage, page);
  stage.advance(0.5);
}

void sceneAddToCircles(Stage& stage) {
  auto page = KRACircleMembershipNavigationPageViewController::initWithVexoPerson_source_didUpdateCirclesHandler(
      vexoPerson("Alex Rivera"), std::make_shared<TourCircles>(), nullptr);
  showPage(stage, page);
  stage.advance(0.5);
}

void sceneParticipants(Stage& stage) {
  // The conversation is kept by the stage because the page is handed on as a temporary and this
  // function's own reference ends with it.
  auto conversation = stage.world->conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}});
  stage.keep.push_back(conversation);
  showPage(stage, KRAParticipantsNavigationPageViewController::initWithConversation_addParticipantsHandler(conversation, nullptr));
  stage.advance(0.5);
}

// The table comes from the page first because the data source needs it as its delegate. The source
// is set before showPage, so the table already has it when the window is laid out.
void showList(Stage& stage, const std::shared_ptr<KRAEntitiesNavigationPageViewController>& page, KRAPeopleEntities rows) {
  auto table = page->queriedTableViewController();
  table->setDataSource(KRATourEntityList::make(table, std::move(rows), kListQueryLimit));
  showPage(stage, page);
  stage.advance(0.5);
}

void sceneBlockedPeople(Stage& stage) {
  showList(stage, KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(nullptr),
           {KRAPeopleEntity::withVexoPerson(vexoPerson("Casey Moore")), KRAPeopleEntity::withVexoPerson(vexoPerson("Jordan Lee"))});
}

void sceneCircleMembers(Stage& stage) {
  // The count given to circle() matches the three rows below; change both together, or the circle
  // and its list will disagree.
  showList(stage, KRAEntitiesNavigationPageViewController::circleMembersPageWithCircle_userClient(circle("Family", 3), nullptr),
           {KRAPeopleEntity::withVexoPerson(vexoPerson("Alex Rivera")), KRAPeopleEntity::withVexoPerson(vexoPerson("Sam Park")),
            KRAPeopleEntity::withVexoPerson(vexoPerson("Robin Ortiz"))});
}

void sceneBlockedBar(Stage& stage) {
  auto& world = *stage.world;
  // Casey, blocked, alone with the user: the same Casey Moore as on the
  // blocked list.
  world.persons->byId[KRMPersonId("casey")] = KRATourPerson("casey", "Casey Moore", true, true);
  auto conversation = world.conversation({.type = 1, .participants = {"casey"}, .rowId = 41});
  auto model = world.eventsModel(conversation, {world.chat(world.me, world.ago(600), 201, "See you at the harbor")});
  stage.keep.push_back(model);
  auto live = std::make_shared<NoLiveTavlo>();
  stage.keep.push_back(live);
  showPage(stage, KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(model, live));
  stage.advance(1);
}

// A list whose first query answers its rows at once and whose later ones
// stay at the server, as a pull to refresh waits for its answer.
class RefreshingEntityList : public KRAEntityTableDataSource {
 public:
  static std::shared_ptr<RefreshingEntityList> make(std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                                    KRAPeopleEntities rows) {
    // The constructor is private, which std::make_shared could not call, so the object is made
    // with new and owned at once.
    std::shared_ptr<RefreshingEntityList> list(new RefreshingEntityList());
    list->setUp(nullptr, std::move(delegate), kListQueryLimit, nullptr);
    list->rows_ = std::move(rows);
    return list;
  }

 protected:
  // The first query gets the rows inside the call; later ones get a request that nothing here
  // completes, and their handler is let go uncalled.
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override {
    if (!answered_) {
      // Set before the handler runs, so a query started from inside the handler already takes the
      // waiting path and the rows are not answered twice.
      answered_ = true;
      handler(KRMResultCodeSuccess, rows_);
      return nullptr;
    }
    // The list holds the request as well as returning it, so it lives on even if the caller drops
    // its copy. A further query replaces it.
    pending_ = KRCAsyncRequest::directServerRequest();
    return pending_;
  }

 private:
  RefreshingEntityList() = default;
  KRAPeopleEntities rows_;
  bool answered_ = false;
  std::shared_ptr<KRCAsyncRequest> pending_;
};

// The blocked people pulled down past the top and let go: the spinner
// turns above the rows while the server is asked again.
void sceneBlockedPeopleRefreshing(Stage& stage) {
  auto page = KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(nullptr);
  auto table = page->queriedTableViewController();
  table->setDataSource(RefreshingEntityList::make(
      table, {KRAPeopleEntity::withVexoPerson(vexoPerson("Casey Moore")), KRAPeopleEntity::withVexoPerson(vexoPerson("Jordan Lee"))}));
  // Showing the page and advancing has to use up the one query that is answered. Only then does
  // the refresh below meet the waiting path and leave the spinner turning.
  showPage(stage, page);
  stage.advance(0.5);
  // What the table hears when the pull view is let go past its mark.
  auto rows = table->tableView();
  table->tableView_didRequestRefreshTop(*rows, true);
  rows->setContentOffset(rows->scrolledToTopContentOffset());
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

}  // namespace

// Kept out of the list below because KRAScreenTour::entries() appends this one after all the other
// groups.
std::vector<KRAScreenTour::Entry> KRATourPeopleRefreshEntries() { return {{"blocked-people-refreshing", sceneBlockedPeopleRefreshing}}; }

// The order here is the order in the tour, since KRAScreenTour::entries() appends these one by
// one.
std::vector<KRAScreenTour::Entry> KRATourPeopleEntries() {
  return {
      {"profile", sceneProfile},
      {"add-to-circles", sceneAddToCircles},
      {"participants", sceneParticipants},
      {"blocked-people", sceneBlockedPeople},
      {"circle-members", sceneCircleMembers},
      {"blocked-bar", sceneBlockedBar},
  };
}
