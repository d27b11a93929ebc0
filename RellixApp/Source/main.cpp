// Entry point of the application.
//
// main() brings the process up in steps (startApplication), runs the main
// loop on the main thread until it is told to stop, and takes the process
// down in the reverse order (stopApplication). Each layer that joins the
// application adds its step to both.
//
//   rellix [--run-for SECONDS]   run the main loop that long (default 0.5 s;
//                                a negative value runs until SIGINT/SIGTERM)
//   rellix --addresses FILE --xmpp HOST:PORT [--push-sender JID]
//          [--account EMAIL] [--other EMAIL --other EMAIL] [--stay] [--verbose]
//                                also the demo session through the model
//                                against the services the stand-ins'
//                                addresses file names (see DemoSession.h): a
//                                group with the two others (when given),
//                                their answers and the conversation list; it
//                                ends once the list is shown, or with --stay
//                                on a signal. One process per home (a lock
//                                file); the diagnostic log goes to a file
//                                under the home, or with --verbose to the
//                                terminal
//   rellix ... --call [--rooms JID] [--tone HZ] [--talk-turn I/N]
//          [--call-seconds N] [--call-figures FILE] [--figures-every N]
//          [--synthetic-sound]
//                                the demo account rings its group with the
//                                two others and joins the call (instead of
//                                writing to them), says who is in it, who
//                                speaks and how the audio goes, and once it
//                                has heard the others for N s (default 15)
//                                which tones at what SNR; then leaves and
//                                prints the list. --rooms names the call
//                                rooms' service, --tone the synthetic
//                                microphone's tone (without a sound card),
//                                --talk-turn when it talks (its turn of N,
//                                2.5 s each by the wall clock, default 1/2),
//                                --call-figures a JSON file for the figures,
//                                --figures-every how often they are said
//                                and written (default every 5 s)
//   rellix ... --call ... --video [--synthetic-camera] [--peer-figures FILE]
//                                a video call: the camera goes out (the
//                                synthetic one with --synthetic-camera, or
//                                where the machine has none), every
//                                picture shown is read back for its frame
//                                number, and every few seconds the video's
//                                rates, sizes, bitrate, loss, NACKs and
//                                FIRs, freezes and glass-to-glass latency
//                                (against the camera clock the other
//                                instance writes into FILE) are said
//   rellix ... --answer-calls --rings URL [--answer-after N]
//          [the same call options]
//                                after its first sync the account waits for
//                                a ring, polled at the call room stand-in's
//                                URL, hands it to the model as the platform
//                                hands a push payload over, and answers it
//                                (after N s of ringing with --answer-after)
//   rellix ... --answer-in-window --rings URL [the same call options]
//                                as --answer-calls, but in a window the ring
//                                goes to the screens' root as a remote
//                                notification: the incoming-call screen
//                                rings, and the user answers or declines
//                                there (headless, the account answers)
//   rellix [--addresses FILE] --crash-now
//                                debug builds: crash at once, once the crash
//                                reporter runs (its reports go to the
//                                collector FILE names)
//   rellix ... --sign-in-in-window
//                                the demo account signs in on the window's
//                                sign-in page (typed by the user) instead of
//                                by the session
//   rellix ... [--headless] [--scale S] [--screenshot DIR] [--window-side left|right]
//                                the screens: in a window when a display is
//                                there (until it is closed or a signal ends
//                                the run; a failed demo ends it too),
//                                headless otherwise or with --headless;
//                                --screenshot writes each screen shown as a
//                                PNG file into DIR; --window-side opens the
//                                window in that half of the display, against
//                                the middle (two instances side by side); the
//                                window's title names the account
//   rellix --headless --screenshot DIR
//                                without --run-for or --addresses: the tour,
//                                every screen drawn from fixtures at both
//                                phone sizes into DIR (NN-name-HEIGHT.png)
//   rellix --help                this usage, on standard output
// A wrong option, or one of the demo's without --addresses, is named in
// one line on standard error, pointing at --help (exit 2). Every run but
// the tour locks its home and keeps the diagnostic log there.
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "RellixApp/Source/Demo/AddressesFile.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/DemoSession.h"
#include "RellixApp/Source/Demo/HomeLock.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradeFlow.h"
#include "RellixApp/Source/Shell/KRAShellLaunch.h"
#include "RellixApp/Source/Tour/KRAScreenTour.h"

namespace {

struct LaunchOptions {
  double runForSeconds = 0.5;
  bool runForGiven = false;
  KRAShellLaunchOptions shell;
  bool verbose = false;  // the diagnostic log on the terminal
  DemoSessionOptions demo;  // used when an addresses file is given
  bool answerInWindow = false;  // a ring goes to the window's incoming-call screen
};

// What the running application holds; grows with each layer.
struct Application {
  std::unique_ptr<HomeLock> homeLock;
  std::shared_ptr<KRCAsyncQueues> queues;
  std::unique_ptr<DemoSession> demo;
};

// What the command line takes, as --help prints it: each option with its
// default and unit.
constexpr char kUsage[] =
    "usage: rellix [options]\n"
    "\n"
    "Without --addresses it opens the screens in a window (with a display) over an\n"
    "application with no account; \"rellix --headless --screenshot DIR\" alone is the\n"
    "screen tour. tools/run-app.sh starts the services the demo talks to and runs it.\n"
    "\n"
    "The screens:\n"
    "  --headless            keep off the display even where there is one\n"
    "  --scale S             the window's scale, 0.5 to 4 (default: the display's)\n"
    "  --window-side SIDE    open the window in the left or right half of the display\n"
    "                        (default: where the display puts it)\n"
    "  --screenshot DIR      write each screen shown into DIR as a PNG file\n"
    "  --run-for SECONDS     stop after that many seconds (default: 0.5 s without a\n"
    "                        window, until the window is closed with one; a negative\n"
    "                        number runs until Ctrl-C)\n"
    "  --verbose             the diagnostic log on the terminal instead of in the file\n"
    "                        HOME/Library/Logs/rellix.log (HOME: RELLIX_HOME, else\n"
    "                        ~/.local/share/rellix)\n"
    "\n"
    "The tour: rellix --headless --screenshot DIR, without --addresses or --run-for,\n"
    "draws every screen from fixtures at both phone sizes into DIR\n"
    "(NN-name-HEIGHT.png) and ends.\n"
    "\n"
    "The demo against running services (these need --addresses):\n"
    "  --addresses FILE      the services' addresses file (the stand-ins' addresses.json)\n"
    "  --xmpp HOST:PORT      the XMPP server (needed with --addresses)\n"
    "  --push-sender JID     the push component's domain (default push.rellix.test)\n"
    "  --account EMAIL       the account to sign in (default demo@rellix.test); its\n"
    "                        password comes from RELLIX_DEMO_PASSWORD\n"
    "  --other EMAIL         given twice: the two people of the group the demo makes\n"
    "                        and writes to (default: none, and no group)\n"
    "  --stay                stay online after the demo, printing what comes, until Ctrl-C\n"
    "  --sign-in-in-window   the user signs in on the window's sign-in page\n"
    "\n"
    "A call instead of the messages:\n"
    "  --call                ring the group of the two others and join its call\n"
    "  --answer-calls        wait up to 90 s for a ring (polled at --rings) and answer it\n"
    "  --answer-in-window    the same, the window's incoming-call screen taking the answer\n"
    "  --rings URL           the call rooms' control URL, where rings are polled\n"
    "  --answer-after N      let a ring ring N seconds before answering, 0 to 30 (default 0)\n"
    "  --rooms JID           the call rooms' service (default: the build's)\n"
    "  --tone HZ             the synthetic microphone's tone, 100 to 2000 Hz (default 440)\n"
    "  --talk-turn I/N       talk in turn I of N, 2.5 s each by the wall clock (default 1/2)\n"
    "  --call-seconds N      how long to listen once the others are heard, 1 to 600 s\n"
    "                        (default 15)\n"
    "  --call-figures FILE   the call's figures, written into FILE as JSON as they come\n"
    "  --figures-every N     say (and write) the call's figures every N s, 1 to 60\n"
    "                        (default 5)\n"
    "  --synthetic-sound     the synthetic sound device even where there is a sound card\n"
    "  --video               a video call (with --call or --answer-calls)\n"
    "  --synthetic-camera    the synthetic camera even where the machine has a camera\n"
    "  --peer-figures FILE   the other instance's figures file (its camera clock, for the\n"
    "                        glass-to-glass latency)\n"
#ifndef NDEBUG
    "\n"
    "  --crash-now           crash at once, once the crash reporter runs (debug builds;\n"
    "                        with --addresses its report goes to the services' collector)\n"
#endif
    "  --help, -h            this text\n";

// Reads the command line into `options`: an empty text when it is good,
// else what is wrong with it, in one line.
std::string parseLaunchOptions(int argc, char** argv, LaunchOptions* options, bool* help) {
  // The demo's options mean nothing without the services: the first one
  // given, for the complaint when --addresses is missing.
  static const std::set<std::string> kDemoOptions = {
      "--xmpp",           "--push-sender",   "--account",         "--other",          "--stay",
      "--sign-in-in-window", "--call",        "--answer-calls",    "--answer-in-window", "--rings",
      "--answer-after",   "--rooms",         "--tone",            "--talk-turn",      "--call-seconds",
      "--call-figures",   "--figures-every", "--synthetic-sound", "--video",          "--synthetic-camera",
      "--peer-figures"};
  std::string firstDemoOption;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (firstDemoOption.empty() && kDemoOptions.count(arg)) firstDemoOption = arg;
    // The option's value, or null (with the complaint) when it has none.
    std::string missing;
    auto value = [&]() -> const char* {
      if (i + 1 < argc) return argv[++i];
      missing = arg + " needs a value";
      return nullptr;
    };
    auto number = [](const char* text, double* out) {
      char* end = nullptr;
      *out = std::strtod(text, &end);
      return end != text && *end == '\0' && std::isfinite(*out);
    };
    // A whole number from `low` to `high` into `out`; the complaint if not.
    auto wholeNumber = [&arg](const char* text, int64_t low, int64_t high, int64_t* out) -> std::string {
      char* end = nullptr;
      *out = std::strtoll(text, &end, 10);
      if (end != text && *end == '\0' && *out >= low && *out <= high) return "";
      return arg + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
             text + "\"";
    };
    if (arg == "--help" || arg == "-h") {
      *help = true;
    } else if (arg == "--run-for") {
      const char* v = value();
      if (!v) return missing;
      if (!number(v, &options->runForSeconds)) return "--run-for takes a number of seconds, not \"" + std::string(v) + "\"";
      options->runForGiven = true;
    } else if (arg == "--headless") {
      options->shell.headless = true;
    } else if (arg == "--scale") {
      const char* v = value();
      if (!v) return missing;
      double scale = 0;
      if (!number(v, &scale) || !(scale >= 0.5 && scale <= 4)) {
        return "--scale takes a number from 0.5 to 4, not \"" + std::string(v) + "\"";
      }
      options->shell.scale = static_cast<float>(scale);
    } else if (arg == "--screenshot" || arg == "--addresses" || arg == "--xmpp" || arg == "--push-sender" ||
               arg == "--account" || arg == "--other" || arg == "--rings" || arg == "--rooms" ||
               arg == "--call-figures" || arg == "--peer-figures") {
      const char* v = value();
      if (!v) return missing;
      if (arg == "--screenshot") options->shell.screenshotFolder = v;
      if (arg == "--addresses") options->demo.addressesFile = v;
      if (arg == "--xmpp") options->demo.xmppServer = v;
      if (arg == "--push-sender") options->demo.pushSenderJid = v;
      if (arg == "--account") options->demo.account = v;
      if (arg == "--other") options->demo.others.push_back(v);
      if (arg == "--rings") options->demo.ringsUrl = v;
      if (arg == "--rooms") options->demo.roomServiceJid = v;
      if (arg == "--call-figures") options->demo.callFiguresFile = v;
      if (arg == "--peer-figures") options->demo.peerFiguresFile = v;
    } else if (arg == "--sign-in-in-window") {
      options->demo.signInInWindow = true;
    } else if (arg == "--call") {
      options->demo.call = true;
    } else if (arg == "--answer-calls") {
      options->demo.answerCalls = true;
    } else if (arg == "--answer-in-window") {
      // The ring goes to the window's incoming-call screen (headless, the
      // session answers it as with --answer-calls).
      options->demo.answerCalls = true;
      options->answerInWindow = true;
    } else if (arg == "--tone") {
      const char* v = value();
      if (!v) return missing;
      if (!number(v, &options->demo.toneHz) || !(options->demo.toneHz >= 100 && options->demo.toneHz <= 2000)) {
        return "--tone takes a frequency from 100 to 2000 Hz, not \"" + std::string(v) + "\"";
      }
    } else if (arg == "--talk-turn") {
      // "I/N": the I-th (from 1) of N talkers taking turns.
      const char* v = value();
      if (!v) return missing;
      int turn = 0, turns = 0;
      char tail = 0;
      if (std::sscanf(v, "%d/%d%c", &turn, &turns, &tail) != 2 || turns < 1 || turns > 8 || turn < 1 || turn > turns) {
        return "--talk-turn takes I/N, the I-th of N talkers (N from 1 to 8), not \"" + std::string(v) + "\"";
      }
      options->demo.talkTurn = turn - 1;
      options->demo.talkTurns = turns;
    } else if (arg == "--call-seconds") {
      const char* v = value();
      if (!v) return missing;
      if (std::string wrong = wholeNumber(v, 1, 600, &options->demo.callSeconds); !wrong.empty()) return wrong;
    } else if (arg == "--figures-every") {
      const char* v = value();
      if (!v) return missing;
      if (std::string wrong = wholeNumber(v, 1, 60, &options->demo.figuresEverySeconds); !wrong.empty()) return wrong;
    } else if (arg == "--answer-after") {
      const char* v = value();
      if (!v) return missing;
      if (std::string wrong = wholeNumber(v, 0, 30, &options->demo.answerAfterSeconds); !wrong.empty()) return wrong;
    } else if (arg == "--synthetic-sound") {
      options->demo.syntheticSound = true;
    } else if (arg == "--video") {
      options->demo.video = true;
    } else if (arg == "--synthetic-camera") {
      options->demo.syntheticCamera = true;
    } else if (arg == "--window-side") {
      const char* v = value();
      if (!v) return missing;
      const std::string side = v;
      if (side != "left" && side != "right") return "--window-side takes left or right, not \"" + side + "\"";
      options->shell.windowSide = side == "left" ? plat::DisplayWindowSide::Left : plat::DisplayWindowSide::Right;
    } else if (arg == "--stay") {
      options->demo.stay = true;
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--crash-now") {
#ifndef NDEBUG
      options->shell.crashNow = true;
#else
      return "--crash-now is only in debug builds";
#endif
    } else {
      return "unknown option \"" + arg + "\"";
    }
  }
  if (*help) return "";
  // A launch that crashes at once needs no XMPP server: it only takes the
  // crash collector's address from the file.
  if (!options->demo.addressesFile.empty() && options->demo.xmppServer.empty() && !options->shell.crashNow) {
    return "--addresses needs --xmpp HOST:PORT too";
  }
  if (options->demo.pushSenderJid.empty()) options->demo.pushSenderJid = "push.rellix.test";
  if (options->demo.account.empty()) options->demo.account = "demo@rellix.test";
  // Two instances on one display are told apart by their accounts.
  if (!options->demo.addressesFile.empty()) options->shell.windowTitle = "Rellix \u2014 " + options->demo.account;
  // No others: sign-in, sync and the list, but no group.
  if (!options->demo.others.empty() && options->demo.others.size() != 2) {
    return "--other is given twice (the two people of the group) or not at all";
  }
  // One call a run: made or answered.
  if (options->demo.call && options->demo.answerCalls) return "--call and --answer-calls do not go together";
  if (options->demo.video && !options->demo.call && !options->demo.answerCalls) return "--video goes with --call or --answer-calls";
  if (options->demo.addressesFile.empty() && !firstDemoOption.empty()) {
    return firstDemoOption + " is an option of the demo, which needs the services: --addresses FILE (their addresses) " +
           "and --xmpp HOST:PORT; tools/run-app.sh starts them and gives both";
  }
  return "";
}

// Start-up, lowest layer first. Returns false when a step failed.
bool startApplication(Application* app, const LaunchOptions& options) {
  // The home: ours alone while we run, and the diagnostic log in it (the
  // runtime's own lines too: they are not for the terminal).
  {
    const std::string home = plat::Folders::rootFolder();
    std::string why;
    app->homeLock = HomeLock::lockHome(home, &why);
    if (!app->homeLock) {
      AppOutputFail("rellix: " + why);
      return false;
    }
    if (!options.verbose) {
      const std::string logs = plat::Folders::libraryFolder() + "/Logs";
      const std::string log = logs + "/rellix.log";
      if (!plat::files::createFolder(logs) || !AppOutputSendDiagnosticsToFile(log, &why)) {
        AppOutputFail("rellix: cannot write the diagnostic log " + log + (why.empty() ? "" : ": " + why));
        return false;
      }
      AppOutputSay("rellix: the diagnostic log goes to " + log + " (--verbose shows it here)");
    }
  }

  // The common runtime: the queues of every thread affinity and the
  // signaling thread.
  app->queues = KRCSharedAsyncQueues();
  if (!app->queues->signalingThreadStarted()) {
    AppOutputFail("rellix: the runtime's signaling thread did not start");
    return false;
  }
  AppOutputDiagnostic("rellix: runtime started");
  const KRCThreadAffinity affinities[] = {KRCThreadAffinityMain,       KRCThreadAffinityCallback,
                                          KRCThreadAffinitySync,       KRCThreadAffinitySyncKVexo,
                                          KRCThreadAffinitySyncMedia,  KRCThreadAffinityWorker,
                                          KRCThreadAffinityAnalytics};
  for (KRCThreadAffinity affinity : affinities) {
    auto queue = app->queues->queueWithAffinity(affinity);
    AppOutputDiagnostic("rellix:   affinity " + std::to_string(static_cast<int>(affinity)) + ": " +
                        (queue ? queue->description() : std::string("none")));
  }
  AppOutputDiagnostic("rellix:   affinity " + std::to_string(static_cast<int>(KRCThreadAffinitySignalingThread)) +
                      ": thread \"" + app->queues->signalingThreadName() + "\" with its socket server");

  // A first round trip through the signaling thread and back to the main
  // queue shows that both loops run.
  auto queues = app->queues;
  queues->dispatchOnSignalingThread([queues] {
    bool onSignaling = queues->isOnSignalingThread();
    queues->dispatchOnMainQueue([onSignaling] {
      AppOutputDiagnostic(std::string("rellix: signaling thread ") +
                          (onSignaling ? "answered" : "answered on the wrong thread"));
    });
  });

  // The session against the services, when they are given. With a
  // window the run ends when the user closes it, not with the demo.
  if (!options.demo.addressesFile.empty() && !options.shell.crashNow) {
    app->demo = std::make_unique<DemoSession>(app->queues);
    DemoSessionOptions demo = options.demo;
    demo.windowStaysOpen = !demo.stay && KRAShellOpensWindow(options.shell);
    // In a window the call page shows the call and hangs it up.
    if (KRAShellOpensWindow(options.shell)) {
      demo.showCallPage = [](const std::shared_ptr<KRMTavlos>& call) { return KRAShellShowTavlo(call); };
      demo.leaveCallPage = [] { return KRAShellHangUpShownTavlo(); };
      if (options.answerInWindow)
        demo.showRingInWindow = [](const plat::Dictionary& payload) { return KRAShellShowRemoteNotification(payload); };
    }
    if (!app->demo->start(demo)) return false;
  }
  return true;
}

// Shut-down, highest layer first.
void stopApplication(Application* app) {
  if (app->demo) app->demo->stop();
  // Let the signaling thread finish what was posted to it.
  app->queues->waitForSignalingThreadFinish();
  // Blocks still queued on the main queue (replies, observers) run once more.
  plat::pumpMainQueueUntilIdle();
  app->demo.reset();
  // The teardown hands its sockets to the signaling thread to be freed
  // there. A last block behind them, waited for, makes sure that is done
  // before the process's exit handlers (OpenSSL's among them) free what the
  // thread used.
  std::promise<void> drained;
  std::future<void> done = drained.get_future();
  app->queues->dispatchOnSignalingThread([&drained] { drained.set_value(); });
  done.wait();
  AppOutputDiagnostic("rellix: shut down");
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything uses OpenSSL: its state stays until the process ends,
  // since threads of the URL loading and of a call may still be inside it
  // while the process exits (its exit handler freed it under them).
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  LaunchOptions options;
  bool help = false;
  if (const std::string wrong = parseLaunchOptions(argc, argv, &options, &help); !wrong.empty()) {
    // One line, not the whole text above it, so that it is read.
    std::fprintf(stderr, "rellix: %s\nrellix: rellix --help explains each option\n", wrong.c_str());
    return 2;
  }
  if (help) {
    std::printf("%s", kUsage);
    return 0;
  }

  // The tour draws and ends; it starts nothing of the application.
  if (options.shell.headless && !options.shell.screenshotFolder.empty() && !options.runForGiven &&
      options.demo.addressesFile.empty() && !options.shell.crashNow) {
    std::vector<std::string> written;
    const bool ok = KRAScreenTour::run(options.shell.screenshotFolder, &written);
    for (const auto& path : written) std::printf("rellix: screenshot %s\n", path.c_str());
    return ok ? 0 : 1;
  }

  // SIGINT and SIGTERM stop the main loop; they are taken by one waiting
  // thread (blocked everywhere else, so every thread started later inherits
  // the mask), which keeps the handler out of signal context.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR2);  // our own "no signal came" at exit
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread signalWaiter([stopSignals] {
    int signum = 0;
    sigwait(&stopSignals, &signum);
    if (signum != SIGUSR2) plat::stopMainLoop();
  });

  // Crash reports go to the collector of the services in use.
  if (!options.demo.addressesFile.empty()) {
    std::string why;
    if (auto addresses = ReadAddressesFile(options.demo.addressesFile, &why)) {
      options.shell.crashReportHost = addresses->crashHost.value_or("");
      options.shell.trustedCAFile = addresses->settings.trustedCAFile;
      // The learn-more and policy pages come from the stand-ins' web host.
      if (addresses->webPagesUrl) KRASetWebPagesBaseURLString(*addresses->webPagesUrl);
      // So does the social network's upgrade flow.
      if (const auto& flow = addresses->upgradeFlow) {
        KRAAccountUpgradeSettings upgrade;
        upgrade.host = flow->host;
        upgrade.continueURL = plat::URL::URLWithString(flow->continueUrl);
        upgrade.sourceTagName = flow->sourceTagName;
        upgrade.sourceTagValue = flow->sourceTagValue;
        KRAAccountUpgradeSettings::setCurrent(upgrade);
      }
    }
  }

  options.shell.say = [](const std::string& line) { AppOutputSay(line); };
  options.shell.fail = [](const std::string& line) { AppOutputFail(line); };

  Application app;
  if (!startApplication(&app, options)) {
    if (app.demo) app.demo->stop();
    app.demo.reset();
    pthread_kill(signalWaiter.native_handle(), SIGUSR2);
    signalWaiter.join();
    return 1;
  }

  // The demo session ends the loop itself (or a signal does, with --stay);
  // an open window stays until it is closed unless a time was given.
  if (options.runForSeconds >= 0 && !app.demo && (options.runForGiven || !KRAShellOpensWindow(options.shell))) {
    // Nothing asked for and nothing to show it on: say so rather than end
    // in silence.
    if (!options.runForGiven && options.shell.screenshotFolder.empty() && !options.shell.crashNow) {
      AppOutputSay(std::string("rellix: ") + (options.shell.headless ? "headless" : "no display to open a window on") +
                   " and no services given (--addresses): nothing to show, so it ends; rellix --help says what it can do");
    }
    app.queues->dispatchAfterDelay_onMainQueue(static_cast<int64_t>(options.runForSeconds * 1e9),
                                               [] { plat::stopMainLoop(); });
  }
  // The screens show the demo's model root once it has one.
  Application* running = &app;  // outlives the shell's run
  options.shell.modelRoot = [running]() -> std::shared_ptr<KRMRoot> { return running->demo ? running->demo->root() : nullptr; };
  AppOutputDiagnostic("rellix: main loop running");
  const int shellStatus = KRARunShell(options.shell);

  const bool demoFailed = app.demo && !options.demo.stay && !app.demo->succeeded();
  stopApplication(&app);
  pthread_kill(signalWaiter.native_handle(), SIGUSR2);
  signalWaiter.join();
  return demoFailed || shellStatus != 0 ? 1 : 0;
}
