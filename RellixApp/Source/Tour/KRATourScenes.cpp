// The tour's screens, one entry each, in the order a user meets them.
#include <filesystem>
#include <fstream>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Photos/KRFLightboxViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Web/KRFWebViewController.h"
#include "Framework/Source/Web/KTMHTTPFetcherLogViewController.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Date.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationEditNameNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Pages/KRARootPages.h"
#include "RellixApp/Source/Tour/KRATourAccountSetup.h"
#include "RellixApp/Source/Tour/KRAScreenTour.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "RellixApp/Source/Calls/KRATavloMinorsWarningNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourCall.h"
#include "RellixApp/Source/Tour/KRATourCallScreens.h"
#include "RellixApp/Source/Tour/KRATourComposeModel.h"
#include "RellixApp/Source/Tour/KRATourIncomingCall.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"
#include "RellixApp/Source/Tour/KRATourGroupPages.h"
#include "RellixApp/Source/Tour/KRATourList.h"
#include "RellixApp/Source/Tour/KRATourPeople.h"
#include "RellixApp/Source/Tour/KRATourSettingsPages.h"
#include "RellixApp/Source/Tour/KRATourSettings.h"
#include "RellixApp/Source/Tour/KRATourSettingsAccounts.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {

using Stage = KRAScreenTour::Stage;

// The getters hand out the fields as they are at that moment, so a scene fills them in before it
// shows the chat. Left alone, they describe a chat with no call going on.
class TourLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return live; }
  std::optional<plat::Date> tavloStartTime() const override { return start; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return persons; }
  bool live = false;
  std::optional<plat::Date> start;
  std::vector<std::shared_ptr<KRMPerson>> persons;
};

// The tour only draws: the settings pages' operations go nowhere.
class TourSettingsModel : public KRAConversationSettingsModel {
 public:
  // The handler is dropped uncalled here and in the four operations below, so a page that starts
  // one of them is never told how it ended.
  void archive(const std::shared_ptr<KRMConversation>&, CodeHandler) override {}
  void unarchive(const std::shared_ptr<KRMConversation>&, CodeHandler) override {}
  void clear(const std::shared_ptr<KRMConversation>&, CodeHandler) override {}
  void leave(const std::shared_ptr<KRMConversation>&, CodeHandler) override {}
  void block(const std::shared_ptr<KRMConversation>&, bool, CodeHandler) override {}
  void rename(const std::shared_ptr<KRMConversation>&, const std::string&) override {}
  void setNotificationLevel(const std::shared_ptr<KRMConversation>&, int32_t) override {}
  void setOtrStatus(const std::shared_ptr<KRMConversation>&, int32_t) override {}
  void replyToInvitation(const std::shared_ptr<KRMConversation>&, int32_t) override {}
  std::shared_ptr<KRAComposeModel> composeModel(const std::shared_ptr<KRMConversation>&) override { return nullptr; }
  void inviteEntities(const std::shared_ptr<KRMConversation>&, const std::vector<KRMEntityRef>&) override {}
};

// A call the root's bar stands for: the root only compares it.
std::shared_ptr<KRMTavlo> standInTavlo() {
  // The long serves only as a unique, non-null address that stays taken for as long as a copy of
  // the pointer lives.
  auto owner = std::make_shared<long>(0);
  // The aliasing constructor shares ownership of the long while pointing at it as a KRMTavlo. No
  // such object exists there, so the result may be compared and copied but never dereferenced.
  return std::shared_ptr<KRMTavlo>(owner, reinterpret_cast<KRMTavlo*>(owner.get()));
}

// Pages sit under the status bar, as on the phone.
void placeUnderStatusBar(const Stage& stage) {
  // Must come before the layout pass. showRoot leaves this out, so the root is laid out in
  // whatever frame the window already has.
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
}

// The root over the application's pages, with the tour's inbox as its list.
std::shared_ptr<KRAPhoneRootViewController> showRoot(Stage& stage, const std::shared_ptr<KRATourRootModel>& model) {
  auto rows = KRATourInboxConversations(*stage.world);
  // Copies go to the stage first, because the vector itself is moved into the pages on the next
  // line and must not be read after that.
  stage.keep.insert(stage.keep.end(), rows.begin(), rows.end());
  auto root = KRAPhoneRootViewController::initWithModel_pages(model, KRATourRootPages(std::move(rows)));
  stage.keep.push_back(model);
  stage.window->setRootViewController(root);
  stage.window->layoutIfNeeded();
  return root;
}

// For pages that need a navigation bar around them. The photo and log viewers do these steps
// themselves, because they go into the window without being wrapped here.
void showPage(Stage& stage, const std::shared_ptr<KRFViewController>& page) {
  placeUnderStatusBar(stage);
  auto navigation = KRFNavigationController::initWithRootViewController(page);
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
}

std::shared_ptr<KRAConversationEventsNavigationPageViewController> showChat(
    Stage& stage, const std::shared_ptr<KRATourEventsModel>& model,
    std::shared_ptr<TourLiveTavlo> live = std::make_shared<TourLiveTavlo>()) {
  // Both models are kept by the stage before the page is built on them. The default argument is
  // evaluated anew for each call, so a scene that passes no live model gets a fresh one without a
  // call, and never one that another scene changed.
  stage.keep.push_back(model);
  stage.keep.push_back(live);
  auto page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(model, live);
  showPage(stage, page);
  stage.advance(1);
  return page;
}

std::shared_ptr<KRAConversationSettingsNavigationPageViewController> showSettings(
    Stage& stage, const std::shared_ptr<KRMConversation>& conversation) {
  // Unlike showChat, this does not advance the stage; a scene that goes on to act on the page, as
  // the alert does, has to advance it first.
  stage.keep.push_back(conversation);
  auto page = KRAConversationSettingsNavigationPageViewController::initWithConversation_model(
      conversation, std::make_shared<TourSettingsModel>());
  showPage(stage, page);
  return page;
}

// A one-to-one chat with Alex, ending with `tail`.
std::shared_ptr<KRATourEventsModel> alexChat(KRATourWorld& world, std::vector<KRMEventRef> tail) {
  // Alex has read up to 100 ago. The user's message at 540 lies before that mark, while those the
  // scenes add at 60 or 2 lie after it, so one chat shows both read and unread messages.
  auto conversation = world.conversation({.type = 1, .participants = {"alex"}, .readUpTo = {{"alex", world.ago(100)}}});
  // Newest first, as the store pages.
  std::vector<KRMEventRef> history = std::move(tail);
  // The tail stays in front of these because the list runs from newest to oldest. It must itself
  // be in that order and younger than 480: sceneAnswered passes 5 and then 60.
  history.push_back(world.chat(world.alex, world.ago(480), 201, "Sam and Robin, maybe more"));
  history.push_back(world.chat(world.me, world.ago(540), 201, "Yes! Who else is coming?"));
  history.push_back(world.chat(world.alex, world.ago(600), 201, "Are you coming to the lake on Sunday?"));
  return world.eventsModel(conversation, history);
}

void sceneFirstRun(Stage& stage) {
  auto model = std::make_shared<KRATourRootModel>();
  // Set before showRoot, since the root is built on the model there and this scene tells it of no
  // later change.
  model->hasAccounts = false;
  showRoot(stage, model);
}

void sceneSignIn(Stage& stage) {
  auto model = std::make_shared<KRATourRootModel>();
  model->hasAccounts = false;
  auto root = showRoot(stage, model);
  // Lets the root finish what it does without accounts before another page is presented over it.
  stage.advance(0.5);
  // No accounts server answers the tour: the new account's page shows what
  // the stand-ins' sign-in server sends a new user, as the window does.
  std::ifstream file(RELLIX_TOUR_SIGN_IN_PAGE);
  // Reads the file byte for byte, white space included; if it can't be opened, the text is empty.
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto web = KRFWebViewController::init();
  auto page = KRFContentNavigationPageViewController::initWithContentViewController(web);
  page->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::authentication_navigation_item_title_new_account));
  page->setIsCancelable(true);
  // Presented on the root and without animation, so the page is in its final place at once and no
  // stage time is needed for it to arrive.
  root->presentViewController_animated_completion(KRFNavigationController::initWithRootViewController(page), false,
                                                  nullptr);
  // The result is unused: asking for the view is what has the controller build it, and the web
  // view is looked up only afterwards. If there is still none, the page stays without content.
  web->view();
  if (auto view = web->webView())
    view->loadHTMLString_baseURL(html, plat::URL::URLWithString("https://accounts.rellix.test/"));
}

void sceneList(Stage& stage) {
  auto rows = KRATourInboxConversations(*stage.world);
  stage.keep.insert(stage.keep.end(), rows.begin(), rows.end());
  // The move comes last, after the stage has taken its copies of the rows.
  showPage(stage, KRATourListPage(std::move(rows)));
}

void sceneOffline(Stage& stage) {
  auto model = std::make_shared<KRATourRootModel>();
  // Accounts are left at the model's default here; the connection error is the one thing this
  // scene changes.
  model->connectionError = true;
  showRoot(stage, model);
}

void sceneToastAndCallBar(Stage& stage) {
  auto model = std::make_shared<KRATourRootModel>();
  auto root = showRoot(stage, model);
  auto call = standInTavlo();
  stage.keep.push_back(call);
  // The model lists the call before the root is told that it is showing, so the root finds it if
  // it looks there. The same pointer is used in both places, because identity is all this call
  // has.
  model->calls = {call};
  // 75 * 60 + 3 is 4503 seconds, so the call began 1 hour, 15 minutes and 3 seconds ago.
  model->callStart = plat::Date::dateWithTimeIntervalSinceNow(-75 * 60 - 3).timeIntervalSince1970();
  root->tavlo_didShow(call, false);
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.senderName = "Alex Rivera";
  facts.messageText = "Saturday works for me!";
  // Has to be in place before the next line: the root is told of a new event with null arguments,
  // so the sender and the text can come only from these facts.
  model->nextEvent = facts;
  root->root_receivedNewEvent(nullptr, nullptr);
  // Time for the toast and the call bar to come in before the screen is drawn.
  stage.advance(0.6);
}

void sceneConversation(Stage& stage) { showChat(stage, alexChat(*stage.world, {})); }

void sceneTyping(Stage& stage) {
  auto& world = *stage.world;
  auto model = alexChat(world, {world.chat(world.me, world.ago(60), 201, "Great, I will bring the boat")});
  // The page has to be up first, because the states below are passed to its table by hand.
  auto page = showChat(stage, model);
  auto conversation = model->conversation();
  for (const auto& participant : conversation->participants()) {
    // Compares pointers, so the conversation must hold the very object that world.alex points to;
    // the user's own participant is skipped.
    if (participant->person() != world.alex) continue;
    participant->updateFocusState(1);
    participant->updateTypingState(1);
    // Runs whatever the two updates queued on the main queue before the table hears of them. The
    // participant already carries both states by then, so the table finds the same values there as
    // in the calls' arguments.
    plat::pumpMainQueueUntilIdle();
    page->tableViewController()->conversation_receivedFocusState_forParticipant(conversation, 1, participant);
    page->tableViewController()->conversation_receivedTypingState_forParticipant(conversation, 1, participant);
  }
}

void sceneSent(Stage& stage) {
  auto& world = *stage.world;
  // At 2 ago the message is newer than Alex's read mark at 100, so the chat ends with one the user
  // sent and Alex has not read.
  showChat(stage, alexChat(world, {world.chat(world.me, world.ago(2), 201, "Great, I will bring the boat")}));
}

void sceneAnswered(Stage& stage) {
  auto& world = *stage.world;
  // Newest first, as alexChat requires: the answer at 5 stands before the message at 60 that it
  // replies to.
  showChat(stage, alexChat(world, {world.chat(world.alex, world.ago(5), 201, "Perfect, see you at nine"),
                                   world.chat(world.me, world.ago(60), 201, "Great, I will bring the boat")}));
}

void sceneCompose(Stage& stage) {
  auto& world = *stage.world;
  // Sam is among the people the model offers and is also passed below as already selected, so the
  // page opens with one of its own suggestions chosen.
  auto model = std::make_shared<KRATourComposeModel>(std::vector<std::shared_ptr<KRMPerson>>{world.alex, world.sam, world.robin});
  stage.keep.push_back(model);
  auto page = KRAComposeConversationNavigationPageViewController::
      initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
          model, KRAStrings::stringForId(KRAStringId::invite_to_one_on_one_conversation_navigation_item_title),
          {world.sam}, false, plat::URL());
  showPage(stage, page);
}

// Compose with an address-book contact chosen and another found by name.
void sceneComposeContact(Stage& stage) {
  auto& world = *stage.world;
  // The model knows Robin and the contact Kim Park. The two chosen from the start, Sam and Lee
  // Novak, come from outside it and reach the page only through the selected entities.
  auto model = std::make_shared<KRATourComposeModel>(std::vector<std::shared_ptr<KRMPerson>>{world.robin});
  model->contacts = {KRAComposeLocalContactEntity::entityWithLocalContact(
      KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Kim Park", "kim.park@example.org",
                                                                             KRMLocalContactTypeEmail))};
  stage.keep.push_back(model);
  auto lee = KRAComposeLocalContactEntity::entityWithLocalContact(KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType(
      "Lee Novak", "lee@example.org", KRMLocalContactTypeEmail));
  auto page = KRAComposeConversationNavigationPageViewController::
      initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
          model, KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title), {world.sam, lee},
          false, plat::URL());
  showPage(stage, page);
  // Typed after the page is shown, since the field belongs to its table. "k" is the start of Kim
  // Park, the contact the model holds.
  page->composeConversationViewController()->tableViewController()->setQuery("k");
  // The query can change the rows after showPage's layout, so the window is laid out once more.
  stage.window->layoutIfNeeded();
}

// A group's calls: one the user was in, with its people's avatars, and a
// missed one, between a rename and a join with their dates.
void sceneCalls(Stage& stage) {
  auto& world = *stage.world;
  auto conversation = world.conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}});
  // Events go from newest to oldest: 30, 600, 3600, 5400. The two calls differ in their people:
  // the first includes world.me, the second only Sam and Robin, which makes it the missed one.
  showChat(stage, world.eventsModel(conversation, {world.chat(world.alex, world.ago(30), 201, "Same time tomorrow?"),
                                                   world.tavloEvent(world.alex, world.ago(600), {world.me, world.alex, world.sam}),
                                                   world.tavloEvent(world.sam, world.ago(3600), {world.sam, world.robin}),
                                                   world.event(KRMConversationEventTypeRename, world.sam, world.ago(5400))}));
}

void sceneGroup(Stage& stage) {
  auto& world = *stage.world;
  auto conversation = world.conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}});
  auto live = std::make_shared<TourLiveTavlo>();
  // The live model is filled in before showChat builds the page on it, because nothing here tells
  // the page of later changes.
  live->live = true;
  // 754 seconds is 12 minutes and 34 seconds of call so far.
  live->start = plat::Date::dateWithTimeIntervalSinceNow(-754);
  // Two of the three other members are in the call, so its people differ from the chat's
  // participants.
  live->persons = {world.alex, world.sam};
  showChat(stage,
           world.eventsModel(conversation, {world.chat(world.me, world.ago(20), 1, "This one did not get through"),
                                            world.chat(world.me, world.ago(40), 101, "", {{400, 300}}),
                                            world.chat(world.robin, world.ago(200), 201, "Count me in"),
                                            world.chat(world.sam, world.ago(300), 201, "Send the photos from last year"),
                                            world.event(KRMConversationEventTypeTavlo, world.sam, world.ago(1200)),
                                            world.event(KRMConversationEventTypeRename, world.sam, world.ago(1500))}),
           live);
}

void sceneSettings(Stage& stage) {
  showSettings(stage, stage.world->conversation({.type = 1, .participants = {"alex"}}));
}

void sceneGroupSettings(Stage& stage) {
  showSettings(stage, stage.world->conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}}));
}

void sceneRename(Stage& stage) {
  auto conversation = stage.world->conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}});
  // The stage keeps the conversation because this scene builds its page directly instead of
  // through showSettings, which would have done so.
  stage.keep.push_back(conversation);
  auto page = KRAConversationEditNameNavigationPageViewController::initWithConversation_model(
      conversation, std::make_shared<TourSettingsModel>());
  showPage(stage, page);
  stage.advance(0.5);
  // Typed only after the page has had time to build its view. If there is none, the scene shows
  // the page as it opened.
  if (auto view = page->editNameView()) view->textField()->insertText("Lake trip 2027");
}

void sceneInvitation(Stage& stage) {
  auto& world = *stage.world;
  // On the social network, as the stand-ins' people are: the carousel's
  // person gets the add-to-circles button the application shows.
  world.sam = KRATourSocialNetworkPerson("sam", "Sam Okafor");
  world.robin = KRATourSocialNetworkPerson("robin", "Robin Lee");
  // The people are replaced in two places: the conversation names them by id, while the message
  // below takes world.sam directly. Changing only one would leave the sender and the participant
  // as different objects. The replacements stay in the world after this scene.
  for (const auto& p : {world.sam, world.robin}) world.persons->byId[p->personId()] = p;
  auto conversation =
      world.conversation({.state = KRMConversationStateInvited, .participants = {"sam", "robin"}});
  showChat(stage, world.eventsModel(conversation, {world.chat(world.sam, world.ago(90), 201, "Join us for the trip?")}));
}

void scenePhotoViewer(Stage& stage) {
  // Takes the picture straight from its file, p400x300.png, without asking through the photo
  // client. With no such file the attachment is made with a null image.
  auto page = KRFLightboxViewController::initWithPhotoAttachment_completion(
      KRMPhotoAttachment::initWithPhoto(KRATourPhotos::pictureForUrl("https://photos.rellix.test/p400x300")), nullptr);
  placeUnderStatusBar(stage);
  // The viewer is the window's root itself, with no navigation controller around it.
  stage.window->setRootViewController(page);
  stage.window->layoutIfNeeded();
}

void sceneAlert(Stage& stage) {
  auto page = showSettings(stage,
                           stage.world->conversation({.name = "Lake trip", .participants = {"alex", "sam", "robin"}}));
  // The table has to be settled before a row is chosen in it, and showSettings does not wait for
  // that.
  stage.advance(0.5);
  auto table = page->tableViewController();
  // The path is fixed to section 5, row 0. If the group's settings gain, lose or reorder sections,
  // it has to follow, or another row is selected and this alert does not appear.
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{5, 0});  // leave: asks first
}

void sceneArchived(Stage& stage) {
  auto rows = KRATourArchivedConversations(*stage.world);
  // The stage and the page both get copies here, so the order of these steps matters less than in
  // sceneList, where the rows are moved.
  stage.keep.insert(stage.keep.end(), rows.begin(), rows.end());
  showPage(stage, KRATourArchivedPage(rows));
}

void sceneInvitations(Stage& stage) {
  // Invitations from known people and from others stay two lists all the way, because the page
  // takes them as separate arguments.
  auto known = KRATourKnownInvitations(*stage.world);
  auto others = KRATourOtherInvitations(*stage.world);
  stage.keep.insert(stage.keep.end(), known.begin(), known.end());
  stage.keep.insert(stage.keep.end(), others.begin(), others.end());
  showPage(stage, KRATourInvitationsPage(known, others));
}

void sceneLogViewer(Stage& stage) {
  // Two runs in a logging directory of the tour's own, gone after the draw.
  std::error_code error;
  // The process id keeps two tours running at once out of each other's folder. The file calls take
  // an error code, so a failure does not throw and the scene goes on with what is there.
  const auto folder = std::filesystem::temp_directory_path(error) /
                      ("rellix-tour-logs-" + std::to_string(static_cast<long>(::getpid())));
  // Clears what an earlier process with the same id may have left, so the viewer lists these two
  // runs and no more.
  std::filesystem::remove_all(folder, error);
  // The logging directory is a setting shared by the whole process, so the old value is remembered
  // here and put back below.
  const std::string saved = KTMHTTPFetcher::loggingDirectory();
  KTMHTTPFetcher::setLoggingDirectory(folder.string());
  const std::string prefix = KTMHTTPFetcher::processNameLogPrefix();
  int minutes = 90;
  for (const char* stamp : {"12-27_09-14-02PM", "12-28_08-30-45AM"}) {
    // The name is the fetcher's own prefix followed by the stamp, so the viewer can recognise the
    // folder as one of its runs.
    const auto run = folder / (prefix + stamp);
    std::filesystem::create_directories(run, error);
    std::ofstream(run / KTMHTTPFetcher::htmlFileName()) << "<html><body>fetches</body></html>";
    // Set after the file is written, because creating a file inside changes the folder's own time.
    // `minutes` is 90 for the first run and 30 for the second, so the later stamp also has the
    // later time.
    std::filesystem::last_write_time(run, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes),
                                     error);
    minutes -= 60;
  }
  // Made while the logging directory still points at the folder. The next two lines put the
  // setting back and delete the runs before the window is laid out, so the list can rest only on
  // what the controller read when it was made.
  auto navigation = KTMHTTPFetcherLogViewController::controllerWithCallback(nullptr);
  KTMHTTPFetcher::setLoggingDirectory(saved);
  std::filesystem::remove_all(folder, error);
  placeUnderStatusBar(stage);
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
}

// The call page over a call held still; the page comes up on a connected
// call, so the screen shows what the call's state says at once.
std::shared_ptr<KRATavloNavigationPageViewController> showCall(Stage& stage,
                                                               const std::shared_ptr<KRATourTavlo>& call) {
  stage.keep.push_back(call);
  // The call gets its own user before the page is built on it. What the scene wants to show, such
  // as an invitation or a muted microphone, must likewise be set before calling showCall.
  call->setSelfPerson(stage.world->me);
  auto page = KRATavloNavigationPageViewController::initWithTavlo(call);
  showPage(stage, page);
  stage.advance(1);
  return page;
}

void sceneCallCalling(Stage& stage) {
  auto call = KRATourTavlo::make();
  // Alex is invited but not added as a participant, so the call is still ringing out. sceneCall
  // adds him instead, and that is the whole difference between the two.
  call->invite(stage.world->alex);
  showCall(stage, call);
}

void sceneCall(Stage& stage) {
  auto call = KRATourTavlo::make();
  call->addParticipant(stage.world->alex);
  showCall(stage, call);
}

void sceneCallMuted(Stage& stage) {
  auto call = KRATourTavlo::make();
  call->addParticipant(stage.world->alex);
  // Muted before the page exists, so the page opens in this state instead of changing to it.
  call->setAudioMuted(true);
  showCall(stage, call);
}

void sceneCallLeaving(Stage& stage) {
  auto call = KRATourTavlo::make();
  call->invite(stage.world->alex);
  auto page = showCall(stage, call);
  // The notice goes straight to the page's controller, and the call itself is left as it was, with
  // Alex invited and not joined. It needs the page from showCall, so it can't come any earlier.
  page->tavloViewController()->tavlo_willExitEmptyTavloWithReason(call, KRMTavloAutoExitReasonOutgoingRing);
  // A second wait, because the one inside showCall ended before the notice was given.
  stage.advance(1);
}

void sceneMinorsWarning(Stage& stage) {
  // Given no completion handler, since the scene only draws the page and does nothing with an
  // answer.
  showPage(stage, KRATavloMinorsWarningNavigationPageViewController::initWithCompletionHandler(nullptr));
}

}  // namespace

// Gathers the scenes of all groups into one list, whose order is the tour's. The names tell the
// entries apart, so a new one should not repeat a name already used by any group.
std::vector<KRAScreenTour::Entry> KRAScreenTour::entries() {
  std::vector<Entry> entries{
      {"first-run", sceneFirstRun},
      {"sign-in", sceneSignIn},
      {"list", sceneList},
      {"offline", sceneOffline},
      {"toast-and-call-bar", sceneToastAndCallBar},
      {"conversation", sceneConversation},
      {"typing", sceneTyping},
      {"sent", sceneSent},
      {"answered", sceneAnswered},
      {"compose", sceneCompose},
      {"group", sceneGroup},
      {"settings", sceneSettings},
      {"group-settings", sceneGroupSettings},
      {"rename", sceneRename},
      {"invitation", sceneInvitation},
      {"photo-viewer", scenePhotoViewer},
      {"alert", sceneAlert},
      {"log-viewer", sceneLogViewer},
      {"archived", sceneArchived},
      {"invitations", sceneInvitations},
      {"call-calling", sceneCallCalling},
      {"call", sceneCall},
      {"call-muted", sceneCallMuted},
      {"call-leaving", sceneCallLeaving},
      {"minors-warning", sceneMinorsWarning},
  };
  // Held in a variable because insert needs the begin and end of one and the same vector; two
  // calls would give iterators into different ones.
  auto setup = KRATourAccountSetupEntries();
  entries.insert(entries.end(), setup.begin(), setup.end());
  entries.push_back({"calls", sceneCalls});
  entries.push_back({"compose-contact", sceneComposeContact});
  // The people screens come after the conversations'.
  for (auto& entry : KRATourPeopleEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourIncomingCallEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourSignInEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourSettingsPagesEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourSettingsEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourCallScreenEntries()) entries.push_back(std::move(entry));
  for (auto& entry : KRATourSettingsAccountsEntries()) entries.push_back(std::move(entry));
  // Stays last, as the tour is meant to end with the refreshing list; new groups go above this
  // line.
  for (auto& entry : KRATourPeopleRefreshEntries()) entries.push_back(std::move(entry));
  return entries;
}
