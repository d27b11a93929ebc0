/*
 * Keeps a banner in step with the call that is live in a conversation. A change in the
 * conversation or the call reaches the model, which fetches or drops its live call and then runs
 * its single change handler; the controller answers by reading the model again and showing or
 * hiding the view. While shown with a known start time, the view runs its own clock through
 * delayed blocks, each scheduling the next. The handler has to be set before the start time or the
 * people are first read, because a call fetched earlier is not observed.
 */
#include "RellixApp/Source/Conversations/KRAConversationLiveTavloViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"
#include "Platform/UI/GestureRecognizer.h"

namespace {

constexpr int32_t kUpArrowIcon = 69;
constexpr int64_t kTickNanos = 1000000000;

using LiveTavloFetch = std::function<std::shared_ptr<KRMLiveTavlo>(const std::shared_ptr<KRMConversation>&)>;

// Observes the conversation (its flag changes with its metadata; a call
// event or leaving it may end the call) and, while a call is live, the
// live call (its start and its people come later).
class ConversationLiveTavlo : public KRAConversationLiveTavloModel,
                              public KRMConversationObserver,
                              public KRMLiveTavloObserver,
                              public std::enable_shared_from_this<ConversationLiveTavlo> {
 public:
  ConversationLiveTavlo(std::shared_ptr<KRMConversation> conversation, LiveTavloFetch fetch)
      : conversation_(std::move(conversation)), fetch_(std::move(fetch)) {}
  ~ConversationLiveTavlo() override {
    if (liveTavlo_) liveTavlo_->removeObserver(observerSelf_.lock());
  }
  bool hasActiveTavlo() const override { return conversation_ && conversation_->hasActiveTavlo(); }
  std::optional<plat::Date> tavloStartTime() const override {
    const auto live = liveTavlo();
    return live ? live->startTime() : std::nullopt;
  }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override {
    const auto live = liveTavlo();
    return live ? live->tavloParticipantPersons() : std::vector<std::shared_ptr<KRMPerson>>{};
  }
  // Observation begins here and not in the constructor, because shared_from_this works only once a
  // shared_ptr owns the object. Later calls replace the handler and leave the one registration
  // with the conversation as it is.
  void setChangeHandler(std::function<void()> changed) override {
    changed_ = std::move(changed);
    if (!observing_ && conversation_) {
      observing_ = true;
      observerSelf_ = shared_from_this();
      conversation_->addObserver(shared_from_this());
    }
  }

  void conversationChangedMetadata(const ConversationRef&) override { tell(); }
  void conversationWasLeft(const ConversationRef&) override { tell(); }
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& event) override {
    // Events of other types are passed over, so an ordinary chat message causes no refresh.
    if (event && event->eventType() == KRMConversationEventTypeTavlo) tell();
  }
  void liveTavloDidChange(const std::shared_ptr<KRMLiveTavlo>&) override { tell(); }

 private:
  // The live call while the conversation has one (fetched and observed on
  // first use), none after.
  std::shared_ptr<KRMLiveTavlo> liveTavlo() const {
    // The const getters come through here, so the cast lets them fill and clear the cached call.
    auto* self = const_cast<ConversationLiveTavlo*>(this);
    // The conversation's flag decides, not the cached call: once it is off, the start time and the
    // people read as absent even if the call object still has them.
    if (!hasActiveTavlo()) {
      if (self->liveTavlo_ && observing_) self->liveTavlo_->removeObserver(observerSelf_.lock());
      self->liveTavlo_.reset();
      return nullptr;
    }
    // A fetch that returned null leaves the cache empty, so it is tried again at the next read.
    if (!self->liveTavlo_ && fetch_) {
      self->liveTavlo_ = fetch_(conversation_);
      // observerSelf_ is empty until setChangeHandler has run; without the observing_ check a null
      // observer would be registered.
      if (self->liveTavlo_ && observing_) self->liveTavlo_->addObserver(observerSelf_.lock());
    }
    return liveTavlo_;
  }
  // The cache is brought up to date before the handler runs, so a call that has just begun is
  // fetched and observed even if the handler reads nothing but the flag.
  void tell() {
    liveTavlo();  // an ended call is let go
    if (changed_) changed_();
  }

  std::shared_ptr<KRMConversation> conversation_;
  LiveTavloFetch fetch_;
  std::shared_ptr<KRMLiveTavlo> liveTavlo_;
  std::function<void()> changed_;
  std::weak_ptr<ConversationLiveTavlo> observerSelf_;
  bool observing_ = false;
};

}  // namespace

std::shared_ptr<KRAConversationLiveTavloModel> KRAConversationLiveTavloModelForConversation(
    const std::shared_ptr<KRMConversation>& conversation, LiveTavloFetch fetch) {
  if (!fetch)
    fetch = [](const std::shared_ptr<KRMConversation>& c) -> std::shared_ptr<KRMLiveTavlo> {
      // Without a conversation or a KRMUserClient there is no live call to read. The banner can
      // still be shown by the conversation's flag, but then has no running time and no avatars.
      auto userClient = c ? std::dynamic_pointer_cast<KRMUserClient>(c->userClient()) : nullptr;
      return userClient ? KRMLiveTavlo::fetchLiveTavloForConversation_userClient(c, userClient) : nullptr;
    };
  return std::make_shared<ConversationLiveTavlo>(conversation, std::move(fetch));
}

// Splits whole seconds into fields: 75 gives "1:15", 3599 gives "59:59" and 3725 gives "1:02:05",
// where the minutes are 62 - 60 * 1 = 2. A negative count, as from a start time slightly ahead of
// this device's clock, reads as "0:00".
std::string KRAConversationLiveTavloTimeText(int64_t s) {
  if (s < 0) s = 0;
  char text[32];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 - 60 * (s / 3600)), static_cast<int>(s % 60));
  return text;
}

std::shared_ptr<KRAConversationLiveTavloView> KRAConversationLiveTavloView::initWithFrame(plat::Rect frame) {
  auto view = plat::View::make<KRAConversationLiveTavloView>(frame);
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationLiveTavloBarBackground));
  const plat::Color text = KRAColorForRole(KRAColorRole::kraConversationLiveTavloBarText);
  view->participantFilmstrip_ = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect{});
  view->participantFilmstrip_->setHorizontalGap(4);
  view->participantFilmstrip_->setOverflowPersonCountFont(KRAFonts::fontForRole(KRAFontRole::kraLiveTavloOverflowLabel));
  view->participantFilmstrip_->setOverflowPersonCountTextColor(text);
  view->participantFilmstrip_->setLayoutHorizontalDirection(2);
  view->tavloTimerLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->tavloTimerLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  view->tavloTimerLabel_->setTextAlignment(plat::TextAlignment::Right);
  view->tavloTimerLabel_->setTextColor(text);
  view->tavloTimerLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraLiveTavloBarTimer));
  view->instructions_ = plat::Label::labelWithFrame(plat::Rect{});
  view->instructions_->setText(KRAStrings::stringForId(KRAStringId::live_video_call_message));
  view->instructions_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  view->instructions_->setTextColor(text);
  view->instructions_->setFont(KRAFonts::fontForRole(KRAFontRole::kraLiveTavloBarTitle));
  view->upArrowView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForIconId(kUpArrowIcon));
  // The arrow gets its size here, once; layoutSubviews takes the size from this frame and only
  // moves it.
  view->upArrowView_->setFrame(plat::Rect{{0, 0}, view->upArrowView_->sizeThatFits(plat::Size{})});
  view->addSubview(view->participantFilmstrip_);
  view->addSubview(view->tavloTimerLabel_);
  view->addSubview(view->instructions_);
  view->addSubview(view->upArrowView_);
  return view;
}

void KRAConversationLiveTavloView::updateParticpantPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) {
  participantFilmstrip_->setPersons_withAvatarType(persons, 0);
  // The filmstrip's width depends on the people in it, so it has to be measured again.
  setNeedsLayout();
}

void KRAConversationLiveTavloView::startTimer() {
  // Each refresh during a call comes through here; without this check each would start a further
  // chain of ticks beside the running one.
  if (isTimerRunning_) return;
  isTimerRunning_ = true;
  updateTavloTimer();
}

// One tick: it writes the label and then schedules the next tick, so the chain lasts until a tick
// finds the timer stopped or the view gone.
void KRAConversationLiveTavloView::updateTavloTimer() {
  if (!isTimerRunning_) return;
  updateTavloTimeLabel();
  std::weak_ptr<KRAConversationLiveTavloView> weak =
      weakSelf<KRAConversationLiveTavloView>();
  // Stopping takes effect at the next tick.
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kTickNanos, [weak] {
    if (auto self = weak.lock()) self->updateTavloTimer();
  });
}

void KRAConversationLiveTavloView::updateTavloTimeLabel() {
  // A copy, because the label's text is replaced before the two lengths are compared.
  const std::string old = tavloTimerLabel_->text();
  std::string text;
  // The interval to a past date is negative, hence the sign change: a start 75.9 seconds ago gives
  // 75 and "1:15". With no start time the label is emptied.
  if (tavloStartTime_)
    text = KRAConversationLiveTavloTimeText(static_cast<int64_t>(std::trunc(-tavloStartTime_->timeIntervalSinceNow())));
  tavloTimerLabel_->setText(text);
  // Layout is asked for only when the number of characters changes, as from "9:59" to "10:00", and
  // not at every tick.
  if (text.size() != old.size()) setNeedsLayout();
}

// Works from the title down, as its height t places the row below. In a 320 by 60 banner with a
// title 17 high and a timer 30 wide, the title starts at (11, 9), the timer at x = 11 + 298 - 30 =
// 279 and y = 26, and the filmstrip at x = 11 with at most 298 - 40 = 258 of width and 23 of
// height. That leaves 10 between filmstrip and timer, and 11 below the filmstrip.
void KRAConversationLiveTavloView::layoutSubviews() {
  const plat::Rect b = bounds();
  const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
  const plat::Size title = instructions_->sizeThatFits(plat::Size{w - 22, h - 20});
  const float t = std::min(title.height, h - 20);
  instructions_->setFrame(plat::Rect{{x + 11, y + 9}, {std::min(title.width, w - 22), t}});
  const plat::Size timer = tavloTimerLabel_->sizeThatFits(plat::Size{w - 22, h});
  const float timerWidth = std::min(timer.width, w - 22);
  const float timerHeight = std::min(timer.height, h - (t + 9) - 11);
  tavloTimerLabel_->setFrame(plat::Rect{{x + 11 + (w - 22) - timerWidth, y + t + 9}, {timerWidth, timerHeight}});
  const float available = w - 22 - (timerWidth + 10);
  const plat::Size strip = participantFilmstrip_->sizeThatFits(plat::Size{available, h - 20 - t});
  participantFilmstrip_->setFrame(plat::Rect{{x + 11, y + t + 9}, {std::min(strip.width, available), h - 20 - t}});
  // Above the banner's top edge, pointing at the call button.
  const plat::Size arrow = upArrowView_->frame().size;
  // This frame lies outside the view's bounds, so the arrow shows only as long as neither the
  // banner nor a view above it clips its subviews.
  upArrowView_->setFrame(plat::Rect{{x + w - 12 - arrow.width, y - arrow.height}, arrow});
}

std::shared_ptr<KRAConversationLiveTavloViewController> KRAConversationLiveTavloViewController::initWithModel(
    std::shared_ptr<KRAConversationLiveTavloModel> model) {
  // Built with new because the constructor is protected, which std::make_shared cannot reach.
  std::shared_ptr<KRAConversationLiveTavloViewController> controller(new KRAConversationLiveTavloViewController());
  controller->model_ = std::move(model);
  return controller;
}

void KRAConversationLiveTavloViewController::loadView() {
  view_ = KRAConversationLiveTavloView::initWithFrame(plat::Rect{});
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  std::weak_ptr<KRAConversationLiveTavloViewController> weak =
      weakSelf<KRAConversationLiveTavloViewController>();
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->didTapLiveTavloBar();
  });
  view_->addGestureRecognizer(tap);
  setView(view_);
  if (model_)
    model_->setChangeHandler([weak] {
      if (auto self = weak.lock()) self->updatedTavloForConversation();
    });
  // Runs after the handler is set: this refresh may fetch the live call, and the model observes a
  // call only once it has been given a handler. It also gives the banner its first shown or hidden
  // state.
  updatedTavloForConversation();
}

void KRAConversationLiveTavloViewController::didTapLiveTavloBar() {
  KRFHandleAction_withObject(self<plat::ViewController>(), "didSelectSwitchToTavlo",
                             nullptr);
}

void KRAConversationLiveTavloViewController::updatedTavloForConversation() {
  // Conversation events can arrive before loadView has made the view; loadView does its own
  // refresh at the end.
  if (!view_) return;
  const bool wasHidden = view_->isHidden();
  // Equality here means the visibility is about to flip: hidden while a call is live, or visible
  // while none is. Only then does the parent need to lay out again, to make or take back the
  // banner's room.
  if (auto parent = view_->superview(); parent && wasHidden == isLiveTavloBarShown()) parent->setNeedsLayout();
  if (isLiveTavloBarShown()) {
    view_->setHidden(false);
    // The start may not be known yet. The banner then appears without a running clock, and a later
    // change of the call brings control back here to start it.
    if (auto start = model_->tavloStartTime()) {
      view_->setTavloStartTime(start);
      view_->startTimer();
    }
    view_->updateParticpantPersons(model_->tavloParticipantPersons());
  } else {
    view_->setHidden(true);
    view_->stopTimer();
  }
}

void KRAConversationLiveTavloViewController::conversation_receivedNewEvent(const ConversationRef&,
                                                                          const KRMEventRef& event) {
  if (event && event->eventType() == KRMConversationEventTypeTavlo) updatedTavloForConversation();
}
