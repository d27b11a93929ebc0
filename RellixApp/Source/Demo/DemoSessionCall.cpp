#include "RellixApp/Source/Demo/DemoSession.h"

#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosLocalVideoCapturer.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "RellixApp/Source/Demo/DemoCall.h"
#include "RellixApp/Source/Demo/DemoCaptureTimes.h"
#include "RellixApp/Source/Demo/DemoStampedCamera.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"

using namespace demo_session;

// The call mode: the account rings its new group and joins the call, or
// waits for a ring and answers it; afterwards the list shows the call's
// events.

namespace {

// How long the list waits for the call's last events after leaving: the
// end comes once the last member has left too.
constexpr int64_t kCallEventsWait = 30 * kSecond;

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

}  // namespace

void DemoSession::setUpCallServices(KRMRootServiceSettings* settings) {
  if (!options_.roomServiceJid.empty()) settings->xmppRoomServiceJid = options_.roomServiceJid;
  // Services on this machine: there is no public STUN server to ask, and
  // every address the call needs is on loopback.
  if (isLoopback(settings->xmppHost)) {
    KRMTavlosMediaSettings media = KRMTavlosGetMediaSettings();
    media.stunServerHost.clear();
    KRMTavlosSetMediaSettings(media);
  }
  if (options_.syntheticCamera) {
    KRMTavlosMediaSettings media = KRMTavlosGetMediaSettings();
    media.cameraSource = KRMTavlosCameraSource::machine(KRMTavlosLocalVideoCapturer::kMaxFrameRate, true);
    KRMTavlosSetMediaSettings(media);
  }
}

bool DemoSession::setUpCall(std::string* why) {
  if (options_.call && options_.others.empty()) {
    *why = "--call rings the group of the two others (--other twice)";
    return false;
  }
  DemoCallOptions options;
  options.account = options_.account;
  options.ringsUrl = options_.ringsUrl;
  options.controlToken = controlToken_;
  options.answerAfterSeconds = options_.answerAfterSeconds;
  options.toneHz = options_.toneHz;
  options.talkTurn = options_.talkTurn;
  options.talkTurns = options_.talkTurns;
  options.seconds = options_.callSeconds;
  options.figuresFile = options_.callFiguresFile;
  options.figuresEverySeconds = options_.figuresEverySeconds;
  options.forceSynthetic = options_.syntheticSound;
  options.video = options_.video;
  options.peerFiguresFile = options_.peerFiguresFile;
  if (options_.syntheticCamera || options_.video) {
    KRMTavlosMediaSettings media = KRMTavlosGetMediaSettings();
    if (options_.syntheticCamera || !media.cameraSource.makeDevice) {
      media.cameraSource =
          KRMTavlosCameraSource::machine(KRMTavlosLocalVideoCapturer::kMaxFrameRate, options_.syntheticCamera);
    }
    if (options_.video) {
      // The camera's own stamp of each picture goes into the figures, for
      // timing it to the other side's screen.
      auto times = std::make_shared<DemoCaptureTimes>();
      auto makeDevice = media.cameraSource.makeDevice;
      media.cameraSource.makeDevice = [makeDevice, times](plat::CameraPosition position)
          -> std::unique_ptr<plat::CaptureDevice> {
        std::unique_ptr<plat::CaptureDevice> inner = makeDevice(position);
        if (!inner) return nullptr;
        return std::make_unique<DemoStampedCamera>(std::move(inner), times);
      };
      options.captureTimes = times;
    }
    KRMTavlosSetMediaSettings(media);
  }
  options.showCallPage = options_.showCallPage;
  options.leaveCallPage = options_.leaveCallPage;
  options.showRingInWindow = options_.showRingInWindow;
  call_ = DemoCall::make(queues_, options, why);
  return call_ != nullptr;
}

void DemoSession::startCall() {
  step_ = Step::Sending;
  callSinceMicros_ = nowMicros();
  callConversation_ = group_;
  std::weak_ptr<int> alive = alive_;
  call_->place(client_, group_, [this, alive](bool ok, const std::string& why) {
    if (alive.lock()) callEnded(ok, why);
  });
}

void DemoSession::waitForCall() {
  step_ = Step::Receiving;
  callSinceMicros_ = nowMicros();
  std::weak_ptr<int> alive = alive_;
  call_->answer(root_, [this, alive](bool ok, const std::string& why) {
    if (alive.lock()) callEnded(ok, why);
  });
}

void DemoSession::callEnded(bool ok, const std::string& why) {
  if (!ok) return didFail(why);
  if (!callConversation_) callConversation_ = call_->conversation();
  if (options_.call) keepGroup("call", callConversation_);
  say("rellix: the call is over; waiting for its events in the conversation");
  waitForCallEvents(nowNanos());
}

// The conversation's call ends when its last member leaves; its events
// come by push. The list is printed once the store holds this call's end
// (the conversation's "call" flag is not kept for a group this account
// was only invited to), or after a while.
void DemoSession::waitForCallEvents(int64_t since) {
  if (failed_) return;
  if (!callConversation_ || nowNanos() - since > kCallEventsWait) {
    if (callConversation_) say("rellix: the call's end has not come; listing what came");
    step_ = Step::Showing;
    return showConversations(true);
  }
  std::weak_ptr<int> alive = alive_;
  callConversation_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, kShownEvents,
      [this, alive, queues = queues_, since, after = callSinceMicros_](
          int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        // The events' times are the sync queue's to read.
        queues->dispatchOnSyncQueue([this, alive, queues, since, after, code, events] {
          bool ended = false;
          for (const auto& event : events) {
            ended = ended || (std::dynamic_pointer_cast<KRMConversationTavloEvent>(event) && event->syncTimestamp() > after);
          }
          queues->dispatchOnMainQueue([this, alive, since, code, ended] {
            if (!alive.lock() || failed_) return;
            if (code == 0 && ended) {
              step_ = Step::Showing;
              return showConversations(true);
            }
            later(kPollInterval, [this, since] { waitForCallEvents(since); });
          });
        });
      });
}
