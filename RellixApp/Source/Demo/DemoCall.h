// The main job's group voice call, through the model: the account rings a
// conversation and joins its call, or waits for a ring (a remote
// notification's payload, which the call room stand-in keeps since there is
// no push network here) and answers it through the model root. In the call
// it says who is in it, who speaks (the call's speaker monitor), how the
// audio goes (packets, loss, jitter, level) and, once the call has run for
// its time with someone else in it, which tones it heard and at what SNR;
// then it leaves. A video call also sends the camera and reads back the
// frame numbers of what it renders (DemoVideo.h). The figures can also go
// to a JSON file, rewritten with each report.
//
// Main queue: every method and every answer; the ring poll runs on a
// helper thread of its own and posts what it finds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "RellixApp/Source/Demo/CallSound.h"
#include "RellixApp/Source/Demo/StandinControl.h"

class KRCAsyncQueues;
class KRMConversation;
class KRMLiveTavlo;
class KRMRoot;
class KRMTavloInvite;
class KRMUserClient;
class DemoCallObserver;
class DemoCaptureTimes;
class DemoVideo;

struct DemoCallOptions {
  std::string account;        // this instance's e-mail address
  std::string ringsUrl;       // the call room stand-in's control URL (loopback http)
  std::string controlToken;   // what that endpoint asks for (the stand-ins' control token)
  double toneHz = 440;        // the synthetic microphone's tone ...
  int talkTurn = 0;           // ... in this turn ...
  int talkTurns = 2;          // ... of this many
  int64_t seconds = 15;       // measured with someone else in the call
  int64_t ringWaitSeconds = 90;
  int64_t answerAfterSeconds = 0;  // a ring rings this long before the answer
  std::string figuresFile;    // the figures as JSON at the end, when given
  // How often the figures are said (and written): a test that watches
  // them hears of a change sooner.
  int64_t figuresEverySeconds = 5;
  bool forceSynthetic = false;
  // A video call: the camera goes out and every participant's picture is
  // watched and its frame numbers read back (DemoVideo.h); the figures
  // also take the other instance's figures file for its camera clock.
  bool video = false;
  std::string peerFiguresFile;
  std::shared_ptr<DemoCaptureTimes> captureTimes;  // the camera's stamps, when it is stamped
  // The window's call page, when there is one: it shows the call (entering
  // it and starting its media and sound), and its hang-up leaves it. Show
  // answers false when no page took the call; the demo then drives it.
  std::function<bool(const std::shared_ptr<KRMTavlos>& call)> showCallPage;
  std::function<bool()> leaveCallPage;
  // The window's root, handed a ring as the platform hands a remote
  // notification over: its incoming-call screen takes the user's answer
  // and opens the call page on Answer. False when no window took it; the
  // demo then answers the ring itself.
  std::function<bool(const plat::Dictionary& payload)> showRingInWindow;
};

// One line of the call's audio: what came from one participant.
struct DemoCallReceiver {
  std::string name;
  int packets = 0;
  int lost = 0;
  int jitterMs = 0;
  int level = 0;
};

class DemoCall : public std::enable_shared_from_this<DemoCall> {
 public:
  // Sets up the sound (ALSA with a sound card, else the synthetic device);
  // null with `why` when it cannot.
  static std::shared_ptr<DemoCall> make(std::shared_ptr<KRCAsyncQueues> queues, const DemoCallOptions& options,
                                        std::string* why);
  ~DemoCall();

  using Done = std::function<void(bool ok, const std::string& why)>;
  // Rings the conversation's people and joins its call.
  void place(const std::shared_ptr<KRMUserClient>& client, const std::shared_ptr<KRMConversation>& conversation,
             Done done);
  // Waits for a ring of this account and answers it.
  void answer(const std::shared_ptr<KRMRoot>& root, Done done);
  // Leaves the call (if in one) and stops the ring poll.
  void stop();

  // The call's conversation, once known.
  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  // What was measured, once done.
  const CallSoundMeasure& heard() const { return heard_; }
  const std::vector<std::string>& speakers() const { return speakers_; }
  const std::vector<int32_t>& states() const { return states_; }

  // Observer messages (main queue).
  void stateChanged(int32_t state);
  void peopleChanged();
  void callFailed(int32_t code);
  void liveTavloChanged();
  // A remote mute or a media block in the room, as "muted: A muted B".
  void sayRoomAction(const std::shared_ptr<KRMTavloParticipant>& actor, const std::string& action,
                     const std::shared_ptr<KRMTavloParticipant>& subject);

 private:
  DemoCall() = default;
  void pollRings(size_t seen);
  void ringArrived(const plat::Dictionary& payload);
  void join(const std::shared_ptr<KRMTavlos>& call, const std::shared_ptr<KRMConversation>& conversation);
  // Follows a call the window's incoming-call screen answers (or not).
  void followAnsweredInWindow(const std::shared_ptr<KRMTavlos>& call,
                              const std::shared_ptr<KRMConversation>& conversation);
  void sample();
  void finish();
  void end(bool ok, const std::string& why);
  void writeFigures();
  void sayLiveCall();
  std::string nameOf(const std::shared_ptr<KRMTavloParticipant>& participant) const;
  std::vector<std::string> names() const;

  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoCallOptions options_;
  std::shared_ptr<CallSound> sound_;
  StandinControl rings_;
  std::thread ringPoll_;
  // The poll thread's go-on flag: cleared to stop it.
  std::shared_ptr<std::atomic<bool>> polling_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::shared_ptr<KRMRoot> root_;
  std::shared_ptr<KRMTavlos> call_;
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRMLiveTavlo> liveTavlo_;
  std::shared_ptr<DemoCallObserver> observer_;
  std::shared_ptr<DemoVideo> video_;
  Done done_;
  bool ended_ = false;
  // The window's call page drives the call (its entry, its media, its exit).
  bool pageShown_ = false;
  bool leaving_ = false;  // this side's own leave, after the measure
  std::vector<int32_t> states_;
  std::vector<std::string> lastPeople_;
  std::string lastLivePeople_;
  bool liveLinePending_ = false;
  // The highest levels since the last audio report: sent, and by receiver.
  int sendPeak_ = 0;
  std::map<std::string, int> receivePeaks_;
  std::vector<std::string> liveAtFinish_;
  std::vector<std::string> speakers_;
  int64_t hearingSinceNanos_ = 0;
  int64_t measuringSinceNanos_ = 0;
  int64_t lastFiguresNanos_ = 0;
  int packetsSent_ = 0;
  std::vector<DemoCallReceiver> receivers_;
  CallSoundMeasure heard_;
};
