// The one-second answer goal, as the user sees it: the application's
// screens in a real window (the desktop's display or an Xvfb started here),
// signed in as the demo account by the demo session against the stand-ins,
// prosody and the push component on loopback, with Alex's chat open. Each
// send types a message into the chat page's input bar and presses Enter;
// it is timed from the Enter to the first frame presented with Alex's
// answer in the table (the stand-ins' answerer: typing for 0.3 s, then its
// reply), and counted as pushed when the reply reached the user client over
// the push channel. Goal: within 1 s. Printed: p50 and p99 over the sends,
// and where the time goes from the server's event times (the stand-ins'
// clock is this machine's): Enter to the message stored, stored to the
// answer stored (the answerer), the answer stored to drawn (the push path
// and the frame).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventInputView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsTableViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Demo/DemoSession.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "benchmarks/support/ScreenWindow.h"
#include "benchmarks/support/XvfbDisplay.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

constexpr int kSends = 40;

using Clock = std::chrono::steady_clock;

double secondsSinceEpoch() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The first view under `root` of type T for which `accept` holds.
template <class T>
std::shared_ptr<T> findView(const std::shared_ptr<plat::View>& root, const std::function<bool(T&)>& accept) {
  if (!root) return nullptr;
  if (auto view = std::dynamic_pointer_cast<T>(root); view && accept(*view)) return view;
  for (const auto& child : root->subviews())
    if (auto found = findView<T>(child, accept)) return found;
  return nullptr;
}

// Whether `view`, found in `window`'s tree, is on screen: it and the views
// holding it shown, and at least partly inside the visible part of the
// table that holds it.
bool onScreen(const std::shared_ptr<plat::View>& view, const std::shared_ptr<plat::Window>& window) {
  if (!view) return false;
  std::shared_ptr<plat::View> table;
  for (auto at = view; at; at = at->superview()) {
    if (at->isHidden()) return false;
    if (!table && std::dynamic_pointer_cast<plat::TableView>(at)) table = at;
  }
  const plat::Rect rect = view->convertRect_toView(view->bounds(), window);
  const plat::Rect visible = table ? table->convertRect_toView(table->bounds(), window) : window->bounds();
  return rect.origin.y < visible.origin.y + visible.size.height && rect.origin.y + rect.size.height > visible.origin.y;
}

// The services, the signed-in application and its window, made once.
struct World {
  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::PushComponent> push;
  std::unique_ptr<DemoSession> session;
  std::shared_ptr<KRAApplicationDelegate> delegate;
  std::shared_ptr<plat::Window> window;
  std::unique_ptr<plat::DisplayWindow> shown;
  std::shared_ptr<KRAConversationEventsTableViewController> chatTable;  // Alex's chat's events table
  std::string alexConversation;
  std::string error;
  bool ok = false;

  World() { ok = start(); }
  ~World() {
    if (window) window->setRootViewController(nullptr);
    shown.reset();
    if (session) session->stop();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    plat::pumpMainQueueUntilIdle();
    session.reset();
    delegate.reset();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    plat::pumpMainQueueUntilIdle();
    push.reset();
    prosody.Stop();
  }

  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  // The application's loop, as the display window runs it: events, a
  // main-loop turn, a frame when anything changed, a wait for work of at
  // most a frame. Until `done` holds after a presented frame (true) or
  // `seconds` pass (false).
  bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (!shown->handleEvents()) return false;
      int64_t next = plat::Clock::kForever;
      if (plat::MainLoop::runTurn(next)) {
        shown->present();
        if (done()) return true;
      }
      plat::MainLoop::waitForWork(std::min(next, plat::Clock::monotonicNanos() + 16000000));
    }
    return false;
  }

  // The row of a chat message whose text is `text`, on screen, with its
  // bubble shown unless `anyBubble` (a new row's bubble shows once its
  // avatar has slid in).
  std::shared_ptr<KRAConversationEventChatMessageTableCellView> messageRow(const std::string& text,
                                                                          bool anyBubble = false) {
    auto row = findView<KRAConversationEventChatMessageTableCellView>(
        window, [&](KRAConversationEventChatMessageTableCellView& cell) {
          auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(cell.chatEvent());
          return chat && chat->chatEventContent() && chat->chatEventContent()->plainText() == text &&
                 (anyBubble || cell.isChatBubbleShown());
        });
    return row && onScreen(row, window) ? row : nullptr;
  }

  bool start() {
    if (!standins.ok()) return fail("the stand-ins did not start");
    if (!vesk::test::StartPushPeers(standins, prosody, &push, &error)) return false;
    const std::string control = standins.control();
    for (const auto& [email, name, password] :
         {std::tuple<std::string, std::string, std::string>{"demo@rellix.test", "Demo User", "demo-secret"},
          {"alex@rellix.test", "Alex Rivera", "alex-secret"},
          {"sam@rellix.test", "Sam Chen", "sam-secret"}}) {
      vesk::test::Control(control + "/people", "POST",
                          nlohmann::json{{"email", email}, {"password", password}, {"displayName", name}}.dump());
      vesk::test::Control(control + "/people/" + email, "POST", R"({"configBits": {"5": true, "6": true}})");
    }
    auto made = vesk::test::Control(control + "/conversations", "POST",
                                    R"({"creator":"alex@rellix.test","type":1,"participants":["demo@rellix.test"],)"
                                    R"("status":"active"})");
    if (!made.is_object() || !made.contains("id")) return fail("the stand-ins made no conversation: " + made.dump());
    alexConversation = made["id"].get<std::string>();
    vesk::test::Control(control + "/conversations/" + alexConversation + "/messages", "POST",
                        R"({"sender":"alex@rellix.test","text":"Are you on here yet?"})");
    vesk::test::Control(control + "/answerers", "POST", R"({"people": ["alex@rellix.test"]})");

    // The main job's start-up, in this process: the demo session signs
    // in and stays online; the shell shows its root in a window.
    ::setenv("RELLIX_DEMO_PASSWORD", "demo-secret", 1);
    DemoSessionOptions options;
    options.addressesFile = standins.stateDir() + "/addresses.json";
    options.xmppServer = "127.0.0.1:" + std::to_string(prosody.clientPort());
    options.pushSenderJid = "push.rellix.test";
    options.xmppCAFile = prosody.caFile();
    options.account = "demo@rellix.test";
    options.stay = true;
    session = std::make_unique<DemoSession>(KRCSharedAsyncQueues());
    if (!session->start(options)) return fail("the demo session did not start");
    auto root = session->root();
    KRAApplicationDelegate::Parts parts;
    parts.makeModelRoot = [root](bool) { return root; };
    parts.modelRootIsShared = true;
    parts.makeRootViewController = [](const std::shared_ptr<KRMRoot>& r) -> std::shared_ptr<plat::ViewController> {
      return KRAPhoneRootViewController::initWithModelRoot(r);
    };
    delegate = KRAApplicationDelegate::delegateWithParts(std::move(parts));
    auto app = plat::ScreenApplication::sharedApplication();
    app->setDelegate(delegate);
    if (!app->finishLaunchingWithOptions({})) return fail("the application did not launch");
    window = app->keyWindow();
    shown = window ? plat::DisplayWindow::open(window, "bench answer", 2) : nullptr;
    if (!shown) return fail("the window did not open");

    // Alex's row in the list, then his chat.
    std::shared_ptr<KRAConversationTableCellView> alexRow;
    auto alexs = [&] {
      alexRow = findView<KRAConversationTableCellView>(window, [&](KRAConversationTableCellView& cell) {
        return cell.conversation() && cell.conversation()->conversationId().value() == alexConversation;
      });
      return alexRow && onScreen(alexRow, window);
    };
    if (!runUntil(alexs, 90)) return fail("Alex's conversation never showed in the list");
    runUntil([] { return false; }, 1);  // the list settles
    const std::string first = "Are you on here yet?";
    for (int attempt = 0; attempt < 3 && !messageRow(first); ++attempt) {
      if (!alexs()) break;
      const plat::Rect rect = alexRow->convertRect_toView(alexRow->bounds(), window);
      plat::InputScript(window).tap({rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2});
      runUntil([&] { return messageRow(first) != nullptr; }, 10);
    }
    if (!messageRow(first)) return fail("Alex's chat did not open");
    runUntil([] { return false; }, 1);  // the page has slid in
    for (std::shared_ptr<plat::View> at = messageRow(first); at && !chatTable; at = at->superview())
      chatTable = std::dynamic_pointer_cast<KRAConversationEventsTableViewController>(at->viewController());
    if (!chatTable) return fail("Alex's chat has no events table");
    auto bar = findView<KRAConversationEventInputView>(window, [](auto&) { return true; });
    if (!bar || !bar->messageEntryField()->becomeFirstResponder()) return fail("the input bar took no typing");
    return true;
  }
};

World* g_world = nullptr;

struct Send {
  std::string text;
  double enterAt = 0;  // the machine's clock, seconds
  double seconds = 0;  // Enter to drawn
  double rowSeconds = 0;  // Enter to its row first in a frame (the bubble still hidden)
  double modelSeconds = 0;  // Enter to the answer's event in the model, seen at a frame
  bool heldByTable = false;  // the table's updates were paused (it was animating) then
  double mineSeconds = 0;  // Enter to the bubble of the user's own message shown (it then grows for 0.3 s)
  bool pushed = false;
};
std::vector<Send> g_sends;

void BM_SendToAnswerDrawn(benchmark::State& state) {
  World& w = *g_world;
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  plat::InputScript script(w.window);
  for (auto _ : state) {
    Send send;
    send.text = "ping " + std::to_string(g_sends.size() + 1) + ".";
    const std::string answer = "Alex here: got \"" + send.text + "\"";
    script.type(send.text);
    send.enterAt = secondsSinceEpoch();
    const auto enter = Clock::now();
    script.pressReturn();
    auto drawn = [&] {
      if (send.mineSeconds == 0 && w.messageRow(send.text))
        send.mineSeconds = std::chrono::duration<double>(Clock::now() - enter).count();
      if (send.modelSeconds == 0)
        for (const auto& line : w.session->stayedEventLines())
          if (line.find(answer) != std::string::npos) {
            send.modelSeconds = std::chrono::duration<double>(Clock::now() - enter).count();
            send.heldByTable = w.chatTable->areTableUpdatesPaused();
          }
      if (send.rowSeconds == 0 && w.messageRow(answer, true))
        send.rowSeconds = std::chrono::duration<double>(Clock::now() - enter).count();
      return w.messageRow(answer) != nullptr;
    };
    if (!w.runUntil(drawn, 15)) {
      state.SkipWithError(("no answer drawn for " + send.text).c_str());
      break;
    }
    send.seconds = std::chrono::duration<double>(Clock::now() - enter).count();
    state.SetIterationTime(send.seconds);
    // Told apart from a sync by the push channel's own record: a push that
    // named the answer's event. (Staying online, the demo session prints
    // the event as it reaches the store, not the push that brought it.)
    auto row = w.messageRow(answer);
    auto chat = row ? std::dynamic_pointer_cast<KRMConversationChatEvent>(row->chatEvent()) : nullptr;
    const std::string eventId = chat ? chat->syncEventId() : std::string();
    auto pushed = [&] { return !eventId.empty() && w.session->wasPushed(eventId); };
    plat::pumpMainQueueUntil(pushed, 2LL * 1000000000LL);
    send.pushed = pushed();
    g_sends.push_back(send);
    // The answerer's typing stops after its reply; the next send waits for
    // that, so each answer is to one message.
    w.runUntil([] { return false; }, 0.5);
  }
  std::vector<double> times;
  size_t pushedCount = 0;
  for (const auto& s : g_sends) {
    times.push_back(s.seconds * 1000);
    pushedCount += s.pushed;
  }
  state.counters["p50_ms"] = bench::percentile(times, 50);
  state.counters["p99_ms"] = bench::percentile(times, 99);
  state.counters["pushed"] = static_cast<double>(pushedCount);
}
BENCHMARK(BM_SendToAnswerDrawn)->Iterations(kSends)->UseManualTime()->Unit(benchmark::kMillisecond);

// The server's times of each send's message and answer, from the stand-ins'
// view of Alex's conversation; printed as the three legs' medians.
void printLegs(World& w) {
  auto view = vesk::test::Control(w.standins.control() + "/conversations/" + w.alexConversation +
                                      "?as=demo@rellix.test",
                                  "GET");
  if (!view.is_object() || !view.contains("view")) return;
  auto timeOf = [&](const std::string& needle, bool answer) {
    for (const auto& event : view["view"]["eventArray"]) {
      const std::string text = event.dump();
      if (text.find(needle) == std::string::npos || (text.find("Alex here") != std::string::npos) != answer) continue;
      const auto& t = event["timestamp"];
      return (t.is_string() ? std::stod(t.get<std::string>()) : static_cast<double>(t.get<int64_t>())) / 1e6;
    }
    return 0.0;
  };
  std::vector<double> stored, answered, model, row, bubble, afterMine;
  size_t held = 0;
  for (const auto& s : g_sends) {
    const double mine = timeOf(s.text, false), theirs = timeOf(s.text, true);
    if (mine == 0 || theirs == 0) continue;
    stored.push_back((mine - s.enterAt) * 1000);
    answered.push_back((theirs - mine) * 1000);
    if (s.modelSeconds > 0) model.push_back((s.enterAt + s.modelSeconds - theirs) * 1000);
    held += s.heldByTable;
    if (s.mineSeconds > 0) afterMine.push_back((s.rowSeconds - s.mineSeconds) * 1000);
    row.push_back((s.enterAt + s.rowSeconds - theirs) * 1000);
    bubble.push_back((s.seconds - s.rowSeconds) * 1000);
  }
  if (stored.empty()) return;
  std::printf("  Enter to the message stored: p50 %.0f ms, p99 %.0f ms\n", bench::percentile(stored, 50),
              bench::percentile(stored, 99));
  std::printf("  stored to the answer stored (the answerer types for 300 ms): p50 %.0f ms, p99 %.0f ms\n",
              bench::percentile(answered, 50), bench::percentile(answered, 99));
  if (!model.empty())
    std::printf("  the answer stored to its event in the model (push channel, sync queue), to a frame: "
                "p50 %.0f ms, p99 %.0f ms (%zu sends)\n",
                bench::percentile(model, 50), bench::percentile(model, 99), model.size());
  std::printf("  the answer stored to its row in a frame (push, store, table): p50 %.0f ms, p99 %.0f ms\n",
              bench::percentile(row, 50), bench::percentile(row, 99));
  std::printf("  the row to its bubble shown (the avatar slides in first): p50 %.0f ms, p99 %.0f ms\n",
              bench::percentile(bubble, 50), bench::percentile(bubble, 99));
  std::printf("  the events table was holding its updates (animating) when the answer reached the model: "
              "%zu of %zu sends\n", held, stored.size());
  if (!afterMine.empty())
    std::printf("  the answer's row after the user's own message's bubble began to grow (0.3 s): "
                "p50 %.0f ms, p99 %.0f ms\n",
                bench::percentile(afterMine, 50), bench::percentile(afterMine, 99));
}

}  // namespace

int main(int argc, char** argv) {
  rellix::test::TemporaryFolder home("rellix-bench-answer");
  ::setenv("RELLIX_HOME", home.path().c_str(), 1);
  std::string why;
  AppOutputSendDiagnosticsToFile(home.path() + "/rellix.log", &why);
  if (!bench::ensureDisplay("1280x1200x24")) {
    AppOutputFail("bench_answer: no display and no Xvfb");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  g_world = new World;
  benchmark::RunSpecifiedBenchmarks();
  if (!g_sends.empty()) {
    std::vector<double> times;
    size_t pushed = 0;
    for (const auto& s : g_sends) {
      times.push_back(s.seconds * 1000);
      pushed += s.pushed;
    }
    std::printf("\nmessage sent from the chat page to Alex's answer drawn, %zu sends: p50 %.0f ms, p99 %.0f ms, "
                "max %.0f ms (goal <= 1000 ms); %zu of %zu answers came over the push channel\n",
                times.size(), bench::percentile(times, 50), bench::percentile(times, 99),
                *std::max_element(times.begin(), times.end()), pushed, times.size());
    printLegs(*g_world);
  } else if (!g_world->ok) {
    std::printf("bench_answer: %s\n", g_world->error.c_str());
  }
  delete g_world;
  benchmark::Shutdown();
  bench::stopDisplay();
  return 0;
}
